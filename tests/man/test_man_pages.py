# SPDX-License-Identifier: MIT
"""The library's section 3 manual pages, doc/*.3, as a reader and the
Debian tools meet them:

- every page draws without a remark from mandoc's checker (`mandoc -T lint
  -W warning`) and from man-db's man with groff's warnings, run as lintian
  runs it (its manpage-has-errors-from-man); lexgrog reads each page's NAME
  line (lintian's bad-whatis-entry), which names the page's own name;
- a link page holds nothing but its licence line and `.so man3/NAME.3`, and
  NAME.3 is a page of doc/ itself, not another link, whose NAME line names
  the link;
- every routine the public headers declare, by its C++ name (the functions,
  classes and variables of namespace subprog) and by its C name (the
  functions and types of subprog.h), has a page or a link page;
- each page is laid out as the others are: its .TH line (its own name, the
  section, the project's version), its sections in the usual order, and the
  overview, subprog(3), lists it.

The pages are linted in a copy laid out as an installed man3 folder, so
that the .so requests find their pages as man finds them.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tests" / "layout"))
sys.dont_write_bytecode = True

from check_layout import c_functions  # noqa: E402

DOC = SOURCE / "doc"
HEADERS = SOURCE / "include" / "subprog"
TIMEOUT = 60

# The one remark mandoc makes of every .so request, whatever the page: it
# would rather have a symbolic link. A link page is a .so page all the same
# (man-db and lintian take either); any other remark fails.
SO_REMARK = re.compile(r"^mandoc: (\S+):\d+:\d+: WARNING: \.so is fragile, better use ln\(1\): "
                       r"so (\S+)$")
LINK = re.compile(r"^\.so man3/([^/\s]+)\.3$")

# The sections of a page, in the order they come in; a routine's page has
# the first of these and the last, and an overview at least NAME, LIBRARY,
# SYNOPSIS, DESCRIPTION and SEE ALSO.
SECTION_ORDER = ["NAME", "LIBRARY", "SYNOPSIS", "DESCRIPTION", "ROUTINES", "RETURN VALUE",
                 "ERRORS", "ENVIRONMENT", "FILES", "NOTES", "EXAMPLES", "SEE ALSO"]
ROUTINE_SECTIONS = ["NAME", "LIBRARY", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "ERRORS",
                    "SEE ALSO"]
OVERVIEW = "subprog"
OVERVIEW_SECTIONS = ["NAME", "LIBRARY", "SYNOPSIS", "DESCRIPTION", "SEE ALSO"]

# man as lintian runs it on a page (the environment emptied but for these).
MAN_ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8",
           "MANROFFSEQ": "", "MANWIDTH": "120"}


def run(args, cwd=None, env=None):
    return subprocess.run([str(a) for a in args], cwd=cwd, env=env, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=TIMEOUT, check=False)


def page_lines(path):
    return path.read_text(encoding="utf-8").splitlines()


def link_target(path):
    """The page a link page leads to, or None for a page of its own: a link
    page is its comment lines and one .so line."""
    lines = [line for line in page_lines(path) if not line.startswith('.\\"')]
    if len(lines) == 1 and lines[0].startswith(".so"):
        match = LINK.match(lines[0])
        return match.group(1) if match else lines[0]
    return None


def name_line_names(path):
    """The names the NAME section lists before its \\- ."""
    lines = page_lines(path)
    start = lines.index(".SH NAME") + 1
    text = []
    for line in lines[start:]:
        if line.startswith("."):
            break
        text.append(line)
    names = " ".join(text).split("\\-", 1)[0]
    return [n.strip() for n in names.split(",") if n.strip()]


def sections(path):
    names = []
    for line in page_lines(path):
        match = re.match(r'^\.SH\s+"?([^"]+)"?\s*$', line)
        if match:
            names.append(match.group(1))
    return names


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"(?m)^project\(apnd VERSION (\S+)", text).group(1)


# -- what the headers declare ------------------------------------------------

TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|[A-Za-z_]\w*|::|\S')
CLASS_KEYS = {"class", "struct", "union", "enum"}


def code_of(header):
    """The header's text without its comments and preprocessor lines."""
    text = re.sub(r"/\*.*?\*/", " ", header.read_text(), flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r"(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*$", " ", text)


