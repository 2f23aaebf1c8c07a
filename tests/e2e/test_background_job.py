# SPDX-License-Identifier: MIT
"""apnd as a background job of a terminal: it never changes the terminal's
modes (that would stop it with SIGTTOU), writes plain text with no escape
sequence, and reads its keys from standard input.

Signal dispositions: in the tmux pane, those an interactive bash gives its
jobs (SIGTTOU, SIGTTIN and SIGTSTP at their defaults: a job that changed
the terminal's modes would stop); SIGPIPE and SIGXFSZ default (tmux is
started by subprocess). On the pty, those of ptyterm.Term (SIGXFSZ ignored
as Python leaves it; SIGPIPE, SIGINT, SIGTERM, SIGHUP default) with SIGTTOU
and SIGTTIN set to their defaults. The program's process group is orphaned
there (its parent is in another session), so a change of modes would fail
with EIO rather than stop it: what shows it is the escape sequences that
would then reach the terminal."""

import os
import shlex
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
import tmuxpane  # noqa: E402
from runs import read, write  # noqa: E402
from texts import HEADING, PROMPT, USAGE  # noqa: E402

SOURCE = b"one\ntwo\r\nthree"
APPENDED = b"one\r\ntwo\r\nthree"


class FromInteractiveShell(unittest.TestCase):
    def shell_with_source(self):
        """A shell in a tmux pane, and in its folder the paths of a source
        holding SOURCE and of a destination not made yet."""
        pane = tmuxpane.ShellPane(self)
        src = os.path.join(pane.dir, "s")
        dst = os.path.join(pane.dir, "d")
        write(src, SOURCE)
        return pane, src, dst

    def test_job_started_with_ampersand_finishes(self):
        pane, src, dst = self.shell_with_source()
        write(dst, b"old\r\n")
        # Job control on: the job gets a process group of its own, which
        # is not the terminal's foreground.
        flags = os.path.join(pane.dir, "flags")
        pane.type_line("echo $- > %s" % shlex.quote(flags))
        self.assertIn("m", pane.wait_file(flags, "the shell's flags"))

        status = os.path.join(pane.dir, "status")
        pane.type_line("%s %s %s </dev/null >/dev/null 2>&1 & wait $!; echo $? > %s"
                       % (shlex.quote(ptyterm.program("apnd")), shlex.quote(src), shlex.quote(dst),
                          shlex.quote(status)))
        self.assertEqual(pane.wait_file(status, "the job to end"), "0", pane.text())
        self.assertNotIn("Stopped", pane.text())
        self.assertEqual(read(dst), b"old\r\n" + APPENDED)

    def test_job_reading_the_terminal_stops_and_after_fg_takes_one_key(self):
        # Started with & and its keys on the terminal: reading them stops
        # the job; fg brings it to the foreground in key mode at once, so
        # one key, unechoed and without Enter, lets the append go on.
        pane, src, dst = self.shell_with_source()
        status = os.path.join(pane.dir, "status")
        pane.type_line("%s %s %s &" % (shlex.quote(ptyterm.program("apnd")), shlex.quote(src),
                                        shlex.quote(dst)))
        pane.wait_until(lambda: len(tmuxpane.children(pane.shell_pid())) == 1, "the job")
        (apnd,) = tmuxpane.children(pane.shell_pid())
        pane.wait_until(lambda: tmuxpane.process_state(apnd) == "T",
                        "the job to stop on the terminal")
        self.assertFalse(os.path.exists(dst), "nothing opened before the key")
        pane.type_line("fg; echo $? > %s" % shlex.quote(status))
        pane.wait_until(lambda: tmuxpane.process_state(apnd) == "S", "apnd waiting again")
        pane.wait_until(lambda: PROMPT in pane.text(), "the prompt")
        pane.keys("x")
        self.assertEqual(pane.wait_file(status, "the job to end after one key"), "0", pane.text())
        self.assertEqual(read(dst), APPENDED)

    def test_job_ignoring_sigttin_reads_no_key_and_goes_on(self):
        # Started with & and SIGTTIN ignored, its keys on the terminal: the
        # job cannot be stopped, and Linux refuses its read with EIO. The
        # prompt takes that as the end of input: the append goes on without
        # a key, and the job is never stopped.
        pane, src, dst = self.shell_with_source()
        status = os.path.join(pane.dir, "status")
        pane.type_line("(trap '' TTIN; exec %s %s %s) & wait $!; echo $? > %s"
                       % (shlex.quote(ptyterm.program("apnd")), shlex.quote(src),
                          shlex.quote(dst), shlex.quote(status)))
        self.assertEqual(pane.wait_file(status, "the job to end"), "0", pane.text())
        self.assertNotIn("Stopped", pane.text())
        self.assertEqual(read(dst), APPENDED)


class ForegroundElsewhere(ptyterm.TermTestCase):
    """Another process group of the session owns the pty's foreground."""

    def run_in_background(self, *args, stdin, cwd=None):
        term = self.spawn([ptyterm.program("apnd"), *args], stdin=stdin, cwd=cwd,
                          foreground_elsewhere=True,
                          default_signals=(signal.SIGTTOU, signal.SIGTTIN))
        result = term.wait_exit()
        at = result.raw.find(b"\x1b")
        self.assertEqual(at, -1, "an escape sequence reached the terminal: %r"
                         % result.raw[max(0, at - 20):at + 20])
        self.assertEqual(term.cpr_queries, 0)
        self.assertIsNone(ptyterm.termios_restored(term.termios_before, result.termios_after))
        # Plain text, as the terminal shows it: the heading, the prompt on
        # the next line from column 4.
        self.assertEqual(term.row(1), HEADING)
        self.assertEqual(term.row(2), "   " + PROMPT)
        return term, result

    def test_keys_come_from_standard_input(self):
        # key on standard input, exit status, the usage text after it
        cases = [
            ("a letter", b"x", 0, True),
            ("Esc", b"\x1b", 1, False),
            ("end of input", "null", 0, True),
        ]
        for why, stdin, status, usage in cases:
            with self.subTest(why):
                term, result = self.run_in_background(stdin=stdin)
                self.assertEqual(result.returncode, status)
                self.assertEqual(term.find(USAGE[3]) is not None, usage, term.dump())

    def test_keys_on_the_terminal_refused_are_the_end_of_input(self):
        # The keys on the terminal itself. The process group is orphaned
        # here, so Linux refuses a background read with EIO rather than
        # stopping the job: the prompt takes that as the end of input and
        # the run goes on to its usage text, without waiting.
        term, result = self.run_in_background(stdin="tty")
        self.assertEqual(result.returncode, 0)
        self.assertIsNotNone(term.find(USAGE[3]), term.dump())

    def test_append_without_keyboard(self):
        with tempfile.TemporaryDirectory() as tmp:
            write(os.path.join(tmp, "s"), SOURCE)
            _, result = self.run_in_background("s", "d", stdin="null", cwd=tmp)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(read(os.path.join(tmp, "d")), APPENDED)


if __name__ == "__main__":
    unittest.main()
