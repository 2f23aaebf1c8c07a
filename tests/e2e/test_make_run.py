# SPDX-License-Identifier: MIT
"""`make run`, the first thing the README offers: on a terminal it says that
apnd waits for a key before apnd shows its prompt, each run starts from a
fresh output file (one copy of the sample, however many runs), and the run
ends by saying where the result is and showing its bytes (od -c). Esc ends
it with apnd's status and no output file; with standard input not a
terminal nothing speaks of a key.

The Makefile is run from the source tree on this test's build tree (its
`cmake --build` of apnd has nothing to do), with the output file in a
scratch folder. The programs under the pseudo-terminal get SIGPIPE, SIGINT,
SIGTERM and SIGHUP at their default action (ptyterm); the one run without a
terminal inherits Python's dispositions (SIGPIPE and SIGXFSZ ignored),
which nothing here depends on. A tree built for another processor is left
out: its apnd runs only under the emulator, and make runs it directly.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from runs import converted  # noqa: E402
from texts import HEADING, PROMPT  # noqa: E402

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("APND_BUILD", SOURCE / "build"))
MAKE = shutil.which("make")
SAMPLE = (SOURCE / "samples" / "sample.txt").read_bytes()
# What apnd appends of the sample.
APPENDED = converted(SAMPLE)
# make, a cmake --build with nothing to do, and apnd; a loaded machine is
# slow at the first two.
TIMEOUT = 60
WAIT_NOTE = "apnd waits for a key"


@unittest.skipIf(os.environ.get("APND_EMULATOR"), "apnd of another processor")
@unittest.skipUnless(MAKE, "no make")
class MakeRun(ptyterm.TermTestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="apnd-make-run-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.out = self.tmp / "sample-out.txt"

    def argv(self):
        return [MAKE, "-s", "-C", str(SOURCE), "run", "BUILD=%s" % BUILD, "RUN_OUT=%s" % self.out]

    def run_on_terminal(self, key):
        term = self.spawn(self.argv(), timeout=TIMEOUT)
        term.wait_text(PROMPT)
        note, heading = term.find(WAIT_NOTE), term.find(HEADING.strip())
        self.assertIsNotNone(note, term.dump())
        self.assertLess(note[1], heading[1], "the note comes after apnd's heading\n" + term.dump())
        term.send(key)
        return term, term.wait_exit()

    def test_each_run_starts_afresh_and_shows_the_result(self):
        for run in (1, 2):
            with self.subTest(run=run):
                term, result = self.run_on_terminal(b"x")
                self.assertEqual(result.returncode, 0, term.dump())
                self.assertEqual(self.out.read_bytes(), APPENDED)
                said = "make run: %s holds %d bytes (od -c):" % (self.out, len(APPENDED))
                self.assertIsNotNone(term.find(said), term.dump())
                # od's first line and its closing offset.
                self.assertIsNotNone(term.find("0000000"), term.dump())
                self.assertIsNotNone(term.find("%07o" % len(APPENDED)), term.dump())

    def test_esc_ends_with_apnd_status_and_no_file(self):
        term, result = self.run_on_terminal(ptyterm.KEY_ESC)
        self.assertNotEqual(result.returncode, 0)
        self.assertIsNotNone(term.find("make run: apnd ended with status 1"), term.dump())
        self.assertFalse(self.out.exists())

    def test_no_word_of_a_key_without_a_terminal(self):
        # A key in the pipe answers the prompt; the note is for a person at
        # a terminal only.
        proc = subprocess.run(self.argv(), input=b"x", capture_output=True, timeout=TIMEOUT,
                              start_new_session=True, check=False)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertNotIn(WAIT_NOTE.encode(), proc.stdout)
        self.assertIn(b"make run: %s holds %d bytes" % (bytes(self.out), len(APPENDED)),
                      proc.stdout)
        self.assertEqual(self.out.read_bytes(), APPENDED)


if __name__ == "__main__":
    unittest.main()
