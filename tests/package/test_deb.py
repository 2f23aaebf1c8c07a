# SPDX-License-Identifier: MIT
"""The two Debian packages that `make package` makes: apnd, the command
(APND_DEB names it), and libsubprog-dev, the library's development files
(SUBPROG_DEB). Their control fields and dependencies, the files of each in
Debian's places with their owners and modes (dpkg-deb), no file in both,
lintian --pedantic on each, and what they hold at work: taken out of the
packages, the command runs and appends, the man pages are the source's, the
archives are stripped and still link a program, through the CMake package
and through pkg-config, that runs; then both installed with apt-get, a
program built against the installed library both ways and run, the
installed command run, the installed examples built with their Makefile
by gcc and g++ and by clang and clang++ and run on a pseudo-terminal, and
both purged again (also when a check failed).
The install needs root, or sudo without a password; without either it is
left out, and says so.

Run by scripts/package.sh check (the `package` stage of make test), after it
made the packages; APND_PACKAGE_BUILD is the tree they were made in. Every
command here is bounded in time and runs with no standard input. The
programs started here inherit Python's dispositions (SIGPIPE and SIGXFSZ
ignored); none of the checks depends on them.
"""

import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))

import ptyterm  # noqa: E402
import test_examples  # noqa: E402
from runs import converted  # noqa: E402
from test_c_api import (  # noqa: E402
    COMMANDS_ERRORS, COMMANDS_OUTPUT, FILES_AFTER, FILES_BEFORE, FILES_OUTPUT, NUMBERS_OUTPUT,
    WARNINGS, dos_text)
from test_install import (  # noqa: E402
    CONSUMER_OUTPUT, HEADING, NEWER_STANDARD_OUTPUT, SIGN_ONLY_OUTPUT,
    check_flags_name_no_standard, check_stops_below_cxx20, cxx23_option)

COMMAND = "apnd"
DEV = "libsubprog-dev"
# The source package both are made from: the Source field of the one not
# named after it, and the package name of both changelogs.
SOURCE_PACKAGE = "apnd"
DEBS = {COMMAND: Path(os.environ.get("APND_DEB", "")),
        DEV: Path(os.environ.get("SUBPROG_DEB", ""))}
PACKAGE_BUILD = Path(os.environ.get("APND_PACKAGE_BUILD", SOURCE / "build-package"))
TIMEOUT = 180
# apt-get and dpkg: the install waits for the package database's lock for
# at most this long, should another install hold it.
APT_TIMEOUT = 600
APT_LOCK_WAIT = 300

# What the library installs: its archives and pkg-config files.
ARCHIVES = ["libsubprog-core.a", "libsubprog.a"]
PC_FILES = ["subprog", "subprog-core"]
CONSUMER = SOURCE / "tests" / "install"
C_PROGRAM = SOURCE / "tests" / "c_api"
# The examples, in the -dev package's doc folder: every program's source,
# its README and the Makefile that builds them.
EXAMPLES = SOURCE / "examples"
EXAMPLE_FILES = sorted([p.name for p in EXAMPLES.iterdir() if p.suffix in (".c", ".cpp")]
                       + ["Makefile", "README.md"])
EXAMPLES_DIR = "usr/share/doc/%s/examples" % DEV
# The compilers each example is built with, a C and a C++ one a pair.
EXAMPLE_COMPILERS = [("gcc", "g++"), ("clang", "clang++")]
# How each built example is run on a pseudo-terminal, driven with keys,
# and its screens checked (tests/e2e/test_examples.py).
EXAMPLE_RUNS = {
    "menu": test_examples.check_menu,
    "mover": test_examples.check_mover,
    "popup": test_examples.check_popup,
    "cp437": test_examples.check_cp437,
    "utf8": lambda test, exe: test_examples.check_utf8(test, exe, *test_examples.UTF8_NAMES[0]),
}