def drop_angles(tokens):
    """The tokens outside template argument and parameter lists."""
    kept = []
    depth = 0
    for token in tokens:
        if token == "<" and kept and (kept[-1] == "template" or re.match(r"\w", kept[-1])):
            depth += 1
            continue
        if token == ">" and depth > 0:
            depth -= 1
            continue
        if depth == 0:
            kept.append(token)
    return kept


def declared_name(statement):
    """The name a declaration at namespace scope declares (a function, a
    class or a variable), or None for one that declares none of its own (an
    explicit instantiation)."""
    tokens = drop_angles(statement)
    if tokens[:2] == ["extern", "template"]:
        return None
    tokens = [t for t in tokens if t != "template"]
    for i, token in enumerate(tokens):
        if token in CLASS_KEYS:
            names = [t for t in tokens[i + 1:] if re.match(r"[A-Za-z_]\w*$", t)]
            return names[0] if names else None
    if "(" in tokens:
        before = tokens[:tokens.index("(")]
        return before[-1] if before and re.match(r"[A-Za-z_]\w*$", before[-1]) else None
    end = tokens.index("=") if "=" in tokens else len(tokens)
    names = [t for t in tokens[:end] if re.match(r"[A-Za-z_]\w*$", t)]
    return names[-1] if names else None


def cxx_names(header, namespace="subprog"):
    """The functions, classes and variables that a C++ header declares
    directly in `namespace` (members, and nested namespaces such as
    subprog::platform, left out)."""
    tokens = TOKEN.findall(code_of(header))
    names = []
    scopes = []      # what each open brace opened: ("namespace", name) or ("other", None)
    statement = []
    for token in tokens:
        here = [s for s in scopes if s[0] != "linkage"]
        if token == "{":
            if "namespace" in statement:
                scopes.append(("namespace", statement[statement.index("namespace") + 1]))
            elif statement[:2] == ["extern", '"C"']:
                scopes.append(("linkage", None))
            else:
                if here == [("namespace", namespace)] and statement:
                    name = declared_name(statement)
                    if name:
                        names.append(name)
                scopes.append(("other", None))
            statement = []
        elif token == "}":
            if scopes:
                scopes.pop()
            statement = []
        elif token == ";":
            if here == [("namespace", namespace)] and statement:
                name = declared_name(statement)
                if name:
                    names.append(name)
            statement = []
        else:
            statement.append(token)
    return names


def c_names(header):
    """The functions subprog.h declares, as the layout check reads them, and
    the types it names with typedef."""
    text = re.sub(r"/\*.*?\*/", " ", header.read_text(), flags=re.S)
    types = re.findall(r"\btypedef\b[^;{]*?(\w+)\s*;", text)
    return c_functions(header) + types


class ManPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pages = sorted(DOC.glob("*.3"))
        if not cls.pages:
            raise AssertionError("no doc/*.3 page")
        cls.links = {p.stem: link_target(p) for p in cls.pages if link_target(p) is not None}
        cls.own = [p for p in cls.pages if p.stem not in cls.links]
        # The pages as man3/ of an installed man folder.
        cls.tree = Path(tempfile.mkdtemp(prefix="subprog-man-"))
        cls.addClassCleanup(shutil.rmtree, cls.tree, ignore_errors=True)
        (cls.tree / "man3").mkdir()
        for page in cls.pages:
            shutil.copy(page, cls.tree / "man3" / page.name)

    # -- the tools -----------------------------------------------------------

    def test_mandoc_finds_nothing(self):
        for page in self.pages:
            with self.subTest(page=page.name):
                relative = "man3/" + page.name
                proc = run(["mandoc", "-T", "lint", "-W", "warning", relative], cwd=self.tree)
                remarks = (proc.stdout + proc.stderr).decode(errors="replace").splitlines()
                if page.stem in self.links:
                    # Exactly the .so remark, about this page's own request.
                    self.assertEqual(len(remarks), 1, remarks)
                    match = SO_REMARK.match(remarks[0])
                    self.assertIsNotNone(match, remarks)
                    self.assertEqual(match.groups(),
                                     (relative, "man3/%s.3" % self.links[page.stem]))
                else:
                    self.assertEqual((proc.returncode, remarks), (0, []))

    def test_man_draws_every_page_without_a_warning(self):
        for page in self.pages:
            with self.subTest(page=page.name):
                proc = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                            "man3/" + page.name], cwd=self.tree, env=MAN_ENV)
                self.assertEqual((proc.returncode, proc.stderr.decode(errors="replace")), (0, ""))
                # Drawn as text, a link page is its target's page.
                proc = run(["man", "-l", "man3/" + page.name], cwd=self.tree,
                           env=dict(MAN_ENV, MANPAGER="cat"))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                target = self.links.get(page.stem, page.stem)
                heading = proc.stdout.decode(errors="replace").lstrip().split("\n", 1)[0]
                self.assertRegex(heading, r"^%s\(3\) " % re.escape(target.upper()))

    def test_whatis_entry_names_the_page(self):
        for page in self.own:
            with self.subTest(page=page.name):
                proc = run(["lexgrog", "man3/" + page.name], cwd=self.tree,
                           env=dict(MAN_ENV))
                self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
                entries = re.findall(r'^\S+: "(\S+) - .+"$', proc.stdout.decode(), re.M)
                self.assertEqual(entries, name_line_names(page))
                self.assertIn(page.stem, entries)

    # -- the links -----------------------------------------------------------

    def test_links_lead_to_pages_that_name_them(self):
        own = {p.stem for p in self.own}
        self.assertTrue(self.links)
        for link, target in self.links.items():
            with self.subTest(link=link):
                lines = page_lines(DOC / (link + ".3"))
                self.assertEqual(lines, ['.\\" SPDX-License-Identifier: MIT',
                                         ".so man3/%s.3" % target])
                self.assertIn(target, own, "not a page of doc/ with a text of its own")
                self.assertIn(link, name_line_names(DOC / (target + ".3")))

    # -- every routine -------------------------------------------------------

    def test_every_declared_name_has_a_page(self):
        cxx = []
        for header in sorted(HEADERS.glob("*.hpp")):
            cxx += cxx_names(header)
        c = c_names(HEADERS / "subprog.h")
        # The readers above find each kind of declaration: a function, an
        # overload, a class, a class template, a variable; a C function
        # and a C type.
        for name in ("textcolor", "chr", "ifstream", "text_stream", "mn", "Gr_txt"):
            self.assertIn(name, cxx)
        for name in ("pause_prompt", "chr_int", "subprog_get_mn", "subprog_text_file"):
            self.assertIn(name, c)
        self.assertNotIn("text_filebuf", cxx)   # subprog::platform's
        pages = {p.stem for p in self.pages}
        for kind, names in (("C++", cxx), ("C", c)):
            for name in sorted(set(names)):
                with self.subTest(kind=kind, name=name):
                    self.assertTrue(name in pages, "no doc/%s.3" % name)
                    target = self.links.get(name, name)
                    self.assertIn(name, name_line_names(DOC / (target + ".3")))

    # -- the layout ----------------------------------------------------------

    def test_pages_are_laid_out_alike(self):
        version = project_version()
        for page in self.own:
            with self.subTest(page=page.name):
                lines = page_lines(page)
                self.assertEqual(lines[0], '.\\" SPDX-License-Identifier: MIT')
                th = [line for line in lines if line.startswith(".TH ")]
                self.assertEqual(len(th), 1)
                self.assertRegex(th[0], r'^\.TH %s 3 \d{4}-\d\d-\d\d "subprog %s" '
                                 r'"Library Functions Manual"$'
                                 % (re.escape(page.stem.upper()), re.escape(version)))
                found = sections(page)
                self.assertEqual(found, [s for s in SECTION_ORDER if s in found],
                                 "sections out of order, or one of another name")
                required = OVERVIEW_SECTIONS if page.stem == OVERVIEW else ROUTINE_SECTIONS
                self.assertEqual([s for s in required if s not in found], [])

    def test_overview_lists_every_page(self):
        overview = (DOC / (OVERVIEW + ".3")).read_text()
        routines = overview.split(".SH ROUTINES", 1)[1].split("\n.SH ", 1)[0]
        listed = set(re.findall(r"^\.BR (\S+) \(3\)", routines, re.M))
        for page in self.own:
            if page.stem != OVERVIEW:
                with self.subTest(page=page.name):
                    self.assertIn(page.stem, listed)
        self.assertEqual(sorted(listed - {p.stem for p in self.own}), [])


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    # A test with failing subtests counts once.
    failed = len({getattr(test, "test_case", test).id()
                  for test, _ in result.failures + result.errors})
    print("man: %d passed, %d failed" % (result.testsRun - failed, failed))
    sys.exit(1 if failed or not result.testsRun else 0)
