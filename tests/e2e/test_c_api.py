# SPDX-License-Identifier: MIT
"""The C interface, <subprog/subprog.h>, as a C user takes it up: the build
tree is installed into a fresh prefix, and tests/c_api/c_api.c, which calls
every function of the header, is built against it with gcc and with clang,
at -std=c99, -std=c11 and -std=gnu89 with -Wall -Wextra -pedantic -Werror,
with each link choice, through pkg-config and through a C-only CMake
project (tests/c_api/CMakeLists.txt). Every program built is run: its
numbers are compared exactly, its file handles' files byte for byte, and
its console run on a pseudo-terminal with a pyte screen, cell by cell.

Beside it: no function name of the header is a name of the C library's or
the maths library's (their headers, with every feature macro on, and
their symbols), the header compiles beside their headers in each dialect
and as C++ of each standard, and a C++ program that includes subprog.h and
subprog.hpp together builds and runs.

A tree built with flags of its own (the sanitizers) or for another
processor builds its programs with its own compiler's C counterpart and
its flags, and runs them under the emulator named by APND_EMULATOR, as
test_install.py does; gcc and clang are both used where the tree is this
machine's plain build.
"""

import concurrent.futures
import os
import re
import shlex
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "layout"))

import ptyterm  # noqa: E402
from check_layout import c_functions  # noqa: E402
from test_install import (  # noqa: E402
    cache_value, check_run, install_build_tree, on_terminal, run, toolchain_options)

SOURCE = Path(__file__).resolve().parents[2]
PROGRAM = SOURCE / "tests" / "c_api"
HEADER = SOURCE / "include" / "subprog" / "subprog.h"
EMULATOR = shlex.split(os.environ.get("APND_EMULATOR", ""))

# The dialects, each with the warnings that make any finding an error.
STANDARDS = ["-std=c99", "-std=c11", "-std=gnu89"]
WARNINGS = ["-Wall", "-Wextra", "-pedantic", "-Werror"]
MODULES = ["subprog", "subprog-core"]

# The C library's and POSIX's headers that a ported DOS program may
# include beside subprog.h.
LIBC_HEADERS = [
    "assert.h", "ctype.h", "dirent.h", "errno.h", "fcntl.h", "float.h", "grp.h", "limits.h",
    "locale.h", "math.h", "poll.h", "pthread.h", "pwd.h", "search.h", "setjmp.h", "signal.h",
    "stdarg.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "string.h", "strings.h",
    "sys/ioctl.h", "sys/stat.h", "sys/time.h", "sys/types.h", "sys/wait.h", "termios.h",
    "time.h", "unistd.h", "wchar.h",
]

# What `c_api numbers` writes, LF line ends (CR LF with the subprog link
# choice, whose standard output is a DOS text-mode stream). Values of the
# generators from program start: the basic sequence's seeds are 5 * 3125^n
# modulo 2^26 (15625, 48828125, 49442753), each value k / 2^25 - 1; ch takes
# the first, chr the second (chr(10, 1) maps it to 7) and the third
# (chr(10.0, 0.0) is 5 k / 2^25); chr1's own sequences start with 1 and
# 0.003259629011154175 (tests/unit/chr1_test.cpp); chmn seeded with 5 gives
# the first value of the basic sequence, and an assignment of 7 after its
# first call does not reach it.
UNFORESEEN_MARK = "введена непредусмотренная метка".encode("cp866")
NUMBERS_OUTPUT = b"".join(line.encode() + b"\n" for line in [
    "sign_int -7 = -1",
    "sign_int 65536 = 0",
    "sign_double -0.0 = 0",
    "sign_double 2.5 = 1",
    "abs1_int -32768 = -32768",
    "abs1_int -5 = 5",
    "abs1_long -2147483648 = -2147483648",
    "abs1_long -9 = 9",
    "abs1_double -2.5 = 2.5",
    "swap_int 1 2 = 2 1",
    "swap_double 0.5 1.5 = 1.5 0.5",
    "fact 10 = 3628800",
    "fact 170 = 7.257415615308004e+306",
    "fact -3 = error m! m<0 -3",
    "ch = -33538807",
    "chr_int 10 1 = 7",
    "chr_double 10 0 = %.17g" % (5 * 49442753 / 2**25),
    "chr1_int 10 1 = 1",
    "chr1_double 10 0 = %.17g" % 0.003259629011154175,
    "subprog_get_mn = 0",
    "chmn from 5 = -33538807",
    "chmn after 7 = 15273693",
    "subprog_get_mn = 7",
    'number_text 1234567.891 size 32 = "1234567.891" 11',
    'number_text 16777216 size 5 = "1.67" 12',
    'number_text 0.000123456 size 0 = "" 8',
    'number_text -0.0 size 2 = "0" 1',
    "grad 1 3 =  57.17.45.",
    "grad 1 g = 57",
    "grad -1 c = -206265",
    "grad 1 x = ",
]) + UNFORESEEN_MARK + b"\n"

