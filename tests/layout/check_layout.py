# SPDX-License-Identifier: MIT
"""Checks the layers of the library as built:

- no object of the platform layer defines a name of the public interface:
  every symbol it defines in namespace subprog is in subprog::platform (the
  public routines, their classes' vtables and type information included),
  so each routine declared in include/subprog/ lives under src/lib/;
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
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args()
    findings = platform_findings(args.nm, args.objects) + command_findings(args.source)
    for finding in findings:
        print(finding)
    print("layout: %d objects checked, %d findings" % (len(args.objects), len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
