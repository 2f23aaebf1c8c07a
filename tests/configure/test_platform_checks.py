# SPDX-License-Identifier: MIT
"""An unsupported platform stops the configure step with a message that
names what is missing. Each case configures this source tree with g++ or
clang++ made to look like an unsupported compiler or target: a predefined
macro taken away or given another value, which is what the checks read.
The configure runs with no standard input and is bounded in time."""

import concurrent.futures
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("APND_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
CMAKE = os.environ.get("APND_CMAKE", "cmake")
TIMEOUT = 120
QUIET = "-Wno-builtin-macro-redefined"

# (why, compiler, CMAKE_CXX_FLAGS, what the message must say)
CASES = [
    ("g++ 11", "g++", f"-U__GNUC__ -D__GNUC__=11 {QUIET}",
     "C++ compiler too old: GNU 11."),
    ("clang++ 13", "clang++", f"-U__clang_major__ -D__clang_major__=13 {QUIET}",
     "C++ compiler too old: Clang 13."),
    ("neither x86-64 nor aarch64", "g++", f"-U__x86_64__ -U__aarch64__ {QUIET}",
     "the processor is neither x86-64 nor aarch64"),
    ("not Linux", "g++", f"-U__linux__ {QUIET}",
     "the operating system is not Linux"),
    ("32-bit", "g++", f"-U__LP64__ {QUIET}",
     "not a 64-bit little-endian target"),
    ("no unsigned __int128", "g++", "-D__int128=__int128_missing",
     "the compiler has no unsigned __int128"),
]


TOOLCHAIN = os.path.join(SOURCE, "cmake", "aarch64-linux-gnu.cmake")
# Supported: the same invocation with nothing made up goes through, so that
# the failures above come from the made-up macros alone; and the checks read
# what the compiler targets, not this machine, so the cross compiler for
# aarch64 passes them.
SUPPORTED = [
    ("g++", "g++", "", ()),
    ("clang++", "clang++", "", ()),
    ("aarch64 cross build", "aarch64-linux-gnu-g++", "", (f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}",)),
]


def configure(build_root, compiler, flags, extra=()):
    build = tempfile.mkdtemp(prefix="configure-", dir=build_root)
    return subprocess.run(
        [CMAKE, "-S", SOURCE, "-B", build, "-G", "Ninja",
         f"-DCMAKE_CXX_COMPILER={compiler}", f"-DCMAKE_CXX_FLAGS={flags}",
         "-DAPND_BUILD_TESTS=OFF", "-DAPND_BUILD_EXAMPLES=OFF", *extra],
        stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT, check=False)


class PlatformChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Every configure at once, each in a tree of its own: they are
        # independent, and one after another they are the longest test of
        # the quick loop.
        root = tempfile.mkdtemp(prefix="apnd-configure-")
        cls.addClassCleanup(shutil.rmtree, root, ignore_errors=True)
        runs = [(compiler, flags, ()) for _, compiler, flags, _ in CASES]
        runs += [(compiler, flags, extra) for _, compiler, flags, extra in SUPPORTED]
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(runs)) as pool:
            procs = list(pool.map(lambda run: configure(root, *run), runs))
        cls.unsupported = procs[:len(CASES)]
        cls.supported = procs[len(CASES):]

    def test_unsupported_platforms_stop_at_configure(self):
        for (why, _, _, message), proc in zip(CASES, self.unsupported):
            with self.subTest(why):
                err = proc.stderr.decode(errors="replace")
                self.assertNotEqual(proc.returncode, 0, err)
                # CMake wraps its messages: compare with the line breaks gone.
                self.assertIn(message, " ".join(err.split()))
                self.assertIn("Supported: Linux on x86-64 or aarch64", " ".join(err.split()))

    def test_supported_compilers_configure(self):
        for (why, _, _, _), proc in zip(SUPPORTED, self.supported):
            with self.subTest(why):
                self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()
