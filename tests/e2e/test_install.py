# SPDX-License-Identifier: MIT
"""The installed products: `cmake --install` of the build tree into a fresh
prefix lays out the command, the two libraries, their headers, the CMake
package, the pkg-config files and the man page; a small consumer program
builds against the installed package both through find_package and through
pkg-config, and runs; so does one that names a single routine, whose
std::cout must be in DOS text mode all the same. A host program (host.cpp)
built with each link choice, and without the library, shows what a program
of one's own can rely on: nothing process-wide changed before main, one
standard output stream in program order and whole from several threads
(subprog), the host's streams byte for byte (subprog-core), and the console
and stdio on one terminal. The language standard is the program's: the
pkg-config flags name none, a program at C++23 stays at C++23 through
either way, and one below C++20 stops at the headers' one error that says
so. A tree built for another processor is tested the same way: the programs
are built with that tree's toolchain and run under the emulator named by
APND_EMULATOR.

The prefix is moved after the install and before the consumer is built, so
the package must find itself from where it lies, not from where it was put.
"""

import os
import re
import shlex
import sys
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("APND_BUILD", SOURCE / "build"))
CONSUMER = SOURCE / "tests" / "install"
# The command line that runs a program of the build tree: empty here, the
# emulator's for a tree built for another processor.
EMULATOR = shlex.split(os.environ.get("APND_EMULATOR", ""))

# Every command here is bounded; a configure or a compile takes seconds.
TIMEOUT = 120

# What the consumer writes: its lines in DOS text mode (CR LF), the numbers
# in the library's number text. ch() is -33538807/2^25 from the built-in
# seed, 10! is 3628800, one radian is 57 degrees 17 minutes 45 seconds.
CONSUMER_OUTPUT = (
    b"subprog consumer\r\n"
    b"ch -0.999534\r\n"
    b"fact 3628800\r\n"
    b"grad  57.17.45.\r\n"
    b"sign -1\r\n"
)

# The program that names only sign: std::cout in DOS text mode even so.
SIGN_ONLY_OUTPUT = b"sign -1\r\nsign 1\r\n"

# The start-up heading "  ТЕКСТОВАЯ ГРАФИКА" in code page 866.
HEADING = b"  \x92\x85\x8a\x91\x92\x8e\x82\x80\x9f \x83\x90\x80\x94\x88\x8a\x80"

# What the program of a newer standard writes (newer_standard.cpp).
NEWER_STANDARD_OUTPUT = b"sign -1\r\n"

# The one error of the public headers below C++20
# (include/subprog/requires_cxx20.hpp).
BELOW_CXX20_ERROR = b"subprog needs C++20 or later: compile with -std=c++20"



def cache_value(name, default):
    """A variable of the build tree's CMake cache."""
    text = (BUILD / "CMakeCache.txt").read_text(errors="replace")
    match = re.search(rf"^{re.escape(name)}:[A-Z]+=(.*)$", text, re.M)
    return match.group(1) if match and match.group(1) else default


def run(args, **kwargs):
    """Runs a command with no standard input and no controlling terminal,
    bounded in time; returns the completed process."""
    kwargs.setdefault("capture_output", True)
    return subprocess.run(
        args,
        stdin=subprocess.DEVNULL,
        start_new_session=True,
        timeout=TIMEOUT,
        check=False,
        **kwargs,
    )


def install_build_tree(prefix):
    """`cmake --install` of the build tree into `prefix`; raises with
    cmake's output when it fails."""
    proc = run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)])
    if proc.returncode != 0:
        raise AssertionError(
            "cmake --install failed:\n" + proc.stdout.decode(errors="replace")
            + proc.stderr.decode(errors="replace"))


