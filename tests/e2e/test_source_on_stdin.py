# SPDX-License-Identifier: MIT
"""A source that is standard input itself (`printf ... | apnd /dev/stdin
DEST`, or a FIFO named as the source with standard input on it): every byte
of it is appended, none taken by the start-up prompt as its key. With a
controlling terminal the prompt waits for a key typed there; with none it
goes on as at the end of input.

Signal dispositions: without a terminal, those a shell in the foreground
leaves (runs.default_signals: SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ at
their defaults); on the pty, those of ptyterm.Term (SIGPIPE, SIGINT, SIGTERM
and SIGHUP at their defaults, SIGXFSZ ignored as Python leaves it)."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
import runs  # noqa: E402
from runs import default_signals, read, wait_for  # noqa: E402
from texts import HEADING_CP866, PROMPT  # noqa: E402

APND = os.environ["APND"]
TEXT = b"first\nsecond\n"
APPENDED = b"first\r\nsecond\r\n"


def opened(pid, path):
    """How many of process `pid`'s descriptors lead to `path`."""
    count = 0
    folder = "/proc/%d/fd" % pid
    try:
        names = os.listdir(folder)
    except FileNotFoundError:
        return 0
    for name in names:
        try:
            if os.readlink(os.path.join(folder, name)) == path:
                count += 1
        except OSError:
            pass
    return count


class SourceOnStandardInput(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dst = os.path.join(self.tmp.name, "out.txt")

    def start_without_terminal(self, source, stdin):
        """apnd SOURCE DST in a session of its own, standard input `stdin`
        (a descriptor); killed at the end of the test if still running."""
        proc = subprocess.Popen([APND, source, self.dst], stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True,
                                preexec_fn=default_signals())

        def end():
            if proc.poll() is None:
                proc.kill()
            proc.communicate()
        self.addCleanup(end)
        return proc

    def finish(self, proc):
        """(status, standard output) of a started run, whose standard error
        is empty."""
        status, out, err = runs.finish(proc)
        self.assertEqual(err, b"")
        return status, out

    def test_a_pipe_named_dev_stdin_without_a_terminal(self):
        r, w = os.pipe()
        os.write(w, TEXT)
        os.close(w)
        try:
            status, out = self.finish(self.start_without_terminal("/dev/stdin", r))
        finally:
            os.close(r)
        self.assertEqual(status, 0)
        self.assertEqual(out, HEADING_CP866)
        self.assertEqual(read(self.dst), APPENDED)

    def test_a_fifo_named_as_the_source_and_on_standard_input(self):
        # Standard input is the FIFO (non-blocking, so that its open waits
        # for no writer), and apnd opens it again by name; the text is
        # written once apnd holds it open both ways, and the FIFO then ends.
        fifo = os.path.join(self.tmp.name, "fifo")
        os.mkfifo(fifo)
        r = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            proc = self.start_without_terminal(fifo, r)
            w = os.open(fifo, os.O_WRONLY)
            try:
                wait_for(lambda: proc.poll() is not None or opened(proc.pid, fifo) >= 2,
                         "apnd to open the FIFO by name", timeout=10)
                os.write(w, TEXT)
            finally:
                os.close(w)
            status, _ = self.finish(proc)
        finally:
            os.close(r)
        self.assertEqual(status, 0)
        self.assertEqual(read(self.dst), APPENDED)

    def test_a_pipe_named_dev_stdin_with_a_controlling_terminal(self):
        # The prompt waits for a key typed on the terminal, not the source's
        # first byte; the heading and the prompt are on the terminal.
        with ptyterm.Term([APND, "/dev/stdin", self.dst], stdin=TEXT) as term:
            term.wait_text(PROMPT)
            term.wait_raw()
            self.assertFalse(os.path.exists(self.dst), "nothing appended before the key")
            term.send(b"x")
            result = term.wait_exit()
            self.assertEqual(result.returncode, 0, term.dump())
            self.assertIsNone(ptyterm.termios_restored(term.termios_before,
                                                       result.termios_after))
        self.assertEqual(read(self.dst), APPENDED)


if __name__ == "__main__":
    unittest.main()
