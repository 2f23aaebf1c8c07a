# SPDX-License-Identifier: MIT
"""The README's first program, built as a reader builds it: the section
headed "## Hello, subprog" holds a C++ program (the ```cpp block), its link
line (the ```sh block that names hello.cpp) and a CMakeLists.txt (the
```cmake block), then the same program in C (the ```c block) and its link
line (the ```sh block that names hello.c). The build tree is installed into
a fresh prefix; each program is written out, its link line run as written
by sh with PKG_CONFIG_PATH naming the prefix, and the program run with no
terminal: its console drawing is dropped and what it writes to standard
output comes out in DOS text mode. The CMake form is configured against the
same prefix and builds the C++ program.

The link lines call `c++` and `cc`. A tree built with another compiler or
with flags of its own (clang, the sanitizers, another processor) gets a
`c++` and a `cc` first on PATH that run that tree's compiler (for `cc`, its
C counterpart) with its flags, so that each line is run as written and
still links that tree's archives; the programs of a tree for another
processor run under the emulator named by APND_EMULATOR.
"""

import os
import re
import shlex
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from test_c_api import c_compiler_of  # noqa: E402
from test_install import (  # noqa: E402
    cache_value, install_build_tree, run, toolchain_options)

SOURCE = Path(__file__).resolve().parents[2]
README = SOURCE / "README.md"
SECTION = "## Hello, subprog"
EMULATOR = shlex.split(os.environ.get("APND_EMULATOR", ""))

# What the program writes with no terminal: the console's text ("hello,
# console" in yellow at the top left) has no screen and is dropped; the
# std::cout line goes out in DOS text mode, CR LF, with 10! in the number
# text of the library (std::cout << 3628800.0 alone would give 3.6288e+06).
EXPECTED_OUTPUT = b"10! = 3628800\r\n"


def readme_blocks(text, heading):
    """The fenced blocks of the section under `heading` (up to the next
    heading of its level or above), by language: {"cpp": [text, ...]}."""
    lines = text.splitlines(keepends=True)
    try:
        start = next(i for i, line in enumerate(lines) if line.rstrip() == heading)
    except StopIteration:
        raise AssertionError(f"README.md has no line {heading!r}") from None
    level = len(heading) - len(heading.lstrip("#"))
    blocks = {}
    language = None
    body = []
    for line in lines[start + 1:]:
        if language is None:
            heading_match = re.match(r"(#+) ", line)
            if heading_match and len(heading_match.group(1)) <= level:
                break
            fence = re.match(r"```(\w*)\s*$", line)
            if fence:
                language = fence.group(1)
                body = []
        elif line.rstrip() == "```":
            blocks.setdefault(language, []).append("".join(body))
            language = None
        else:
            body.append(line)
    if language is not None:
        raise AssertionError(f"a ```{language} block under {heading!r} is never closed")
    return blocks


def link_line_of(lines, source):
    """The one block of `lines` that names the file `source`."""
    named = [line for line in lines if re.search(r"(?<![\w.])%s(?![\w.])" % re.escape(source),
                                                 line)]
    if len(named) != 1:
        raise AssertionError(f"{len(named)} ```sh blocks of {SECTION!r} name {source}")
    return named[0]


