# SPDX-License-Identifier: MIT
"""Checks the layers of the library as built:

- no object of the platform layer defines a name of the public interface:
  every symbol it defines in namespace subprog is in subprog::platform (the
  public routines, their classes' vtables and type information included),
  so each routine declared in include/subprog/ lives under src/lib/;
- the same for the C interface: every function that
  include/subprog/subprog.h declares is defined once, in an object of the
  library's own units (src/lib/), and in no object of the platform layer;
- the command's sources (src/apnd/) include the library's public headers
  and their own files, nothing of src/platform/ or src/lib/.

Exits 1 with one line per finding.
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

# A defined symbol that belongs to the public namespace: "subprog::x" at
# the start, or after the "vtable for " / "typeinfo for " / "thunk to " of
# the compiler's own symbols; subprog::platform and anything it holds
# excepted.
PUBLIC = re.compile(r"(?:^|\bfor |\bto )subprog::(?!platform::)")
DEFINED = set("TtWwVvDdBbRru")


def platform_findings(nm, objects):
    findings = []
    for obj in objects:
        proc = subprocess.run([nm, "-C", "--defined-only", obj], capture_output=True, text=True,
                              timeout=60, check=False)
        if proc.returncode != 0:
            findings.append("%s: nm failed: %s" % (obj, proc.stderr.strip()))
            continue
        for line in proc.stdout.splitlines():
            parts = line.split(" ", 2)
            if len(parts) != 3 or parts[1] not in DEFINED:
                continue
            if PUBLIC.search(parts[2]):
                findings.append("%s defines %s" % (Path(obj).name, parts[2]))
    return findings


def c_functions(header):
    """The functions a C header declares: the name before the first
    parenthesis of each declaration, once comments, preprocessor lines
    (continued ones included) and the extern "C" braces are taken out."""
    text = re.sub(r"/\*.*?\*/", " ", header.read_text(), flags=re.S)
    text = re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*$", " ", text)
    text = re.sub(r'extern\s+"C"\s*\{|\}', " ", text)
    names = []
    for declaration in text.split(";"):
        if "(" not in declaration or declaration.split()[0] == "typedef":
            continue
        match = re.search(r"(\w+)\s*\(", declaration)
        if match:
            names.append(match.group(1))
    return names


def defined_symbols(nm, obj):
    """The symbols `obj` defines, as (type letter, name); None when nm
    fails."""
    proc = subprocess.run([nm, "-C", "--defined-only", obj], capture_output=True, text=True,
                          timeout=60, check=False)
    if proc.returncode != 0:
        return None
    symbols = []
    for line in proc.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in DEFINED:
            symbols.append((parts[1], parts[2]))
    return symbols


def c_interface_findings(nm, header, lib_objects, platform_objects):
    names = c_functions(header)
    if not names:
        return ["%s: no function declaration found" % header]
    wanted = set(names)
    findings = []
    for obj in platform_objects:
        for _kind, name in defined_symbols(nm, obj) or []:
            if name in wanted:
                findings.append("%s defines %s of subprog.h" % (Path(obj).name, name))
    where = {name: [] for name in names}
    for obj in lib_objects:
        symbols = defined_symbols(nm, obj)
        if symbols is None:
            findings.append("%s: nm failed" % obj)
            continue
        for kind, name in symbols:
            if name in where and kind == "T":
                where[name].append(Path(obj).name)
    for name in names:
        if len(where[name]) != 1:
            findings.append("%s of subprog.h is defined in %d units of src/lib/ (%s), not one"
                            % (name, len(where[name]), ", ".join(where[name]) or "none"))
    return findings


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def command_findings(source):
    findings = []
    apnd = source / "src" / "apnd"
    for unit in sorted(apnd.iterdir()):
        if unit.suffix not in (".cpp", ".hpp"):
            continue
        for kind, name in INCLUDE.findall(unit.read_text(errors="replace")):
            where = "src/apnd/%s" % unit.name
            if kind == '"' and not (apnd / name).is_file():
                findings.append('%s includes "%s", which is not the command\'s own' % (where, name))
            elif kind == "<" and name.startswith("subprog/") and \
                    not (source / "include" / name).is_file():
                findings.append("%s includes <%s>, not a public header" % (where, name))
    return findings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--lib", nargs="+", required=True,
                        help="the objects of the library's own units (src/lib/)")
    parser.add_argument("objects", nargs="+", help="the objects of the platform layer")
    args = parser.parse_args()
    header = args.source / "include" / "subprog" / "subprog.h"
    findings = (platform_findings(args.nm, args.objects) + command_findings(args.source)
                + c_interface_findings(args.nm, header, args.lib, args.objects))
    for finding in findings:
        print(finding)
    print("layout: %d objects and %d C functions checked, %d findings"
          % (len(args.objects) + len(args.lib), len(c_functions(header)), len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