# `c_api files DIR`: the files it finds, what it writes on stdout, and what
# the files hold after it.
FILES_BEFORE = {
    "source.txt": b"one\r\n\xe0\r\n\x1aafter",
    "dest.txt": b"old\r\n",
    "both.txt": b"ab\r\n",
    "emptied.txt": b"full of text\r\n",
}
FILES_OUTPUT = b"".join(line.encode() + b"\n" for line in [
    "text_fputs = 0",
    "text_fputc X = 88",
    "text_fputc 266 = 10",
    "text_fclose written = 0",
    "text_fgetc = 111 110 101 10 224 10 EOF, again -1",
    "text_fclose read = 0",
    "text_fgetc first = 111",
    "text_fputs held = 0",
    "copy_text = 0",
    "text_fgetc after copy = -1",
    "copy_text the wrong way = -1 Bad file descriptor",
    "text_fclose source = 0",
    "text_fclose dest = 0",
    "text_fgetc both = 97",
    "text_fputc Z = 90",
    "text_fclose both = 0",
    "text_fputs made = 0",
    "text_fclose made = 0",
    "text_fclose emptied = 0",
    "text_fopen missing = null No such file or directory",
    "text_fopen binary = null Invalid argument",
    "text_fopen no such mode = null Invalid argument",
    "text_fopen two pluses = null Invalid argument",
    "text_fputs full = -1 No space left on device",
    "text_fputc after = -1 No space left on device",
    "copy_text onto it = -1 No space left on device",
    "text_fclose full = -1 No space left on device",
    "text_fclose its source = 0",
    "text_fputs held for full = 0",
    "text_fclose full at the close = -1 No space left on device",
])
FILES_AFTER = {
    "written.txt": b"line one\r\nX\r\n",
    "source.txt": FILES_BEFORE["source.txt"],
    # The text the destination's handle held, then the rest of the source
    # after the one character read from it, up to the Ctrl-Z.
    "dest.txt": b"old\r\nheld\r\nne\r\n\xe0\r\n",
    "both.txt": b"aZ\r\n",
    "made.txt": b"made\r\n",
    "emptied.txt": b"",
}

# `c_api commands`: stdout, then stderr, whose failure lines name the
# program (PROGRAM), their control characters escaped.
COMMANDS_OUTPUT = (b"open_closed_standard_descriptors: 0 is /dev/null = 1\n"
                   b"pass_own_write_signals: write = -1 Broken pipe\n")
COMMANDS_ERRORS = b"PROGRAM: bad\\tname\\n: it failed\nPROGRAM: : \n"

# `c_api console`: its reports on stderr, in order.
CONSOLE_REPORTS = [
    "choose_code_page 437 = 1",
    "choose_code_page 850 = 0",
    "choose_screen_size 80 30 = 0",
    "choose_screen_size 0 0 = 1",
    "screen = 80 25",
    "cprintf = 4, at 7 2",
    "text_attribute = 31",  # white (15) on blue (1 << 4)
    "put_text = 13",
    "set_background: text_attribute = 79",  # white on red
    "put_char = 33",
    "dim = 71",
    "bright = 79",
    "normal = 7",
    "put_char 0x9B = 155",
    "after txt: text_attribute = 15",
    "save_cells = 1: 114 7 111 7 119 7",  # "row", light grey on black
    "restore_cells = 1",
    "save_cells reversed = 0",
    "restore_cells outside = 0",
    "set_window: at 1 1",
    "window_rect = 20 15 40 17",
    "window_rect right only = 40",
    "window_rect whole = 1 1 80 25",
    "phase 1: getch = 97",
    "key_waiting before = 0",
    "getch = 0",
    "key_waiting owed = 1",
    "getch = 59",
    "pausec 0: at 1 1",
    "pause_prompt 0: at 1 1",
    "pausec 2: at 10 5",
    "pause_prompt 2: at 10 5",
    "wait_ms 50: waited = 1",
    "stdin = not a key",
]
CONSOLE_STDIN = b"not a key"
PROMPT = "ESC aborts or press a key..."


