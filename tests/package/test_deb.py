# SPDX-License-Identifier: MIT
"""The Debian package that `make package` makes (APND_DEB names it): its
control fields and dependencies, the files in Debian's places with their
owners and modes (dpkg-deb), lintian's verdict, and the command and the
library taken out of it: the command runs and appends, the man page is the
source's, the archives are stripped and still link a program, through the
CMake package and through pkg-config, that runs.

Run by scripts/package.sh check (the `package` stage of make test), after it
made the package; APND_PACKAGE_BUILD is the tree it was made in. Every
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

from runs import converted  # noqa: E402
from test_install import CONSUMER_OUTPUT, HEADING, SIGN_ONLY_OUTPUT  # noqa: E402

DEB = Path(os.environ.get("APND_DEB", ""))
PACKAGE_BUILD = Path(os.environ.get("APND_PACKAGE_BUILD", SOURCE / "build-package"))
TIMEOUT = 180

# What the library installs: its archives and pkg-config files.
ARCHIVES = ["libsubprog-core.a", "libsubprog.a"]
PC_FILES = ["subprog", "subprog-core"]


def run(args, **kwargs):
    kwargs.setdefault("capture_output", True)
    return subprocess.run([str(a) for a in args], stdin=subprocess.DEVNULL, timeout=TIMEOUT,
                          check=False, **kwargs)


def check_run(test, args, **kwargs):
    proc = run(args, **kwargs)
    test.assertEqual(proc.returncode, 0, "%s failed:\n%s%s" % (
        shlex.join(map(str, args)), proc.stdout.decode(errors="replace"),
        proc.stderr.decode(errors="replace")))
    return proc


def cache_value(name):
    text = (PACKAGE_BUILD / "CMakeCache.txt").read_text(errors="replace")
    match = re.search(rf"^{re.escape(name)}:[A-Z]+=(.*)$", text, re.M)
    return match.group(1) if match else ""


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not DEB.is_file():
            raise AssertionError("no package: set APND_DEB (scripts/package.sh check does)")
        cls.tmp = Path(tempfile.mkdtemp(prefix="apnd-deb-"))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.root = cls.tmp / "root"
        proc = run(["dpkg-deb", "-x", DEB, cls.root])
        if proc.returncode != 0:
            raise AssertionError("dpkg-deb -x failed: " + proc.stderr.decode(errors="replace"))
        cls.multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.decode().strip()
        cls.libdir = cls.root / "usr" / "lib" / cls.multiarch
        cls.version = cache_value("CMAKE_PROJECT_VERSION")
        cls.fields = {}
        for name in ("Package", "Version", "Architecture", "Maintainer", "Section",
                     "Priority", "Depends", "Description"):
            cls.fields[name] = run(["dpkg-deb", "-f", DEB, name]).stdout.decode().strip()
        # "-rwxr-xr-x root/root 2105752 2026-12-25 14:15 ./usr/bin/apnd"
        listing = run(["dpkg-deb", "-c", DEB]).stdout.decode().splitlines()
        cls.entries = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            cls.entries[path.removeprefix("./").rstrip("/")] = (mode, owner)

    # -- control fields ----------------------------------------------------

    def test_control_fields(self):
        self.assertEqual(self.fields["Package"], "apnd")
        self.assertEqual(self.fields["Version"], self.version)
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        self.assertEqual(self.fields["Architecture"], arch)
        self.assertRegex(self.fields["Maintainer"], r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        self.assertEqual((self.fields["Section"], self.fields["Priority"]), ("utils", "optional"))
        summary, _, long_text = self.fields["Description"].partition("\n")
        self.assertTrue(summary and long_text.strip())
        self.assertEqual(DEB.name, "apnd_%s_%s.deb" % (self.version, arch))

    def test_depends_names_every_shared_library_of_the_command(self):
        # The command's NEEDED entries (none when it carries its runtime
        # inside) are each owned by a package that Depends names, and
        # nothing else is depended on.
        dynamic = run(["readelf", "-d", self.root / "usr/bin/apnd"]).stdout.decode()
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
        depends = {d.split()[0] for d in re.split(r",\s*", self.fields["Depends"]) if d}
        owners = set()
        for lib in needed:
            found = run(["dpkg", "-S", "*/" + lib]).stdout.decode()
            owned_by = {line.split(":")[0] for line in found.splitlines()}
            with self.subTest(library=lib):
                self.assertTrue(depends & owned_by,
                                "no dependency owns %s: %s" % (lib, self.fields["Depends"]))
            owners |= owned_by
        self.assertLessEqual(depends, owners)

    # -- files ---------------------------------------------------------------

    def test_files_in_their_debian_places(self):
        libdir = "usr/lib/" + self.multiarch
        expected = ["usr/bin/apnd", "usr/share/man/man1/apnd.1.gz",
                    "usr/share/doc/apnd/copyright", "usr/share/doc/apnd/changelog.gz",
                    libdir + "/cmake/subprog/subprogConfig.cmake",
                    libdir + "/cmake/subprog/subprogConfigVersion.cmake",
                    libdir + "/cmake/subprog/subprogTargets.cmake"]
        expected += [libdir + "/" + a for a in ARCHIVES]
        expected += [libdir + "/pkgconfig/%s.pc" % pc for pc in PC_FILES]
        headers = sorted(p.name for p in (SOURCE / "include" / "subprog").glob("*.hpp"))
        self.assertTrue(headers)
        expected += ["usr/include/subprog/" + h for h in headers]
        for path in expected:
            with self.subTest(path=path):
                self.assertIn(path, self.entries)
                self.assertTrue(self.entries[path][0].startswith("-"), "not a plain file")
        installed = sorted(p.name for p in (self.root / "usr/include/subprog").iterdir())
        self.assertEqual(installed, headers)

    def test_owners_and_modes(self):
        # Everything belongs to root and lies under /usr; the command alone
        # is executable, and nothing is writable by group or others.
        for path, (mode, owner) in self.entries.items():
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                self.assertTrue(path in ("", "usr") or path.startswith("usr/"), path)
                self.assertNotIn(mode[5], "w")
                self.assertNotIn(mode[8], "w")
                if mode.startswith("-"):
                    self.assertEqual(mode, "-rwxr-xr-x" if path == "usr/bin/apnd" else "-rw-r--r--")

    def test_man_page_is_the_source_compressed(self):
        page = self.root / "usr/share/man/man1/apnd.1.gz"
        self.assertEqual(gzip.decompress(page.read_bytes()), (SOURCE / "doc" / "apnd.1").read_bytes())
        # No name or time stamp in the gzip header (gzip -n): the same page
        # gives the same bytes.
        header = page.read_bytes()[:10]
        self.assertEqual((header[3] & 0x08, header[4:8]), (0, b"\0\0\0\0"))

    def test_copyright_and_changelog(self):
        text = (self.root / "usr/share/doc/apnd/copyright").read_text()
        self.assertTrue(text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(text, r"(?m)^Copyright: \S")
        self.assertRegex(text, r"(?m)^License: \S")
        changelog = gzip.decompress((self.root / "usr/share/doc/apnd/changelog.gz").read_bytes())
        self.assertTrue(changelog.startswith(b"apnd (%s) " % self.version.encode()))

    # -- lintian -------------------------------------------------------------

    def test_lintian_finds_no_error_or_warning(self):
        # Nor an override that no longer meets its tag (the static command's
        # tag depends on how it was linked).
        proc = run(["lintian", "--fail-on", "error,warning", "--pedantic", "--info", DEB])
        out = proc.stdout.decode(errors="replace")
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode(errors="replace"))
        self.assertEqual(re.findall(r"(?m)^[EW]: .*$", out), [])
        self.assertEqual(re.findall(r"(?m)^.*(?:unused|mismatched)-override.*$", out), [])

    # -- what it holds, at work ---------------------------------------------

    def test_command_is_stripped(self):
        sections = run(["readelf", "-S", "-W", self.root / "usr/bin/apnd"]).stdout.decode()
        self.assertIn(".text", sections)
        self.assertEqual(re.findall(r"\.(?:symtab|debug_\w+|comment)\b", sections), [])

    def test_archives_carry_no_debug_information(self):
        for archive in ARCHIVES:
            with self.subTest(archive=archive):
                sections = run(["readelf", "-S", "-W", self.libdir / archive]).stdout.decode()
                self.assertIn(".text", sections)
                self.assertEqual(re.findall(r"\.debug_\w+", sections), [])

    def test_command_runs_and_appends(self):
        apnd = self.root / "usr/bin/apnd"
        proc = run([apnd], start_new_session=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(proc.stdout.startswith(HEADING + b"\r\n"), proc.stdout[:80])
        source = self.tmp / "day.txt"
        source.write_bytes(b"one\ntwo\r\n\x1aafter")
        dest = self.tmp / "week.txt"
        dest.write_bytes(b"old\r\n")
        proc = run([apnd, source, dest], start_new_session=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(dest.read_bytes(), b"old\r\n" + converted(source.read_bytes()))

    def test_library_links_through_cmake_and_pkg_config(self):
        prefix = self.root / "usr"
        consumer = SOURCE / "tests" / "install"
        build = self.tmp / "consumer"
        check_run(self, ["cmake", "-S", consumer, "-B", build, "-G", "Ninja",
                         f"-DCMAKE_PREFIX_PATH={prefix}"])
        check_run(self, ["cmake", "--build", build])
        env = dict(os.environ, PKG_CONFIG_PATH=str(self.libdir / "pkgconfig"))
        flags = check_run(self, ["pkg-config", "--cflags", "--libs", "subprog"], env=env)
        for name, output in (("consumer", CONSUMER_OUTPUT), ("sign_only", SIGN_ONLY_OUTPUT)):
            exe = self.tmp / (name + "-pc")
            check_run(self, ["c++", "-std=c++20", consumer / (name + ".cpp"), "-o", exe,
                             *shlex.split(flags.stdout.decode())])
            for program in (build / name, exe):
                with self.subTest(program=program.name):
                    proc = check_run(self, [program])
                    self.assertEqual((proc.stdout, proc.stderr), (output, b""))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    print("package: %d passed, %d failed" % (result.testsRun - failed - len(result.skipped), failed))
    sys.exit(1 if failed or not result.testsRun else 0)