def toolchain_options(toolchain, prefix):
    """The configure options of a project built against the install in
    `prefix` with the build tree's toolchain file, if it has one: a
    toolchain looks for packages under its own roots only, and the prefix
    becomes one of them."""
    if not toolchain:
        return []
    return [f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", f"-DCMAKE_FIND_ROOT_PATH={prefix}"]


def on_terminal(argv):
    """The command line of a program of the build tree's processor (`argv`)
    run on a pseudo-terminal: itself, or under the emulator with the
    end-to-end tests' preload (tests/e2e/emulated/) for a tree built for
    another processor."""
    if not EMULATOR:
        return argv
    preload = BUILD / "tests" / "e2e" / "libe2e_emulated.so"
    return [*EMULATOR, "-E", "LD_PRELOAD=%s" % preload, *argv]


def check_run(test, args, **kwargs):
    proc = run(args, **kwargs)
    test.assertEqual(
        proc.returncode,
        0,
        f"{shlex.join(map(str, args))} failed:\n"
        f"{proc.stdout.decode(errors='replace')}{proc.stderr.decode(errors='replace')}",
    )
    return proc


def cxx23_option(cxx):
    """The option that asks `cxx` for C++23: -std=c++23, or C++23's working
    name -std=c++2b where the compiler does not know the final one (clang
    14)."""
    for option in ("-std=c++23", "-std=c++2b"):
        proc = run([cxx, option, "-fsyntax-only", "-x", "c++", "/dev/null"])
        if proc.returncode == 0:
            return option
    raise AssertionError(f"{cxx} takes neither -std=c++23 nor -std=c++2b")


def check_flags_name_no_standard(test, cflags):
    """The compile flags of a pkg-config module leave the language standard
    to the program."""
    test.assertEqual([f for f in shlex.split(cflags) if f.startswith("-std")], [], cflags)


def check_stops_below_cxx20(test, include_flags):
    """Below C++20 every public header gives the headers' one error, with
    g++ and with clang++, and nothing else from inside the library's
    headers: a program that includes one of them and uses nothing gets that
    error alone, whichever header it is; the consumer, which uses the
    library, gets it first, and any further ones from its own lines only.
    Each at the compilers' older standards: C++17 (g++ 12's default) and
    C++14 (clang++ 14's)."""
    work = Path(tempfile.mkdtemp(prefix="apnd-standard-"))
    test.addCleanup(shutil.rmtree, work, ignore_errors=True)
    headers = sorted(p.name for p in (SOURCE / "include" / "subprog").glob("*.hpp"))
    test.assertIn("subprog.hpp", headers)
    includes_one = []
    for header in headers:
        source = work / ("includes_" + header.replace(".hpp", ".cpp"))
        source.write_text("#include <subprog/%s>\nint main() { return 0; }\n" % header)
        includes_one.append(source)
    # "DIR/subprog/NAME.hpp:LINE:COLUMN: error: ...", DIR as the -I gave it.
    in_headers = re.compile(rb"^\S*/subprog/\w+\.hpp:\d+:")
    for compiler in ("g++", "clang++"):
        cxx = shutil.which(compiler)
        for standard in ("-std=c++17", "-std=c++14"):
            # Each program a translation unit of its own, in one compiler run.
            for what, sources in (("one header each", includes_one),
                                  ("consumer.cpp", [CONSUMER / "consumer.cpp"])):
                with test.subTest(compiler=compiler, standard=standard, programs=what):
                    if cxx is None:
                        test.skipTest(f"no {compiler} on PATH")
                    proc = run([cxx, standard, "-fsyntax-only", *include_flags, *map(str, sources)])
                    test.assertNotEqual(proc.returncode, 0)
                    errors = [line for line in proc.stderr.splitlines()
                              if re.search(rb"\b(?:fatal )?error: ", line)]
                    test.assertTrue(errors, proc.stderr)
                    from_headers = [e for e in errors if in_headers.match(e)]
                    test.assertTrue(all(BELOW_CXX20_ERROR in e for e in from_headers), proc.stderr)
                    if sources is includes_one:
                        test.assertEqual(len(errors), len(includes_one), proc.stderr)
                        test.assertEqual(len(from_headers), len(includes_one), proc.stderr)
                    else:
                        test.assertEqual(len(from_headers), 1, proc.stderr)
                        test.assertIs(errors[0], from_headers[0], proc.stderr)


class Installed(unittest.TestCase):
    """A fresh install of the build tree, moved away from its prefix."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="apnd-install-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        staged = cls.tmp / "staged"
        install_build_tree(staged)
        # Moved away from the prefix it was installed to.
        cls.prefix = cls.tmp / "moved" / "prefix"
        cls.prefix.parent.mkdir()
        staged.rename(cls.prefix)
        cls.libdir = cache_value("CMAKE_INSTALL_LIBDIR", "lib")
        cls.version = cache_value("CMAKE_PROJECT_VERSION", "")
        # The consumer is compiled as the library was: a sanitized build
        # tree's archive needs the sanitizer flags to link.
        cls.cxx = os.environ.get("APND_CXX") or cache_value("CMAKE_CXX_COMPILER", "c++")
        cls.cxx_flags = cache_value("CMAKE_CXX_FLAGS", "")
        cls.link_flags = cache_value("CMAKE_EXE_LINKER_FLAGS", "")
        cls.toolchain = cache_value("CMAKE_TOOLCHAIN_FILE", "")


class InstalledTree(Installed):
    def test_tree_is_complete(self):
        lib = self.prefix / self.libdir
        expected = [
            self.prefix / "bin" / "apnd",
            lib / "libsubprog.a",
            lib / "libsubprog-core.a",
            lib / "cmake" / "subprog" / "subprogConfig.cmake",
            lib / "cmake" / "subprog" / "subprogConfigVersion.cmake",
            lib / "cmake" / "subprog" / "subprogTargets.cmake",
            lib / "pkgconfig" / "subprog.pc",
            lib / "pkgconfig" / "subprog-core.pc",
        ]
        # Every man page of doc/, in the folder of its section.
        pages = sorted((SOURCE / "doc").glob("*.[1-9]"))
        self.assertIn("apnd.1", [p.name for p in pages])
        expected += [self.prefix / "share" / "man" / ("man" + p.suffix[1:]) / p.name for p in pages]
        for path in expected:
            with self.subTest(path=str(path.relative_to(self.prefix))):
                self.assertTrue(path.is_file(), "missing")
        self.assertTrue(os.access(self.prefix / "bin" / "apnd", os.X_OK))

        # The public headers, all of them and nothing else.
        source_headers = sorted(p.name for p in (SOURCE / "include" / "subprog").glob("*.h*"))
        installed_headers = sorted(p.name for p in (self.prefix / "include" / "subprog").iterdir())
        self.assertTrue(source_headers)
        self.assertEqual(installed_headers, source_headers)

        for page in pages:
            with self.subTest(page=page.name):
                man = self.prefix / "share" / "man" / ("man" + page.suffix[1:]) / page.name
                self.assertEqual(man.read_bytes(), page.read_bytes())

    def test_examples_installed_as_they_are(self):
        # Every example program's source, its README and its Makefile, in
        # the library's doc folder, byte for byte; not the CMake file that
        # builds them in the tree.
        folder = self.prefix / "share" / "doc" / "subprog" / "examples"
        sources = SOURCE / "examples"
        expected = sorted([p.name for p in sources.iterdir() if p.suffix in (".c", ".cpp")]
                          + ["Makefile", "README.md"])
        self.assertIn("cp437.c", expected)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), expected)
        for name in expected:
            with self.subTest(file=name):
                self.assertEqual((folder / name).read_bytes(), (sources / name).read_bytes())

    def test_man_page_is_clean(self):
        # mandoc's checker finds broken macros, bad section order and the
        # like; the page must draw without a single remark.
        man = self.prefix / "share" / "man" / "man1" / "apnd.1"
        proc = run(["mandoc", "-T", "lint", "-W", "warning", str(man)])
        self.assertEqual((proc.returncode, proc.stdout + proc.stderr), (0, b""))

    def test_package_names_no_path_of_this_machine(self):
        # A relocatable package: neither the build tree, nor the source tree,
        # nor the prefix it was installed to appear in its files.
        lib = self.prefix / self.libdir
        files = list((lib / "cmake" / "subprog").glob("*.cmake")) + list(
            (lib / "pkgconfig").glob("subprog*.pc"))
        for path in files:
            text = path.read_text()
            for needle in (str(BUILD.resolve()), str(SOURCE), str(self.tmp / "staged")):
                with self.subTest(file=path.name, path=needle):
                    self.assertNotIn(needle, text)

    def test_installed_command_is_stripped(self):
        # No symbol table, no debug information, no compiler notes: the
        # build tree's apnd keeps those.
        proc = run(["readelf", "-S", "-W", str(self.prefix / "bin" / "apnd")])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        sections = proc.stdout.decode()
        self.assertIn(".text", sections)
        self.assertEqual(re.findall(r"\.(?:symtab|debug_\w+|comment)\b", sections), [])

    def test_installed_command_runs(self):
        # No arguments and no keyboard: heading, then the usage text, status 0.
        proc = run([*EMULATOR, str(self.prefix / "bin" / "apnd")])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(proc.stdout.startswith(HEADING + b"\r\n"), proc.stdout[:80])

    def configure_consumer(self, build, *extra):
        return run([
            "cmake", "-S", str(CONSUMER), "-B", str(build), "-G", "Ninja",
            f"-DCMAKE_PREFIX_PATH={self.prefix}", f"-DCMAKE_CXX_COMPILER={self.cxx}",
            f"-DCMAKE_CXX_FLAGS={self.cxx_flags}",
            f"-DCMAKE_EXE_LINKER_FLAGS={self.link_flags}",
            *toolchain_options(self.toolchain, self.prefix), *extra,
        ])

    def test_consumer_with_cmake(self):
        build = self.tmp / "consumer-cmake"
        proc = self.configure_consumer(build)
        self.assertEqual(proc.returncode, 0, (proc.stdout + proc.stderr).decode(errors="replace"))
        check_run(self, ["cmake", "--build", str(build)])
        baseline = check_run(self, [*EMULATOR, str(build / "host_plain"), "start"]).stdout
        for choice in ("host_streams", "host_core"):
            with self.subTest(program=choice):
                proc = check_run(self, [*EMULATOR, str(build / choice), "start"])
                self.assertEqual(proc.stdout, baseline, "as without the library")
        # newer_standard: CMAKE_CXX_STANDARD 23, kept with the library's
        # targets, which ask for C++20 as a minimum.
        for name, output in (("consumer", CONSUMER_OUTPUT), ("sign_only", SIGN_ONLY_OUTPUT),
                             ("newer_standard", NEWER_STANDARD_OUTPUT)):
            with self.subTest(program=name):
                proc = check_run(self, [*EMULATOR, str(build / name)])
                self.assertEqual(proc.stdout, output)
                self.assertEqual(proc.stderr, b"")

    def test_cmake_package_refuses_another_major_version(self):
        build = self.tmp / "consumer-cmake-v2"
        proc = self.configure_consumer(build, "-DSUBPROG_WANTED_VERSION=2.0")
        self.assertNotEqual(proc.returncode, 0)
        # Refused for its version, not for being missing.
        self.assertIn(f"subprogConfig.cmake, version: {self.version}".encode(), proc.stderr)

    def pkg_config(self, *args):
        env = dict(os.environ, PKG_CONFIG_PATH=str(self.prefix / self.libdir / "pkgconfig"))
        return check_run(self, ["pkg-config", *args], env=env).stdout.decode()

    def test_consumer_with_pkg_config(self):
        self.assertEqual(self.pkg_config("--modversion", "subprog").strip(), self.version)
        flags = self.pkg_config("--cflags", "--libs", "subprog")
        # The program's standard, C++20 or later, and the library's flags;
        # newer_standard at C++23, which flags of the library's own that
        # named a standard would undo, coming after it.
        for name, standard, output in (("consumer", "-std=c++20", CONSUMER_OUTPUT),
                                       ("sign_only", "-std=c++20", SIGN_ONLY_OUTPUT),
                                       ("newer_standard", cxx23_option(self.cxx),
                                        NEWER_STANDARD_OUTPUT)):
            with self.subTest(program=name):
                exe = self.tmp / (name + "-pc")
                check_run(self, [
                    self.cxx, standard, *shlex.split(self.cxx_flags),
                    str(CONSUMER / (name + ".cpp")), "-o", str(exe), *shlex.split(flags),
                    *shlex.split(self.link_flags),
                ])
                proc = check_run(self, [*EMULATOR, str(exe)])
                self.assertEqual(proc.stdout, output)
                self.assertEqual(proc.stderr, b"")

    def test_pkg_config_flags_name_no_standard_and_find_the_moved_tree(self):
        include = (self.prefix / "include").resolve()
        for module in ("subprog", "subprog-core"):
            with self.subTest(module=module):
                cflags = self.pkg_config("--cflags", module)
                check_flags_name_no_standard(self, cflags)
                found = [Path(f[2:]).resolve() for f in shlex.split(cflags) if f.startswith("-I")]
                self.assertEqual(found, [include], cflags)
                pc = (self.prefix / self.libdir / "pkgconfig" / (module + ".pc")).read_text()
                self.assertRegex(pc, r"(?m)^prefix=\$\{pcfiledir\}/")

    def test_headers_stop_below_cxx20_with_one_error(self):
        check_stops_below_cxx20(self, shlex.split(self.pkg_config("--cflags", "subprog")))


class HostPrograms(Installed):
    """host.cpp built with pkg-config, as a user of either link choice
    builds a program of their own, and without the library."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.hosts = {}

    def host(self, module):
        """The host built with pkg-config module `module` (None: no library)."""
        if module in self.hosts:
            return self.hosts[module]
        exe = self.tmp / ("host-" + (module or "plain"))
        flags = []
        defines = []
        if module:
            env = dict(os.environ, PKG_CONFIG_PATH=str(self.prefix / self.libdir / "pkgconfig"))
            flags = shlex.split(check_run(self, ["pkg-config", "--cflags", "--libs", module],
                                          env=env).stdout.decode())
            defines = ["-DHOST_STREAMS" if module == "subprog" else "-DHOST_CORE"]
        check_run(self, [self.cxx, "-std=c++20", *shlex.split(self.cxx_flags), *defines,
                         str(CONSUMER / "host.cpp"), "-o", str(exe), *flags,
                         *shlex.split(self.link_flags)])
        self.hosts[module] = exe
        return exe

    def run_host(self, module, mode):
        return check_run(self, [*EMULATOR, str(self.host(module)), mode])

    def test_nothing_process_wide_changes_before_main(self):
        # Signals, signal mask, locale and descriptor flags at the start of
        # main, each link choice against the same program without the
        # library, run the same way (so the launcher's own settings cancel
        # out: this one ignores SIGPIPE, Python's children keep that).
        baseline = self.run_host(None, "start").stdout
        self.assertIn(b"locale C\n", baseline)
        for module in ("subprog", "subprog-core"):
            with self.subTest(module=module):
                self.assertEqual(self.run_host(module, "start").stdout, baseline)

    def test_subprog_stdio_and_cout_are_one_stream(self):
        self.assertEqual(self.run_host("subprog", "order").stdout,
                         b"p1\r\nc2\r\np3\r\nc4\r\np5\r\n6\r\nc7\r\np8\r\nc9\r\n")

    def test_subprog_lines_of_four_threads_arrive_whole(self):
        out = self.run_host("subprog", "threads").stdout
        self.assertNotIn(b"\0", out)
        lines = out.split(b"\r\n")
        self.assertEqual(lines[-1], b"", "CR LF after the last line")
        want = {b"thread %d line %d" % (t, i) for t in range(4) for i in range(20000)}
        self.assertEqual(len(lines) - 1, len(want), "no line lost or added")
        self.assertEqual(set(lines[:-1]), want, "each line once and whole")

    def test_core_leaves_the_standard_streams_as_they_are(self):
        self.assertEqual(self.run_host("subprog-core", "order").stdout,
                         b"p1\nc2\np3\nc4\np5\n6\nc7\np8\nc9\n")
        self.assertEqual(self.run_host("subprog-core", "bytes").stdout,
                         b"caf\xc3\xa9 \x1b[1mbold\x1b[0m\n\xd0\xaf\x1b\n")

    def test_core_numbers_are_exact(self):
        self.assertEqual(self.run_host("subprog-core", "numbers").stdout,
                         b"fact 25 1.5511210043330984e+25\n"
                         b"fact 170 7.257415615308004e+306\n"
                         b"sign 0 -1 1\n")

    def test_subprog_two_copies_at_once_one_onto_a_full_file_system(self):
        # Two copy_text calls on two threads: one into a 2 MiB tmpfs that
        # fills up, mounted in a mount namespace of the program's own (root
        # only, as CI runs), the other onto an ordinary file. The full one is
        # put back as it was, the other completes; each check is made in the
        # namespace, before the tmpfs goes with it.
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare for a tmpfs of its own")
        work = self.tmp / "copies"
        work.mkdir()
        big = b"line of text\n" * 400000  # 5.2 MB: more than the tmpfs holds
        (work / "s1").write_bytes(big)
        (work / "s2").write_bytes(b"second\n" * 1000)
        (work / "d2").write_bytes(b"old two\r\n")
        full = work / "full"
        full.mkdir()
        host = shlex.join([*EMULATOR, str(self.host("subprog"))])
        script = (
            'mount -t tmpfs -o size=2m none "$1" || exit 99; printf "old one\\r\\n" > "$1/d1"; '
            + host + ' copies "$2" "$1/d1" "$3" "$4"; cat "$1/d1" > "$5"')
        proc = run(["unshare", "-m", "sh", "-c", script, "sh", str(full), str(work / "s1"),
                    str(work / "s2"), str(work / "d2"), str(work / "d1-after")])
        if proc.returncode == 99:
            self.skipTest("no tmpfs could be mounted here")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout,
                         b"copy 1 put back: No space left on device\ncopy 2 copied\n")
        self.assertEqual((work / "d1-after").read_bytes(), b"old one\r\n", "put back as it was")
        self.assertEqual((work / "d2").read_bytes(), b"old two\r\n" + b"second\r\n" * 1000)

    def console_run(self, module):
        """The host's console mode on an 80x25 pty with a screen."""
        term = ptyterm.Term(on_terminal([str(self.host(module)), "console"]), stderr="pipe")
        self.addCleanup(term.close)
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0, result.stderr)
        term.rewind_to_restore()
        return term, result

    def test_subprog_console_follows_stdio_on_the_terminal(self):
        term, result = self.console_run("subprog")
        self.assertEqual(result.stderr, b"row 5\n")
        self.assertEqual(term.rows()[:6], ["start", "one", "two \u256c", "three", "five", ""],
                         term.dump())

    def test_core_console_lands_below_the_hosts_lines(self):
        term, result = self.console_run("subprog-core")
        self.assertEqual(result.stderr, b"row 3\n")
        self.assertEqual(term.rows()[:4], ["one", "two", "below", ""], term.dump())


if __name__ == "__main__":
    unittest.main()
