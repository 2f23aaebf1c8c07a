"""The installed products: `cmake --install` of the build tree into a fresh
prefix lays out the command, the library, its headers, the CMake package, the
pkg-config file and the man page; a small consumer program builds against the
installed package both through find_package and through pkg-config, and runs;
so does one that names a single routine, whose std::cout must be in DOS text
mode all the same. A tree built for another processor is tested the same way:
the consumer is built with that tree's toolchain, and the programs run under
the emulator named by APND_EMULATOR.

The prefix is moved after the install and before the consumer is built, so
the package must find itself from where it lies, not from where it was put.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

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


def check_run(test, args, **kwargs):
    proc = run(args, **kwargs)
    test.assertEqual(
        proc.returncode,
        0,
        f"{shlex.join(map(str, args))} failed:\n"
        f"{proc.stdout.decode(errors='replace')}{proc.stderr.decode(errors='replace')}",
    )
    return proc


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="apnd-install-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        staged = cls.tmp / "staged"
        proc = run(["cmake", "--install", str(BUILD), "--prefix", str(staged)])
        if proc.returncode != 0:
            raise AssertionError(
                "cmake --install failed:\n" + proc.stdout.decode(errors="replace")
                + proc.stderr.decode(errors="replace"))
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

    def test_tree_is_complete(self):
        lib = self.prefix / self.libdir
        expected = [
            self.prefix / "bin" / "apnd",
            lib / "libsubprog.a",
            lib / "cmake" / "subprog" / "subprogConfig.cmake",
            lib / "cmake" / "subprog" / "subprogConfigVersion.cmake",
            lib / "cmake" / "subprog" / "subprogTargets.cmake",
            lib / "pkgconfig" / "subprog.pc",
            self.prefix / "share" / "man" / "man1" / "apnd.1",
        ]
        for path in expected:
            with self.subTest(path=str(path.relative_to(self.prefix))):
                self.assertTrue(path.is_file(), "missing")
        self.assertTrue(os.access(self.prefix / "bin" / "apnd", os.X_OK))

        # The public headers, all of them and nothing else.
        source_headers = sorted(p.name for p in (SOURCE / "include" / "subprog").glob("*.hpp"))
        installed_headers = sorted(p.name for p in (self.prefix / "include" / "subprog").iterdir())
        self.assertTrue(source_headers)
        self.assertEqual(installed_headers, source_headers)

        man = self.prefix / "share" / "man" / "man1" / "apnd.1"
        self.assertEqual(man.read_bytes(), (SOURCE / "doc" / "apnd.1").read_bytes())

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
        files = list((lib / "cmake" / "subprog").glob("*.cmake")) + [lib / "pkgconfig" / "subprog.pc"]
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
        # A toolchain looks for packages under its own roots only: the
        # prefix becomes one of them.
        cross = ([f"-DCMAKE_TOOLCHAIN_FILE={self.toolchain}", f"-DCMAKE_FIND_ROOT_PATH={self.prefix}"]
                 if self.toolchain else [])
        return run([
            "cmake", "-S", str(CONSUMER), "-B", str(build), "-G", "Ninja",
            f"-DCMAKE_PREFIX_PATH={self.prefix}", f"-DCMAKE_CXX_COMPILER={self.cxx}",
            f"-DCMAKE_CXX_FLAGS={self.cxx_flags}",
            f"-DCMAKE_EXE_LINKER_FLAGS={self.link_flags}", *cross, *extra,
        ])

    def test_consumer_with_cmake(self):
        build = self.tmp / "consumer-cmake"
        proc = self.configure_consumer(build)
        self.assertEqual(proc.returncode, 0, (proc.stdout + proc.stderr).decode(errors="replace"))
        check_run(self, ["cmake", "--build", str(build)])
        for name, output in (("consumer", CONSUMER_OUTPUT), ("sign_only", SIGN_ONLY_OUTPUT)):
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

    def test_consumer_with_pkg_config(self):
        env = dict(os.environ, PKG_CONFIG_PATH=str(self.prefix / self.libdir / "pkgconfig"))
        version = check_run(self, ["pkg-config", "--modversion", "subprog"], env=env)
        self.assertEqual(version.stdout.decode().strip(), self.version)
        flags = check_run(self, ["pkg-config", "--cflags", "--libs", "subprog"], env=env)
        for name, output in (("consumer", CONSUMER_OUTPUT), ("sign_only", SIGN_ONLY_OUTPUT)):
            with self.subTest(program=name):
                exe = self.tmp / (name + "-pc")
                check_run(self, [
                    self.cxx, *shlex.split(self.cxx_flags), str(CONSUMER / (name + ".cpp")),
                    "-o", str(exe), *shlex.split(flags.stdout.decode()),
                    *shlex.split(self.link_flags),
                ])
                proc = check_run(self, [*EMULATOR, str(exe)])
                self.assertEqual(proc.stdout, output)
                self.assertEqual(proc.stderr, b"")


if __name__ == "__main__":
    unittest.main()