def dos_text(text, module):
    """`text` as the program's standard output carries it: LF as CR LF with
    the subprog link choice."""
    return text.replace(b"\n", b"\r\n") if module == "subprog" else text


def c_compiler_of(cxx):
    """The C compiler of the same toolchain as the C++ compiler `cxx`:
    g++ -> gcc, clang++ -> clang, c++ -> cc, with any target prefix,
    directory and version suffix kept (aarch64-linux-gnu-g++-12 ->
    aarch64-linux-gnu-gcc-12)."""
    folder, name = os.path.split(cxx)
    for cxx_name, c_name in (("clang++", "clang"), ("g++", "gcc"), ("c++", "cc")):
        match = re.match(r"^(.*)%s(-[0-9.]+)?$" % re.escape(cxx_name), name)
        if match:
            return os.path.join(folder, match.group(1) + c_name + (match.group(2) or ""))
    raise AssertionError("no C compiler known beside %s" % cxx)


class Tree:
    """The build tree's compilers and flags, and its install."""

    def __init__(self):
        self.cxx = os.environ.get("APND_CXX") or cache_value("CMAKE_CXX_COMPILER", "c++")
        self.cc = os.environ.get("APND_CC") or c_compiler_of(self.cxx)
        self.flags = shlex.split(cache_value("CMAKE_CXX_FLAGS", ""))
        self.link_flags = shlex.split(cache_value("CMAKE_EXE_LINKER_FLAGS", ""))
        self.toolchain = cache_value("CMAKE_TOOLCHAIN_FILE", "")
        self.libdir = cache_value("CMAKE_INSTALL_LIBDIR", "lib")
        # The plain build of this machine: both compilers. A tree of flags
        # or a toolchain of its own: its own compiler's C counterpart.
        if not self.flags and not self.link_flags and not self.toolchain:
            self.c_compilers = ["gcc", "clang"]
            self.cxx_compilers = ["g++", "clang++"]
        else:
            self.c_compilers = [self.cc]
            self.cxx_compilers = [self.cxx]
        for compiler in self.c_compilers + self.cxx_compilers:
            if shutil.which(compiler) is None:
                raise AssertionError("%s is not on PATH (scripts/install-deps.sh installs it)"
                                     % compiler)

    def install(self, tmp):
        prefix = tmp / "prefix"
        install_build_tree(prefix)
        return prefix

    def pkg_config(self, prefix, module):
        env = dict(os.environ, PKG_CONFIG_PATH=str(prefix / self.libdir / "pkgconfig"))
        proc = run(["pkg-config", "--cflags", "--libs", module], env=env)
        if proc.returncode != 0:
            raise AssertionError("pkg-config %s failed: %s" % (module, proc.stderr.decode()))
        return shlex.split(proc.stdout.decode())


def build_all(jobs):
    """Runs the build commands of `jobs` ({label: argv}) a few at a time;
    the failures' outputs by label."""
    def one(item):
        label, (argv, kwargs) = item
        proc = run(argv, **kwargs)
        return label, proc

    failures = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for label, proc in pool.map(one, jobs.items()):
            if proc.returncode != 0:
                failures[label] = "%s\n%s" % (
                    shlex.join(map(str, proc.args)),
                    (proc.stdout + proc.stderr).decode(errors="replace"))
    return failures


