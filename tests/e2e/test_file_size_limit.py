# SPDX-License-Identifier: MIT
"""apnd under a shell's file-size limit (`ulimit -f 20`, 20480 bytes) with a
source whose text is larger: the write past the limit fails, and the run
ends as a failed write does: "error file", the prompt, status 1, the
destination as it was found (an existing one cut back to its old bytes, a
created one removed), and "apnd: DEST: File too large" on standard error
once the terminal is given back.

Signal dispositions: each case runs once with SIGXFSZ at its default action
(the limit would end the program) and once with it ignored (the write
fails with EFBIG). Without a terminal the shell is started by subprocess,
which puts SIGPIPE and SIGXFSZ back to their defaults; `trap '' XFSZ`
ignores it again. On a pty (ptyterm.Term, forked from Python, where both
stay ignored) SIGXFSZ is ignored unless it is named in default_signals.
SIGINT, SIGTERM and SIGHUP are at their defaults throughout."""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from runs import read  # noqa: E402
from texts import HEADING_CP866, PROMPT  # noqa: E402

APND = ptyterm.program("apnd")
TIMEOUT = 60
LIMIT_BLOCKS = 20  # bash counts ulimit -f in blocks of 1024 bytes
SOURCE = b"".join(b"line %06d of a text well past the limit\r\n" % i for i in range(2500))
OLD = b"old text\r\n\x1a"

DISPOSITIONS = {
    # name: shell words before the command, ptyterm default_signals
    "SIGXFSZ default": ("", (signal.SIGXFSZ,)),
    "SIGXFSZ ignored": ("trap '' XFSZ; ", ()),
}


def limited(command, prefix=""):
    """A bash script that runs `command` under the file-size limit."""
    return "%sulimit -f %d; %s" % (prefix, LIMIT_BLOCKS, command)


def too_large(dst):
    return b"apnd: " + os.fsencode(dst) + b": File too large\n"


class FileSizeLimit(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        with open(self.path("big"), "wb") as f:
            f.write(SOURCE)

    def path(self, name):
        return os.path.join(self.dir, name)

    def destination(self, existing):
        """The destination's path, holding OLD when `existing`, missing
        otherwise."""
        dst = self.path("dst")
        if os.path.exists(dst):
            os.unlink(dst)
        if existing:
            with open(dst, "wb") as f:
                f.write(OLD)
        return dst

    def assertPutBack(self, dst, existing):
        if existing:
            self.assertEqual(read(dst), OLD)
        else:
            self.assertFalse(os.path.exists(dst), "the created destination was left")

    def shell(self, script, *args):
        """bash -c `script` with no terminal: a session of its own, standard
        input /dev/null, output and errors piped."""
        done = subprocess.run(["/bin/bash", "-c", script, *args], cwd=self.dir,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              start_new_session=True, timeout=TIMEOUT)
        return done.returncode, done.stdout, done.stderr


class WithoutTerminal(FileSizeLimit):
    def test_the_limit_is_in_force(self):
        # The same limit ends a plain writer by SIGXFSZ, or fails its write:
        # what apnd meets below is the limit, under the disposition named.
        for name, (prefix, _) in DISPOSITIONS.items():
            with self.subTest(name):
                status, _, _ = self.shell(limited('exec head -c %d big > plain' % len(SOURCE),
                                                  prefix))
                self.assertEqual(status, -signal.SIGXFSZ if not prefix else 1)
                self.assertEqual(os.path.getsize(self.path("plain")), LIMIT_BLOCKS * 1024)

    def test_error_file_status_1_destination_put_back(self):
        for name, (prefix, _) in DISPOSITIONS.items():
            for existing in (True, False):
                with self.subTest(name, existing=existing):
                    dst = self.destination(existing)
                    status, out, err = self.shell(
                        limited('exec "$0" big "$1" </dev/null', prefix), APND, dst)
                    self.assertEqual(status, 1, err)
                    self.assertEqual(out, HEADING_CP866 + b"error file")
                    self.assertEqual(err, too_large(dst))
                    self.assertPutBack(dst, existing)


    def test_standard_output_past_the_limit_too(self):
        # `ulimit -f 0` with standard output on a file: the heading and
        # "error file", written at the end, fail like the copy's write
        # (EFBIG, not the signal's default action), and the status stays 1.
        dst = self.destination(existing=False)
        status, out, err = self.shell('ulimit -f 0; exec "$0" big "$1" </dev/null >out', APND, dst)
        self.assertEqual((status, out, err), (1, b"", too_large(dst)))
        self.assertEqual(os.path.getsize(self.path("out")), 0)
        self.assertPutBack(dst, existing=False)


class OnTerminal(FileSizeLimit, ptyterm.TermTestCase):
    def start(self, name, existing, stdin_redirect):
        prefix, default_signals = DISPOSITIONS[name]
        dst = self.destination(existing)
        script = limited('exec "$0" big "$1"' + (" </dev/null" if stdin_redirect else ""), prefix)
        term = self.spawn(["/bin/bash", "-c", script, APND, dst], cwd=self.dir,
                          default_signals=default_signals)
        return term, dst

    def test_error_file_and_prompt_on_the_screen(self):
        # Keys from the terminal: the start-up prompt, then "error file" at
        # the top-left corner of the cleared screen and the prompt below it.
        for name in DISPOSITIONS:
            for existing in (True, False):
                with self.subTest(name, existing=existing):
                    term, dst = self.start(name, existing, stdin_redirect=False)
                    term.wait_text(PROMPT)
                    term.wait_raw()
                    term.send(b"x")
                    term.wait_for(lambda: term.find("error file") == (1, 1), "error file")
                    term.wait_for(lambda: term.find(PROMPT) == (4, 2), "the second prompt")
                    term.wait_raw()
                    term.send(b"x")
                    result = term.wait_exit()
                    self.assertEqual(result.returncode, 1)
                    self.assertPutBack(dst, existing)
                    self.assertRestored(term, result)
                    # The reason comes last, after every sequence of the
                    # console's (the terminal is given back before it).
                    line = too_large(dst).replace(b"\n", b"\r\n")
                    self.assertTrue(result.raw.endswith(line), result.raw[-200:])
                    self.assertNotIn(b"\x1b", result.raw[result.raw.rindex(b"apnd: "):])

    def test_keys_from_dev_null(self):
        # Both prompts take key 26 from /dev/null at once; the terminal
        # shows "error file" on the way and is as found at the end.
        for name in DISPOSITIONS:
            for existing in (True, False):
                with self.subTest(name, existing=existing):
                    term, dst = self.start(name, existing, stdin_redirect=True)
                    result = term.wait_exit()
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b"error file", result.raw)
                    self.assertPutBack(dst, existing)
                    self.assertRestored(term, result)


if __name__ == "__main__":
    unittest.main()