class ReadmeHello(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        blocks = readme_blocks(README.read_text(encoding="utf-8"), SECTION)
        for language, want in (("cpp", 1), ("c", 1), ("sh", 2), ("cmake", 1)):
            count = len(blocks.get(language, []))
            if count != want:
                raise AssertionError(
                    f"{SECTION!r} holds {count} ```{language} blocks; the test builds {want}")
        cls.program = blocks["cpp"][0]
        cls.c_program = blocks["c"][0]
        cls.link_line = link_line_of(blocks["sh"], "hello.cpp")
        cls.c_link_line = link_line_of(blocks["sh"], "hello.c")
        cls.cmake_lists = blocks["cmake"][0]

        cls.tmp = Path(tempfile.mkdtemp(prefix="apnd-readme-hello-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.prefix = cls.tmp / "prefix"
        install_build_tree(cls.prefix)
        cls.pkgconfig = cls.prefix / cache_value("CMAKE_INSTALL_LIBDIR", "lib") / "pkgconfig"
        cls.cxx = os.environ.get("APND_CXX") or cache_value("CMAKE_CXX_COMPILER", "c++")
        cls.cc = os.environ.get("APND_CC") or c_compiler_of(cls.cxx)
        cls.cxx_flags = cache_value("CMAKE_CXX_FLAGS", "")
        cls.link_flags = cache_value("CMAKE_EXE_LINKER_FLAGS", "")
        cls.toolchain = cache_value("CMAKE_TOOLCHAIN_FILE", "")

    def source_dir(self, name, file_name="hello.cpp", program=None):
        """A fresh folder holding the program as the README writes it."""
        work = self.tmp / name
        work.mkdir()
        (work / file_name).write_text(program or self.program, encoding="utf-8")
        return work

    def compiler_path(self):
        """PATH for the link lines: the system's own, or a `c++` and a `cc`
        of this tree's compilers and flags in front of it."""
        path = os.environ.get("PATH", "")
        wrapper = self.tmp / "tree-compilers"
        wrapped = False
        for command, compiler in (("c++", self.cxx), ("cc", self.cc)):
            system = shutil.which(command)
            tree = shutil.which(compiler) or compiler
            same = system is not None and os.path.realpath(system) == os.path.realpath(tree)
            if same and not self.cxx_flags and not self.link_flags and not self.toolchain:
                continue
            wrapper.mkdir(exist_ok=True)
            script = wrapper / command
            script.write_text(
                "#!/bin/sh\n"
                f'exec {shlex.quote(tree)} {self.cxx_flags} "$@" {self.link_flags}\n')
            script.chmod(0o755)
            wrapped = True
        return f"{wrapper}{os.pathsep}{path}" if wrapped else path

    def assert_runs_as_documented(self, exe):
        proc = run([*EMULATOR, str(exe)])
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        self.assertEqual(proc.stdout, EXPECTED_OUTPUT)
        self.assertEqual(proc.stderr, b"")

    def run_link_line(self, work, line):
        env = dict(os.environ, PKG_CONFIG_PATH=str(self.pkgconfig), PATH=self.compiler_path())
        proc = run(["sh", "-e", "-c", line], cwd=work, env=env)
        self.assertEqual(proc.returncode, 0,
                         f"{line}\n" + (proc.stdout + proc.stderr).decode(errors="replace"))

    def test_link_line_as_written(self):
        work = self.source_dir("pkg-config")
        self.run_link_line(work, self.link_line)
        self.assert_runs_as_documented(work / "hello")

    def test_c_program_and_its_link_line_as_written(self):
        work = self.source_dir("c", "hello.c", self.c_program)
        self.run_link_line(work, self.c_link_line)
        self.assert_runs_as_documented(work / "hello")

    def test_cmake_form(self):
        work = self.source_dir("cmake")
        (work / "CMakeLists.txt").write_text(self.cmake_lists, encoding="utf-8")
        build = work / "build"
        configure = run([
            "cmake", "-S", str(work), "-B", str(build), "-G", "Ninja",
            f"-DCMAKE_PREFIX_PATH={self.prefix}", f"-DCMAKE_CXX_COMPILER={self.cxx}",
            f"-DCMAKE_CXX_FLAGS={self.cxx_flags}",
            f"-DCMAKE_EXE_LINKER_FLAGS={self.link_flags}",
            *toolchain_options(self.toolchain, self.prefix),
        ])
        self.assertEqual(configure.returncode, 0,
                         (configure.stdout + configure.stderr).decode(errors="replace"))
        compiled = run(["cmake", "--build", str(build)])
        self.assertEqual(compiled.returncode, 0,
                         (compiled.stdout + compiled.stderr).decode(errors="replace"))
        self.assert_runs_as_documented(build / "hello")


class Blocks(unittest.TestCase):
    """How the test finds the README's blocks."""

    def test_link_line_by_the_file_it_names(self):
        lines = ["c++ hello.cpp -o hello\n", "cc hello.c -o hello\n"]
        self.assertEqual(link_line_of(lines, "hello.cpp"), lines[0])
        self.assertEqual(link_line_of(lines, "hello.c"), lines[1])
        with self.assertRaises(AssertionError):
            link_line_of(lines[:1], "hello.c")

    def test_section_ends_at_next_heading_of_its_level(self):
        text = (
            "# t\n## Other\n```cpp\nnot this\n```\n"
            "## Hello, subprog\nprose\n```cpp\nint main() {}\n```\n"
            "### Inside\n```sh\nc++ x.cpp\n```\n"
            "## Next\n```cmake\nnot this either\n```\n")
        self.assertEqual(readme_blocks(text, SECTION),
                         {"cpp": ["int main() {}\n"], "sh": ["c++ x.cpp\n"]})

    def test_missing_section_or_open_fence_is_an_error(self):
        for text in ("# t\n## Hello\n```cpp\n```\n", "## Hello, subprog\n```cpp\nint x;\n"):
            with self.subTest(text=text), self.assertRaises(AssertionError):
                readme_blocks(text, SECTION)


if __name__ == "__main__":
    unittest.main()