# Each package's control fields, as Debian's own such packages have them
# (dpkg-deb -f gives "no" for a Multi-Arch field the package leaves out).
FIELDS = {
    COMMAND: {"Section": "utils", "Priority": "optional", "Source": "", "Multi-Arch": "no"},
    DEV: {"Section": "libdevel", "Priority": "optional", "Source": SOURCE_PACKAGE,
          "Multi-Arch": "same"},
}
# What the -dev package's description says the library is.
DEV_DESCRIBES = ["C++20", "static", "DOS-style text console", "key-wait prompts",
                 "DOS text-mode file streams", "pseudo-random generators", "angle printer",
                 "numeric routines", "development files"]
# The man section of each package's pages.
MAN_SECTIONS = {"1": COMMAND, "3": DEV}


def run(args, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("timeout", TIMEOUT)
    return subprocess.run([str(a) for a in args], stdin=subprocess.DEVNULL, check=False,
                          **kwargs)


def check_run(test, args, **kwargs):
    proc = run(args, **kwargs)
    test.assertEqual(proc.returncode, 0, "%s failed:\n%s%s" % (
        shlex.join(map(str, args)), proc.stdout.decode(errors="replace"),
        proc.stderr.decode(errors="replace")))
    return proc


def cache_value(path, name):
    text = Path(path).read_text(errors="replace")
    match = re.search(rf"^{re.escape(name)}:[A-Z]+=(.*)$", text, re.M)
    return match.group(1) if match else ""


def libstdcxx_dev():
    """The package that holds the libstdc++ that c++ links: the one the
    -dev package must depend on."""
    lib = run(["c++", "-print-file-name=libstdc++.so"]).stdout.decode().strip()
    owner = run(["dpkg-query", "--search", lib]).stdout.decode()
    return owner.split(":")[0]


def without_pkg_config_path():
    return {k: v for k, v in os.environ.items() if not k.startswith("PKG_CONFIG")}


class Packages(ptyterm.TermTestCase):
    """The two packages, as files, and taken out into one tree."""

    @classmethod
    def setUpClass(cls):
        for name, deb in DEBS.items():
            if not deb.is_file():
                raise AssertionError("no %s package: set APND_DEB and SUBPROG_DEB "
                                     "(scripts/package.sh check does)" % name)
        cls.tmp = Path(tempfile.mkdtemp(prefix="apnd-deb-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.root = cls.tmp / "root"
        for deb in DEBS.values():
            proc = run(["dpkg-deb", "-x", deb, cls.root])
            if proc.returncode != 0:
                raise AssertionError("dpkg-deb -x failed: " + proc.stderr.decode(errors="replace"))
        cls.multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.decode().strip()
        cls.libdir = "usr/lib/" + cls.multiarch
        cls.version = cache_value(PACKAGE_BUILD / "CMakeCache.txt", "CMAKE_PROJECT_VERSION")
        cls.fields = {}
        cls.entries = {}
        for package, deb in DEBS.items():
            cls.fields[package] = {}
            for name in ("Package", "Version", "Architecture", "Maintainer", "Section",
                         "Priority", "Depends", "Source", "Multi-Arch", "Description"):
                field = run(["dpkg-deb", "-f", deb, name]).stdout.decode()
                cls.fields[package][name] = field.strip()
            # "-rwxr-xr-x root/root 2105752 2026-12-25 14:15 ./usr/bin/apnd"
            cls.entries[package] = {}
            for line in run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines():
                mode, owner, _size, _date, _time, path = line.split(None, 5)
                path = path.removeprefix("./").rstrip("/")
                if path:
                    cls.entries[package][path] = (mode, owner)

    def files(self, package):
        return {path for path, (mode, _owner) in self.entries[package].items()
                if not mode.startswith("d")}

    def pkg_config_env(self):
        """The environment in which pkg-config finds the .pc files taken out
        of the package."""
        return dict(os.environ, PKG_CONFIG_PATH=str(self.root / self.libdir / "pkgconfig"))

    def taken_out_flags(self, module):
        """pkg-config's --cflags and --libs of `module` taken out of the
        package, told where /usr now lies."""
        return check_run(self, ["pkg-config", f"--define-variable=prefix={self.root / 'usr'}",
                                "--cflags", "--libs", module],
                         env=self.pkg_config_env()).stdout.decode()

    # -- control fields ----------------------------------------------------

    def test_control_fields(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        for package, expected in FIELDS.items():
            with self.subTest(package=package):
                fields = self.fields[package]
                self.assertEqual(fields["Package"], package)
                self.assertEqual(fields["Version"], self.version)
                self.assertEqual(fields["Architecture"], arch)
                self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
                self.assertEqual({k: fields[k] for k in expected}, expected)
                self.assertEqual(DEBS[package].name, "%s_%s_%s.deb" % (package, self.version, arch))

    def test_descriptions_in_debian_style(self):
        # A synopsis (no leading article or package name, no full stop, at
        # most 80 columns) and an extended description of lines within 80.
        for package in DEBS:
            with self.subTest(package=package):
                synopsis, _, long_text = self.fields[package]["Description"].partition("\n")
                self.assertTrue(synopsis and long_text.strip())
                self.assertLessEqual(len(synopsis), 80)
                self.assertFalse(synopsis.endswith("."), synopsis)
                self.assertNotRegex(synopsis, r"(?i)^(a|an|the|%s)\b" % re.escape(package))
                for line in long_text.splitlines():
                    self.assertLessEqual(len(line), 80, line)
        text = " ".join(self.fields[DEV]["Description"].split())
        for words in DEV_DESCRIBES:
            with self.subTest(package=DEV, says=words):
                self.assertIn(words, text)

    def test_command_depends_names_every_shared_library_it_needs(self):
        # The command's NEEDED entries (none when it carries its runtime
        # inside) are each owned by a package that Depends names, and
        # nothing else is depended on.
        dynamic = run(["readelf", "-d", self.root / "usr/bin/apnd"]).stdout.decode()
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
        depends_field = self.fields[COMMAND]["Depends"]
        depends = {d.split()[0] for d in re.split(r",\s*", depends_field) if d}
        owners = set()
        for lib in needed:
            found = run(["dpkg", "-S", "*/" + lib]).stdout.decode()
            owned_by = {line.split(":")[0] for line in found.splitlines()}
            with self.subTest(library=lib):
                self.assertTrue(depends & owned_by,
                                "no dependency owns %s: %s" % (lib, depends_field))
            owners |= owned_by
        self.assertLessEqual(depends, owners)

    def test_dev_depends_on_what_a_program_built_against_it_needs(self):
        # The C library's development files and those of the C++ standard
        # library the archives were built against, as Debian's static
        # -dev packages name them; no runtime package (there is none).
        groups = [[alt.strip() for alt in group.split("|")]
                  for group in self.fields[DEV]["Depends"].split(",")]
        self.assertEqual(groups, [["libc6-dev", "libc-dev"], [libstdcxx_dev()]])

    # -- files ---------------------------------------------------------------

    def test_files_in_their_packages(self):
        headers = sorted(p.name for p in (SOURCE / "include" / "subprog").glob("*.h*"))
        self.assertIn("requires_cxx20.hpp", headers)
        self.assertIn("subprog.h", headers)
        cmake_dir = self.libdir + "/cmake/subprog/"
        expected = {
            COMMAND: ["usr/bin/apnd", "usr/share/doc/apnd/copyright",
                      "usr/share/doc/apnd/changelog.gz"],
            DEV: [cmake_dir + "subprogConfig.cmake", cmake_dir + "subprogConfigVersion.cmake",
                  cmake_dir + "subprogTargets.cmake", "usr/share/doc/%s/copyright" % DEV,
                  "usr/share/doc/%s/changelog.gz" % DEV]
                 + [self.libdir + "/" + a for a in ARCHIVES]
                 + [self.libdir + "/pkgconfig/%s.pc" % pc for pc in PC_FILES]
                 + ["usr/include/subprog/" + h for h in headers]
                 + [EXAMPLES_DIR + "/" + name for name in EXAMPLE_FILES],
        }
        for package, paths in expected.items():
            for path in paths:
                with self.subTest(package=package, path=path):
                    self.assertIn(path, self.files(package))
        installed = sorted(p.name for p in (self.root / "usr/include/subprog").iterdir())
        self.assertEqual(installed, headers)
        examples = self.root / EXAMPLES_DIR
        self.assertEqual(sorted(p.name for p in examples.iterdir()), EXAMPLE_FILES)
        for name in EXAMPLE_FILES:
            with self.subTest(example=name):
                self.assertEqual((examples / name).read_bytes(), (EXAMPLES / name).read_bytes())

    def test_each_file_in_one_package_and_the_right_one(self):
        command, dev = self.files(COMMAND), self.files(DEV)
        self.assertEqual(command & dev, set())
        # The command's package: no header, archive, CMake package or .pc
        # file; the library's: no command.
        self.assertEqual([p for p in command if re.search(
            r"^usr/include/|\.a$|\.pc$|/cmake/|\.hpp$", p)], [])
        self.assertEqual([p for p in dev if re.search(r"^usr/s?bin/", p)], [])
        self.assertEqual([p for p in dev if self.entries[DEV][p][0][3] == "x"], [])

    def test_owners_and_modes(self):
        # Everything belongs to root and lies under /usr; the command alone
        # is executable, and nothing is writable by group or others.
        for package, entries in self.entries.items():
            for path, (mode, owner) in entries.items():
                with self.subTest(package=package, path=path):
                    self.assertEqual(owner, "root/root")
                    self.assertTrue(path == "usr" or path.startswith("usr/"), path)
                    self.assertNotIn(mode[5], "w")
                    self.assertNotIn(mode[8], "w")
                    if mode.startswith("-"):
                        self.assertEqual(
                            mode, "-rwxr-xr-x" if path == "usr/bin/apnd" else "-rw-r--r--")

    def test_man_pages_in_the_package_of_their_section(self):
        # Every doc/NAME.SECTION, compressed with no name or time stamp in
        # the gzip header (gzip -n: the same page gives the same bytes).
        pages = sorted((SOURCE / "doc").glob("*.[1-9]"))
        self.assertIn("apnd.1", [p.name for p in pages])
        for page in pages:
            section = page.suffix[1:]
            path = "usr/share/man/man%s/%s.gz" % (section, page.name)
            with self.subTest(page=page.name):
                self.assertIn(section, MAN_SECTIONS)
                self.assertIn(path, self.files(MAN_SECTIONS[section]))
                packed = (self.root / path).read_bytes()
                self.assertEqual(gzip.decompress(packed), page.read_bytes())
                self.assertEqual((packed[3] & 0x08, packed[4:8]), (0, b"\0\0\0\0"))

    def test_copyright_and_changelog_in_each(self):
        for package in DEBS:
            with self.subTest(package=package):
                doc = self.root / "usr/share/doc" / package
                text = (doc / "copyright").read_text()
                self.assertTrue(text.startswith(
                    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
                self.assertRegex(text, r"(?m)^Copyright: \S")
                self.assertRegex(text, r"(?m)^License: Expat$")
                changelog = gzip.decompress((doc / "changelog.gz").read_bytes())
                self.assertTrue(changelog.startswith(
                    b"%s (%s) " % (SOURCE_PACKAGE.encode(), self.version.encode())), changelog[:40])

    # -- lintian -------------------------------------------------------------

    def test_lintian_pedantic_finds_nothing(self):
        # No tag at any level, pedantic and experimental ones included, nor
        # an override that no longer meets its tag (the static command's
        # tag depends on how it was linked).
        for package, deb in DEBS.items():
            with self.subTest(package=package):
                proc = run(["lintian", "--pedantic", "--display-experimental", "--info",
                            "--fail-on", "error,warning,info,pedantic,experimental", deb],
                           timeout=600)
                out = proc.stdout.decode(errors="replace")
                self.assertEqual(proc.returncode, 0, out + proc.stderr.decode(errors="replace"))
                self.assertEqual(re.findall(r"(?m)^[EWIPXC]: .*$", out), [])
                self.assertEqual(re.findall(r"(?m)^.*(?:unused|mismatched)-override.*$", out), [])

    def test_every_override_has_its_reason_beside_it(self):
        overrides = self.root / "usr/share/lintian/overrides" / COMMAND
        lines = overrides.read_text().splitlines()
        tags = [i for i, line in enumerate(lines) if line.strip() and not line.startswith("#")]
        self.assertTrue(tags)
        for i in tags:
            with self.subTest(override=lines[i]):
                self.assertTrue(i > 0 and lines[i - 1].startswith("# "), "no reason above it")
        self.assertEqual([p for p in self.files(DEV) if "/lintian/" in p], [])

    # -- what they hold, at work --------------------------------------------

    def test_command_is_stripped(self):
        sections = run(["readelf", "-S", "-W", self.root / "usr/bin/apnd"]).stdout.decode()
        self.assertIn(".text", sections)
        self.assertEqual(re.findall(r"\.(?:symtab|debug_\w+|comment)\b", sections), [])

    def test_archives_carry_no_debug_information(self):
        for archive in ARCHIVES:
            with self.subTest(archive=archive):
                sections = run(["readelf", "-S", "-W",
                                self.root / self.libdir / archive]).stdout.decode()
                self.assertIn(".text", sections)
                self.assertEqual(re.findall(r"\.debug_\w+", sections), [])

    def test_command_runs_and_appends(self):
        check_command_runs_and_appends(self, self.root / "usr/bin/apnd", self.tmp)

    def test_pc_files_give_plain_paths_and_no_standard(self):
        # prefix /usr as it is, no path relative to the file's place: the
        # system's include folder needs no -I, its library folder no -L.
        env = self.pkg_config_env()
        for pc in PC_FILES:
            with self.subTest(module=pc):
                text = (self.root / self.libdir / "pkgconfig" / (pc + ".pc")).read_text()
                self.assertRegex(text, r"(?m)^prefix=/usr$")
                self.assertNotIn("../", text)
                self.assertNotIn("pcfiledir", text)
                cflags = check_run(self, ["pkg-config", "--cflags", pc], env=env).stdout.decode()
                self.assertEqual(cflags.strip(), "")
                libs = check_run(self, ["pkg-config", "--libs", pc], env=env).stdout.decode()
                self.assertNotIn("../", libs)
                self.assertNotRegex(libs, r"(^|\s)-L")

    def test_headers_stop_below_cxx20_with_one_error(self):
        check_stops_below_cxx20(self, ["-I", str(self.root / "usr/include")])

    def test_library_links_through_cmake_and_pkg_config(self):
        # Taken out of the package into a tree of its own: the CMake package
        # finds itself there; pkg-config is told where /usr now lies.
        prefix = self.root / "usr"
        build = self.tmp / "consumer"
        check_run(self, ["cmake", "-S", CONSUMER, "-B", build, "-G", "Ninja",
                         f"-DCMAKE_PREFIX_PATH={prefix}"])
        check_run(self, ["cmake", "--build", build])
        programs = build_with_pkg_config(self, self.taken_out_flags("subprog"), self.tmp)
        programs += [(build / name, output) for name, output in CONSUMER_PROGRAMS]
        for program, output in programs:
            with self.subTest(program=program.name):
                proc = check_run(self, [program])
                self.assertEqual((proc.stdout, proc.stderr), (output, b""))

    def test_examples_build_from_the_package(self):
        # pkg-config told where /usr now lies, through the Makefile's
        # PKG_CONFIG; the popup run on a terminal.
        pkg_config = "pkg-config --define-variable=prefix=%s" % (self.root / "usr")
        check_examples(self, self.root / EXAMPLES_DIR, self.pkg_config_env(),
                       ["PKG_CONFIG=" + pkg_config], self.tmp / "examples", ["popup"])

    def test_c_program_links_through_cmake_and_pkg_config(self):
        check_c_program(self, self.taken_out_flags, [f"-DCMAKE_PREFIX_PATH={self.root / 'usr'}"],
                        self.tmp)


# The programs of tests/install and what each writes.
CONSUMER_PROGRAMS = [("consumer", CONSUMER_OUTPUT), ("sign_only", SIGN_ONLY_OUTPUT),
                     ("newer_standard", NEWER_STANDARD_OUTPUT)]


def build_with_pkg_config(test, flags, out):
    """The programs of tests/install built with `flags` from pkg-config,
    each at its standard (newer_standard at C++23, after which the library's
    flags come and must not set one of their own); their paths and outputs."""
    programs = []
    for name, output in CONSUMER_PROGRAMS:
        standard = cxx23_option("c++") if name == "newer_standard" else "-std=c++20"
        exe = out / (name + "-pc")
        check_run(test, ["c++", standard, CONSUMER / (name + ".cpp"), "-o", exe,
                         *shlex.split(flags)])
        programs.append((exe, output))
    return programs


def check_c_program(test, flags_of, cmake_args, out):
    """tests/c_api/c_api.c, a C program of every function of subprog.h,
    built with cc at C99 and gnu89 with each link choice, `flags_of(module)`
    giving its pkg-config flags, and through its C-only CMake project
    configured with `cmake_args`; each program run in the modes that need
    no terminal, with what they write and the files they leave checked."""
    programs = []
    for module in PC_FILES:
        flags = shlex.split(flags_of(module))
        for standard in ("-std=c99", "-std=gnu89"):
            exe = out / ("c_api-%s-%s" % (module, standard[5:]))
            check_run(test, ["cc", standard, *WARNINGS, C_PROGRAM / "c_api.c", "-o", exe, *flags])
            programs.append((exe, module))
    build = out / "c_api-cmake"
    check_run(test, ["cmake", "-S", C_PROGRAM, "-B", build, "-G", "Ninja", *cmake_args])
    check_run(test, ["cmake", "--build", build])
    for standard in ("90", "99", "11"):
        programs += [(build / ("c_api_c%s_subprog" % standard), "subprog"),
                     (build / ("c_api_c%s_core" % standard), "subprog-core")]
    for exe, module in programs:
        with test.subTest(program=exe.name):
            proc = check_run(test, [exe, "numbers"])
            test.assertEqual((proc.stdout, proc.stderr), (dos_text(NUMBERS_OUTPUT, module), b""))
            work = Path(tempfile.mkdtemp(dir=out, prefix="files-"))
            for name, data in FILES_BEFORE.items():
                (work / name).write_bytes(data)
            proc = check_run(test, [exe, "files", work])
            test.assertEqual(proc.stdout, dos_text(FILES_OUTPUT, module))
            test.assertEqual({p.name: p.read_bytes() for p in work.iterdir()}, FILES_AFTER)
            proc = check_run(test, [exe, "commands"])
            test.assertEqual(proc.stdout, dos_text(COMMANDS_OUTPUT, module))
            test.assertEqual(proc.stderr, COMMANDS_ERRORS.replace(b"PROGRAM", exe.name.encode()))


def check_examples(test, folder, env, make_args, out, runs):
    """The examples of `folder` copied to `out`, once for each pair of
    EXAMPLE_COMPILERS, and built there by their Makefile with `make_args`
    and `env`: each program built, no compiler saying a word; those named
    in `runs` run on a pseudo-terminal (test is a TermTestCase)."""
    for cc, cxx in EXAMPLE_COMPILERS:
        with test.subTest(compilers=cc):
            work = out / cc
            shutil.copytree(folder, work)
            proc = check_run(test, ["make", "-C", work, "CC=" + cc, "CXX=" + cxx, *make_args],
                             env=env)
            test.assertEqual(proc.stderr.decode(errors="replace"), "")
            programs = [p.stem for p in folder.iterdir() if p.suffix in (".c", ".cpp")]
            test.assertIn("cp437", programs)
            for name in programs:
                test.assertTrue(os.access(work / name, os.X_OK), "%s not built" % name)
            for name in runs:
                with test.subTest(compilers=cc, example=name):
                    EXAMPLE_RUNS[name](test, work / name)


def check_command_runs_and_appends(test, apnd, tmp):
    proc = run([apnd], start_new_session=True)
    test.assertEqual(proc.returncode, 0, proc.stderr)
    test.assertTrue(proc.stdout.startswith(HEADING + b"\r\n"), proc.stdout[:80])
    source = tmp / "day.txt"
    source.write_bytes(b"one\ntwo\r\n\x1aafter")
    dest = tmp / "week.txt"
    dest.write_bytes(b"old\r\n")
    proc = run([apnd, source, dest], start_new_session=True)
    test.assertEqual(proc.returncode, 0, proc.stderr)
    test.assertEqual(dest.read_bytes(), b"old\r\n" + converted(source.read_bytes()))


def privileged():
    """The command prefix that runs apt-get as root: none as root, sudo
    where it asks for no password; None when neither."""
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and run(["sudo", "-n", "true"], timeout=30).returncode == 0:
        return ["sudo", "-n"]
    return None


def installed(package):
    proc = run(["dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", package])
    return proc.stdout.decode().strip() if proc.returncode == 0 else ""


class InstalledPackages(ptyterm.TermTestCase):
    """Both packages installed with apt-get, at work, and purged again."""

    @classmethod
    def setUpClass(cls):
        cls.sudo = privileged()
        if cls.sudo is None:
            raise unittest.SkipTest("not root and no sudo without a password: the install of "
                                    "the packages with apt-get is left out")
        cls.tmp = Path(tempfile.mkdtemp(prefix="apnd-deb-installed-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.version = cache_value(PACKAGE_BUILD / "CMakeCache.txt", "CMAKE_PROJECT_VERSION")
        cls.multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.decode().strip()
        # Purged at the end whatever happens here, a failed install included.
        cls.addClassCleanup(cls.purge)
        folder = {deb.parent.resolve() for deb in DEBS.values()}
        if len(folder) != 1:
            raise AssertionError("the packages are not in one folder: %s" % DEBS)
        proc = cls.apt_get("install", *["./" + DEBS[p].name for p in (COMMAND, DEV)],
                           cwd=folder.pop())
        if proc.returncode != 0:
            raise AssertionError("apt-get install failed:\n" + (proc.stdout + proc.stderr).decode(
                errors="replace"))

    @classmethod
    def apt_get(cls, *args, cwd=None):
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        return run([*cls.sudo, "apt-get", "-y", "-o", f"DPkg::Lock::Timeout={APT_LOCK_WAIT}",
                    *args], cwd=cwd, env=env, timeout=APT_TIMEOUT)

    @classmethod
    def purge(cls):
        proc = cls.apt_get("purge", COMMAND, DEV)
        left = {p: installed(p) for p in (COMMAND, DEV) if installed(p)}
        if proc.returncode != 0 or left or Path("/usr/bin/apnd").exists():
            raise AssertionError("apt-get purge left %s:\n%s" % (
                left or "/usr/bin/apnd", (proc.stdout + proc.stderr).decode(errors="replace")))

    def test_both_installed(self):
        for package in (COMMAND, DEV):
            with self.subTest(package=package):
                self.assertEqual(installed(package), "installed " + self.version)
        owner = check_run(self, ["dpkg-query", "--search", "/usr/bin/apnd"]).stdout.decode()
        self.assertEqual(owner.strip(), "apnd: /usr/bin/apnd")

    def test_installed_command_runs_and_appends(self):
        check_command_runs_and_appends(self, Path("/usr/bin/apnd"), self.tmp)

    def test_pkg_config_flags_of_the_installed_library(self):
        # From the system's own pkg-config folders: no -I at all (the
        # library's headers lie in /usr/include), no standard, no path
        # relative to anything.
        env = without_pkg_config_path()
        for pc in PC_FILES:
            with self.subTest(module=pc):
                cflags = check_run(self, ["pkg-config", "--cflags", pc], env=env).stdout.decode()
                check_flags_name_no_standard(self, cflags)
                self.assertEqual(cflags.strip(), "")
                libs = check_run(self, ["pkg-config", "--libs", pc], env=env).stdout.decode()
                self.assertNotIn("../", libs)

    def test_program_built_with_pkg_config_runs(self):
        flags = check_run(self, ["pkg-config", "--cflags", "--libs", "subprog"],
                          env=without_pkg_config_path()).stdout.decode()
        for program, output in build_with_pkg_config(self, flags, self.tmp):
            with self.subTest(program=program.name):
                proc = check_run(self, [program])
                self.assertEqual((proc.stdout, proc.stderr), (output, b""))

    def test_program_built_with_cmake_find_package_runs(self):
        # No prefix given: find_package finds the installed package in its
        # Debian place.
        build = self.tmp / "consumer"
        check_run(self, ["cmake", "-S", CONSUMER, "-B", build, "-G", "Ninja"],
                  env=without_pkg_config_path())
        self.assertEqual(cache_value(build / "CMakeCache.txt", "subprog_DIR"),
                         "/usr/lib/%s/cmake/subprog" % self.multiarch)
        check_run(self, ["cmake", "--build", build])
        baseline = check_run(self, [build / "host_plain", "start"]).stdout
        for name in ("host_streams", "host_core"):
            with self.subTest(program=name):
                self.assertEqual(check_run(self, [build / name, "start"]).stdout, baseline)
        for name, output in CONSUMER_PROGRAMS:
            with self.subTest(program=name):
                proc = check_run(self, [build / name])
                self.assertEqual((proc.stdout, proc.stderr), (output, b""))

    def test_c_program_built_with_pkg_config_and_cmake_runs(self):
        # No prefix, no path: the system's own pkg-config folders and the
        # CMake package in its Debian place.
        env = without_pkg_config_path()
        check_c_program(self, lambda module: check_run(
            self, ["pkg-config", "--cflags", "--libs", module], env=env).stdout.decode(), [],
            self.tmp)

    def test_examples_build_and_run(self):
        # From their Debian place, with the system's own pkg-config folders;
        # each example run on a terminal.
        check_examples(self, Path("/") / EXAMPLES_DIR, without_pkg_config_path(), [],
                       self.tmp / "examples", sorted(EXAMPLE_RUNS))

    def test_headers_stop_below_cxx20_with_one_error(self):
        check_stops_below_cxx20(self, [])


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    # A class skipped whole (the install, without root) stands for none of
    # the tests run; a test skipped itself is one of them.
    skipped_tests = [t for t, _ in result.skipped if isinstance(t, unittest.TestCase)
                     and type(t).__name__ != "_SubTest"]
    for test, reason in result.skipped:
        print("package: skipped: %s: %s" % (test, reason))
    print("package: %d passed, %d failed" % (result.testsRun - failed - len(skipped_tests), failed))
    sys.exit(1 if failed or not result.testsRun else 0)
