# SPDX-License-Identifier: MIT
"""The library as another project's subproject: the parent project of
parent/ configured and built in fresh trees with an empty build type, once
without the library (the baseline) and once for each way of taking it in
from this source tree (APND_SOURCE), add_subdirectory and FetchContent from
the local path. Taken in, the library must leave the parent as it was: its
cache (the build type still empty, every entry it has without the library
unchanged, and new ones only the library's own, namespaced), the variables
and policies of its scope, and the compile and link commands of its own
program. Only the library's archives are built (no apnd, no tests, no
examples), and the parent's programs linked with subprog::subprog and with
subprog::core run and write what each link choice gives: the standard
stream path of subprog::subprog, which comes in by its link options only,
and C++20 from the targets' compile feature.

Run by ctest (tests/subproject/CMakeLists.txt names the compiler,
APND_CXX). Every configure, build and run is bounded in time.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = Path(os.environ.get("APND_SOURCE", HERE.parents[1]))
PARENT = HERE / "parent"
CMAKE = os.environ.get("APND_CMAKE", "cmake")
CXX = os.environ.get("APND_CXX", "c++")
JOBS = os.environ.get("APND_SUBPROJECT_JOBS", "4")
CONFIGURE_TIMEOUT = 300
BUILD_TIMEOUT = 900
RUN_TIMEOUT = 60

# The ways of taking the library in (the parent's PARENT_SUBPROG); "none" is
# the baseline.
WAYS = ["add_subdirectory", "fetchcontent"]

# What the library may add to the parent's cache and scope. Its own
# entries, under its names: the options and checks (APND_*), what its
# project() records (apnd_*), and what FetchContent records for the name the
# parent declared it under (subprog). Besides those only what CMake's own
# FindThreads caches, the same for any project that finds the threads
# library; and CMake's count of the build's directories.
OWN = re.compile(r"^(?:APND_|apnd_|subprog_|FETCHCONTENT_\w+_SUBPROG$)")
CMAKE_MODULES = re.compile(
    r"^(?:CMAKE_HAVE_(?:LIBC_)?PTHREADS?(?:_CREATE|_H)?|CMAKE_USE_\w*PTHREADS\w*|THREADS_\w+"
    r"|FIND_PACKAGE_MESSAGE_DETAILS_Threads|CMAKE_NUMBER_OF_MAKEFILES)$")
# In the scope only: the variables FetchContent_MakeAvailable (called by
# the parent) leaves behind it.
FETCHCONTENT_CALL = re.compile(r"^__cmake_")
# The parent's own entry that tells it which way to take the library in.
WAY_ENTRY = "PARENT_SUBPROG"

# What the parent's programs write: subprog::subprog's std::cout in DOS
# text mode, subprog::core's as the program's own.
LINE_ENDS = {"streams": b"\r\n", "core": b"\n"}


def run(args, timeout, **kwargs):
    return subprocess.run([str(a) for a in args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout, check=False, **kwargs)


def clean_env():
    """This environment without what would give a configure a build type,
    a generator or flags of its own."""
    return {k: v for k, v in os.environ.items()
            if not k.startswith("CMAKE_") and k not in ("CXXFLAGS", "CPPFLAGS", "LDFLAGS")}


def read_cache(build):
    """NAME -> TYPE=VALUE of a CMakeCache.txt, the build tree's path
    written as <build>."""
    entries = {}
    for line in (build / "CMakeCache.txt").read_text(errors="replace").splitlines():
        match = re.match(r"^([^#/][^:]*):([A-Z]+)=(.*)$", line)
        if match:
            name, kind, value = match.groups()
            entries[name] = kind + "=" + value.replace(str(build), "<build>")
    return entries


def read_scope(build, name):
    """NAME -> VALUE of a snapshot the parent wrote (parent/scope_snapshot.cmake)."""
    items = {}
    for line in (build / name).read_text().splitlines():
        key, _, value = line.partition("=")
        items[key] = value.replace(str(build), "<build>")
    return items


def differing(before, after):
    """The names whose value differs between two dicts, or that only one has."""
    return sorted(k for k in before.keys() | after.keys() if before.get(k) != after.get(k))


class Subproject(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="apnd-subproject-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.builds = {}
        for way in ["none", *WAYS]:
            build = cls.tmp / way
            for step in ([CMAKE, "-S", PARENT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=",
                          f"-DCMAKE_CXX_COMPILER={CXX}", f"-D{WAY_ENTRY}={way}",
                          f"-DPARENT_SUBPROG_SOURCE={SOURCE}"],
                         [CMAKE, "--build", build, "-j", JOBS]):
                timeout = CONFIGURE_TIMEOUT if "-S" in step else BUILD_TIMEOUT
                proc = run(step, timeout, env=clean_env())
                if proc.returncode != 0:
                    raise AssertionError("%s (%s) failed:\n%s%s" % (
                        " ".join(map(str, step)), way, proc.stdout.decode(errors="replace"),
                        proc.stderr.decode(errors="replace")))
            cls.builds[way] = build

    def ninja_commands(self, way, target):
        """The commands that build `target` in the parent's tree of `way`,
        the tree's path written as <build>."""
        build = self.builds[way]
        ninja = read_cache(build)["CMAKE_MAKE_PROGRAM"].partition("=")[2]
        proc = run([ninja, "-C", build, "-t", "commands", target], RUN_TIMEOUT)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout.decode().replace(str(build), "<build>").splitlines()

    def program_output(self, way, name):
        proc = run([self.builds[way] / name], RUN_TIMEOUT)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""), name)
        return proc.stdout

    def test_build_type_stays_empty(self):
        for way in WAYS:
            with self.subTest(way=way):
                self.assertEqual(read_cache(self.builds[way])["CMAKE_BUILD_TYPE"], "STRING=")

    def test_parent_cache_as_without_the_library(self):
        baseline = read_cache(self.builds["none"])
        for way in WAYS:
            with self.subTest(way=way):
                cache = read_cache(self.builds[way])
                self.assertEqual(cache[WAY_ENTRY], "STRING=" + way)
                changed = [n for n in baseline if n != WAY_ENTRY and cache.get(n) != baseline[n]
                           and not CMAKE_MODULES.match(n)]
                self.assertEqual(changed, [], "the parent's entries changed")
                added = [n for n in cache.keys() - baseline.keys()
                         if not OWN.match(n) and not CMAKE_MODULES.match(n)]
                self.assertEqual(sorted(added), [], "entries not the library's own")
                self.assertTrue([n for n in cache if n.startswith("APND_")],
                                "the library's own options are in the cache")

    def test_parent_scope_as_before_the_library(self):
        # The variables and policies of the parent's scope, just before and
        # just after the library was taken in.
        for way in WAYS:
            with self.subTest(way=way):
                build = self.builds[way]
                before = read_scope(build, "scope-before.txt")
                after = read_scope(build, "scope-after.txt")
                self.assertTrue([k for k in before if k.startswith("policy CMP0")])
                leaked = [k for k in differing(before, after)
                          if not any(p.match(k.partition(" ")[2])
                                     for p in (OWN, CMAKE_MODULES, FETCHCONTENT_CALL))]
                self.assertEqual(leaked, [])

    def test_parent_program_built_as_without_the_library(self):
        # No global flag, definition, include folder or standard on the
        # parent's own program: the same compile and link commands, and the
        # same standard when it runs (the compiler's default).
        baseline = self.ninja_commands("none", "plain")
        self.assertTrue(any("plain.cpp" in c for c in baseline), baseline)
        standard = self.program_output("none", "plain")
        self.assertRegex(standard, rb"^standard \d+\n$")
        for way in WAYS:
            with self.subTest(way=way):
                self.assertEqual(self.ninja_commands(way, "plain"), baseline)
                self.assertEqual(self.program_output(way, "plain"), standard)

    def test_only_the_library_is_built(self):
        # The executables of the parent's tree are its own programs; the
        # library's two archives are there.
        for way in ["none", *WAYS]:
            with self.subTest(way=way):
                executables, archives = set(), set()
                for folder, subfolders, files in os.walk(self.builds[way]):
                    subfolders[:] = [d for d in subfolders if d != "CMakeFiles"]
                    for name in files:
                        path = Path(folder) / name
                        if name.endswith(".a"):
                            archives.add(name)
                        elif (path.is_file() and os.access(path, os.X_OK)
                              and path.read_bytes()[:4] == b"\x7fELF"):
                            executables.add(name)
                self.assertNotIn("apnd", executables)
                if way == "none":
                    self.assertEqual((executables, archives), ({"plain"}, set()))
                else:
                    self.assertEqual(executables, {"plain", "streams", "core"})
                    self.assertEqual(archives, {"libsubprog.a", "libsubprog-core.a"})

    def test_programs_of_the_two_link_choices_run(self):
        for way in WAYS:
            for name, end in LINE_ENDS.items():
                with self.subTest(way=way, program=name):
                    out = self.program_output(way, name)
                    match = re.fullmatch(rb"sign -1" + end + rb"standard (\d+)" + end, out)
                    self.assertTrue(match, out)
                    self.assertGreaterEqual(int(match.group(1)), 202002)

    def test_subprog_target_carries_its_link_options(self):
        # subprog::subprog names the standard stream unit for the linker
        # (-u) and wraps the calls that start a child program; subprog::core
        # has neither, as the installed package's targets.
        for way in WAYS:
            for name, has in (("streams", True), ("core", False)):
                with self.subTest(way=way, program=name):
                    commands = self.ninja_commands(way, name)
                    link = [c for c in commands if f" -o {name} " in c + " "]
                    self.assertEqual(len(link), 1, commands)
                    args = linker_args(link[0])
                    for option in (["-u", "subprog_standard_streams"], ["--wrap=system"],
                                   ["--wrap=execve"], ["--wrap=posix_spawn"]):
                        found = any(args[i:i + len(option)] == option for i in range(len(args)))
                        self.assertEqual(found, has, (option, link[0]))


def linker_args(command):
    """What a compiler's command line passes on to the linker, as g++ writes
    it (-Wl,A,B) and as clang++ does (-Xlinker A -Xlinker B)."""
    words = shlex.split(command)
    args = []
    for i, word in enumerate(words):
        if word.startswith("-Wl,"):
            args += word.split(",")[1:]
        elif word == "-Xlinker" and i + 1 < len(words):
            args.append(words[i + 1])
    return args

if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)