class Programs(ptyterm.TermTestCase):
    """c_api.c built every way, against a fresh install."""

    @classmethod
    def setUpClass(cls):
        cls.tree = Tree()
        cls.tmp = Path(tempfile.mkdtemp(prefix="apnd-c-api-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.prefix = cls.tree.install(cls.tmp)
        # (label, path, module) of every program built.
        cls.programs = []
        jobs = {}
        for cc in cls.tree.c_compilers:
            for standard in STANDARDS:
                for module in MODULES:
                    label = "pkg-config %s %s %s" % (os.path.basename(cc), standard, module)
                    exe = cls.tmp / ("c_api-%s-%s-%s" % (os.path.basename(cc),
                                                        standard[5:], module))
                    argv = [cc, standard, *WARNINGS, *cls.tree.flags, str(PROGRAM / "c_api.c"),
                            "-o", str(exe), *cls.tree.pkg_config(cls.prefix, module),
                            *cls.tree.link_flags]
                    jobs[label] = (argv, {})
                    cls.programs.append((label, exe, module))
        cls.failures = build_all(jobs)
        for cc in cls.tree.c_compilers:
            cls.failures.update(cls.cmake_project(cc))

    @classmethod
    def cmake_project(cls, cc):
        """tests/c_api/CMakeLists.txt configured and built with `cc`; its
        programs added to cls.programs, its failures returned."""
        name = os.path.basename(cc)
        build = cls.tmp / ("cmake-" + name)
        configure = run([
            "cmake", "-S", str(PROGRAM), "-B", str(build), "-G", "Ninja",
            f"-DCMAKE_PREFIX_PATH={cls.prefix}", f"-DCMAKE_C_COMPILER={cc}",
            f"-DCMAKE_C_FLAGS={shlex.join(cls.tree.flags)}",
            f"-DCMAKE_EXE_LINKER_FLAGS={shlex.join(cls.tree.link_flags)}",
            *toolchain_options(cls.tree.toolchain, cls.prefix)])
        label = "cmake %s" % name
        if configure.returncode != 0:
            return {label: (configure.stdout + configure.stderr).decode(errors="replace")}
        compiled = run(["cmake", "--build", str(build)])
        if compiled.returncode != 0:
            return {label: (compiled.stdout + compiled.stderr).decode(errors="replace")}
        for standard in ("90", "99", "11"):
            for choice, module in (("subprog", "subprog"), ("core", "subprog-core")):
                cls.programs.append(("%s c%s %s" % (label, standard, module),
                                     build / ("c_api_c%s_%s" % (standard, choice)), module))
        return {}

    def test_every_way_builds(self):
        for label, output in self.failures.items():
            with self.subTest(build=label):
                self.fail(output)
        # Each compiler: three dialects, two link choices, both ways.
        self.assertEqual(len(self.programs), len(self.tree.c_compilers) * 12)

    def built(self):
        """(label, path, module) of the programs that were built."""
        return [(label, exe, module) for label, exe, module in self.programs if exe.exists()]

    def test_numbers(self):
        for label, exe, module in self.built():
            with self.subTest(program=label):
                proc = check_run(self, [*EMULATOR, str(exe), "numbers"])
                self.assertEqual(proc.stdout, dos_text(NUMBERS_OUTPUT, module))
                self.assertEqual(proc.stderr, b"")

    def test_files(self):
        for label, exe, module in self.built():
            with self.subTest(program=label):
                work = Path(tempfile.mkdtemp(dir=self.tmp, prefix="files-"))
                for name, data in FILES_BEFORE.items():
                    (work / name).write_bytes(data)
                proc = check_run(self, [*EMULATOR, str(exe), "files", str(work)])
                self.assertEqual(proc.stdout, dos_text(FILES_OUTPUT, module))
                self.assertEqual({p.name: p.read_bytes() for p in work.iterdir()}, FILES_AFTER)

    def test_commands(self):
        for label, exe, module in self.built():
            with self.subTest(program=label):
                proc = run([*EMULATOR, str(exe), "commands"])
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout, dos_text(COMMANDS_OUTPUT, module))
                self.assertEqual(proc.stderr,
                                 COMMANDS_ERRORS.replace(b"PROGRAM", exe.name.encode()))

    def test_console_on_a_terminal(self):
        for label, exe, module in self.built():
            with self.subTest(program=label):
                self.check_console(exe, module)

    def check_console(self, exe, module):
        term = self.spawn(on_terminal([str(exe), "console"]), stdin=CONSOLE_STDIN,
                          stdout="pipe", stderr="pipe")

        def reported(text):
            return text.encode() in term.err

        def at_key_wait(after, what):
            term.wait_for(lambda: reported(after) and term.raw_mode(), what)
            term.settle()

        # Phase 1, drawn: then its key.
        at_key_wait("window_rect whole", "phase 1 at its key wait")
        self.check_phase_one(term)
        term.send(b"a")
        # An extended key, once key_waiting has said that nothing waits.
        at_key_wait("key_waiting before", "the wait for an extended key")
        term.send(ptyterm.KEY_F1)
        # The console's prompt, blinking red, from column 4 of the row
        # below the cursor (row 18).
        term.wait_for(lambda: term.find(PROMPT) == (4, 19) and term.raw_mode(), "pausec's prompt")
        term.settle()
        self.assertCells(term, 4, 19, PROMPT, fg=4, blink=True)
        term.send(b"b")
        # The prompt through standard output (a pipe here: it is checked
        # at the end, where the C library's buffer has been written out).
        at_key_wait("pausec 0: at", "pause_prompt's wait")
        self.assertIsNone(term.find(PROMPT), "pausec(0) cleared the window")
        term.send(b"c")
        # Two waits that clear nothing, each for its key.
        at_key_wait("pause_prompt 0: at", "pausec(2)'s wait")
        term.send(b"d")
        at_key_wait("pausec 2: at", "pause_prompt(2)'s wait")
        term.send(b"e")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines(), CONSOLE_REPORTS)
        self.assertEqual(result.stdout, dos_text(b"\n" + PROMPT.encode(), module))
        self.assertRestored(term, result)
        term.rewind_to_restore()
        self.assertEqual(term.row(5), "    stays", term.dump())
        self.assertIn(b"\x1b[?25l", result.raw, "set_cursor_look hid the cursor")

    def check_phase_one(self, term):
        yellow, white, blue, red, grey = 14, 15, 1, 4, 7
        self.assertCells(term, 3, 2, "n=42", fg=yellow, bg=0)
        self.assertCells(term, 1, 3, "white on blue", fg=white, bg=blue)
        self.assertCells(term, 14, 3, "!", fg=white, bg=red)
        # 0x9B in code page 437, chosen at the start.
        self.assertCells(term, 1, 4, "\u00a2", fg=grey)
        # txt: centred on the row below the cursor (40 - length / 2).
        self.assertCells(term, 37, 5, "centred", fg=10)
        self.assertCells(term, 39, 6, "a b", fg=12)
        # A row inserted at 8, the one at 10 deleted, a row end cleared.
        self.assertEqual([term.row(r) for r in range(7, 13)],
                         ["", "", "row eight", "row ten", "", "keep"], term.dump())
        # The saved cells put back elsewhere.
        self.assertCells(term, 10, 13, "row", fg=grey)
        # 25 characters in a window 21 wide from column 20.
        self.assertEqual(term.row(15), " " * 19 + "012345678901234567890")
        self.assertEqual(term.row(16), " " * 19 + "1234")
        self.assertGreaterEqual(term.screen.bells, 1, "beep rang the bell")


class Names(unittest.TestCase):
    """The header's names beside the C library's."""

    @classmethod
    def setUpClass(cls):
        cls.tree = Tree()
        cls.names = c_functions(HEADER)
        cls.tmp = Path(tempfile.mkdtemp(prefix="apnd-c-names-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.libc = cls.tmp / "libc.c"
        cls.libc.write_text("".join("#include <%s>\n" % h for h in LIBC_HEADERS))

    def test_header_declares_every_routine_once(self):
        self.assertEqual(len(self.names), len(set(self.names)), self.names)
        for name in ("cprintf", "pause_prompt", "txt_n", "abs1_long", "subprog_set_mn",
                     "number_text", "text_fopen", "copy_text"):
            self.assertIn(name, self.names)
        self.assertNotIn("pause", self.names)

    def test_no_name_of_the_c_library_headers(self):
        # Every identifier the C library's headers leave in a translation
        # unit with every feature on (_GNU_SOURCE, as g++ always has it).
        for cc in self.tree.c_compilers:
            with self.subTest(compiler=cc):
                proc = check_run(self, [cc, "-E", "-D_GNU_SOURCE", str(self.libc)])
                identifiers = set(re.findall(rb"\b[A-Za-z_]\w*\b", proc.stdout))
                self.assertIn(b"pause", identifiers, "the check sees POSIX's names")
                self.assertEqual([n for n in self.names if n.encode() in identifiers], [])

    def test_no_symbol_of_the_c_or_maths_library(self):
        for library in ("libc.so.6", "libm.so.6"):
            with self.subTest(library=library):
                path = check_run(self, [self.tree.cc, "-print-file-name=" + library])
                path = path.stdout.decode().strip()
                symbols = check_run(self, ["nm", "-D", "--defined-only", path]).stdout.decode()
                defined = {line.split()[-1].split("@")[0] for line in symbols.splitlines()
                           if line.strip()}
                self.assertIn("floor" if library == "libm.so.6" else "pause", defined)
                self.assertEqual([n for n in self.names if n in defined], [])

    def test_compiles_beside_the_c_library_in_every_dialect(self):
        source = self.tmp / "beside.c"
        source.write_text(self.libc.read_text() + "#include <subprog/subprog.h>\n"
                          "#include <subprog/subprog.h>\nint main(void) { return 0; }\n")
        for cc in self.tree.c_compilers:
            for standard in ["-std=c89", "-std=gnu89", "-std=c99", "-std=c11", "-std=c17"]:
                for features in ([], ["-D_GNU_SOURCE"]):
                    with self.subTest(compiler=cc, standard=standard, features=features):
                        check_run(self, [cc, standard, *WARNINGS, *features, "-fsyntax-only",
                                         "-I", str(SOURCE / "include"), str(source)])

    def test_compiles_as_cxx_of_every_standard(self):
        # The header alone, and before the C++ ones; without the C++ headers
        # it asks for no particular standard.
        source = self.tmp / "alone.cpp"
        source.write_text("#include <subprog/subprog.h>\nint main() { return sign_int(1) - 1; }\n")
        for cxx in self.tree.cxx_compilers:
            for standard in ["-std=c++98", "-std=c++11", "-std=c++17", "-std=c++20"]:
                with self.subTest(compiler=cxx, standard=standard):
                    check_run(self, [cxx, standard, *WARNINGS, "-fsyntax-only",
                                     "-I", str(SOURCE / "include"), str(source)])


class BothHeaders(unittest.TestCase):
    """A C++ program that includes subprog.h and subprog.hpp together."""

    def test_builds_and_runs(self):
        tree = Tree()
        tmp = Path(tempfile.mkdtemp(prefix="apnd-c-both-"))
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        prefix = tree.install(tmp)
        expected = (b"number_text 3628800 7 3628800\n"
                    b"sign -1 -1 1 1\n"
                    b"ch -33538807 15273693\n"
                    b"mn 5 7\n"
                    b"swap 2 1\n"
                    b"grad  57.17.45.  57.17.45.\n")
        for cxx in tree.cxx_compilers:
            for module in MODULES:
                with self.subTest(compiler=cxx, module=module):
                    exe = tmp / ("both-%s-%s" % (os.path.basename(cxx), module))
                    check_run(self, [cxx, "-std=c++20", *WARNINGS, *tree.flags,
                                     str(PROGRAM / "both.cpp"), "-o", str(exe),
                                     *tree.pkg_config(prefix, module), *tree.link_flags])
                    proc = check_run(self, [*EMULATOR, str(exe)])
                    self.assertEqual(proc.stdout, dos_text(expected, module))
                    self.assertEqual(proc.stderr, b"")


class CompilerNames(unittest.TestCase):
    def test_c_compiler_beside_each_cxx_compiler(self):
        for cxx, cc in (("g++", "gcc"), ("clang++", "clang"), ("c++", "cc"),
                        ("/usr/bin/clang++-14", "/usr/bin/clang-14"),
                        ("aarch64-linux-gnu-g++", "aarch64-linux-gnu-gcc"),
                        ("/opt/x/bin/aarch64-linux-gnu-g++-12",
                         "/opt/x/bin/aarch64-linux-gnu-gcc-12")):
            with self.subTest(cxx=cxx):
                self.assertEqual(c_compiler_of(cxx), cc)
        with self.assertRaises(AssertionError):
            c_compiler_of("icpx")


if __name__ == "__main__":
    unittest.main()
