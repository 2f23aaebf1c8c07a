# SPDX-License-Identifier: MIT
"""The pty harness itself: attribute decoding, erasing, cursor reports,
time-outs and the check of the terminal modes. A fault here would let the
screen tests pass on a wrong screen."""

import os
import signal
import sys
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from ptyterm import Cell  # noqa: E402


def python_child(source):
    """argv that runs a small Python program as the child."""
    return [sys.executable, "-c", textwrap.dedent(source)]


class Attributes(unittest.TestCase):
    def screen_after(self, data):
        term = ptyterm.Term(python_child("pass"))
        self.addCleanup(term.close)
        term.local(data)
        return term

    def test_sgr_to_dos_attributes(self):
        # bytes before an "X", expected (fg, bg, blink)
        cases = [
            (b"", (None, None, False)),
            (b"\x1b[31m", (4, None, False)),
            (b"\x1b[0;31;49;5m", (4, None, True)),
            (b"\x1b[5m\x1b[25m", (None, None, False)),
            (b"\x1b[91m", (12, None, False)),
            (b"\x1b[97m\x1b[37m", (7, None, False)),
            (b"\x1b[1;34m", (9, None, False)),
            (b"\x1b[38;5;9m", (12, None, False)),
            (b"\x1b[38;5;6m", (3, None, False)),
            (b"\x1b[38;5;5;44m", (5, 1, False)),
            (b"\x1b[33;46m", (6, 3, False)),
            (b"\x1b[5;31m\x1b[0m", (None, None, False)),
            (b"\x1b[5;31m\x1b[m", (None, None, False)),
        ]
        for data, want in cases:
            with self.subTest(data=data):
                term = self.screen_after(data + b"X")
                cell = term.cell(1, 1)
                self.assertEqual((cell.char, cell.fg, cell.bg, cell.blink), ("X",) + want)

    def test_erase_gives_every_cell_the_current_colours(self):
        term = self.screen_after(b"\x1b[32;5m\x1b[2J\x1b[H")
        for col, row in ((1, 1), (80, 1), (1, 25), (80, 25), (40, 13)):
            self.assertEqual(term.cell(col, row), Cell(" ", 2, None, True, False, False))

    def test_find_and_rows_count_from_one(self):
        term = self.screen_after(b"\x1b[3;5Habc\x1b[25;80HZ")
        self.assertEqual(term.find("abc"), (5, 3))
        self.assertEqual(term.row(3), "    abc")
        self.assertEqual(term.row(25), " " * 79 + "Z")


class Running(unittest.TestCase):
    def spawn(self, argv, **kwargs):
        term = ptyterm.Term(argv, **kwargs)
        self.addCleanup(term.close)
        return term

    def test_cursor_report_comes_from_the_screen(self):
        child = python_child("""
            import os, tty
            fd = os.open("/dev/tty", os.O_RDWR)
            tty.setraw(fd)
            os.write(fd, b"\\x1b[6n")
            reply = b""
            while not reply.endswith(b"R"):
                reply += os.read(fd, 1)
            os.write(fd, b"got " + reply[1:])
        """)
        term = self.spawn(child, cursor=(7, 20))
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(term.row(20), " " * 6 + "got [20;7R")
        self.assertEqual(term.cpr_queries, 1)

    def test_overdue_program_is_killed_and_the_wait_fails(self):
        term = self.spawn(python_child("import time; time.sleep(30)"))
        with self.assertRaises(AssertionError):
            term.wait_exit(timeout=0.5)
        self.assertEqual(term.result.signal, signal.SIGKILL)

    def test_modes_left_changed_are_reported(self):
        child = python_child("""
            import os, tty
            tty.setraw(os.open("/dev/tty", os.O_RDWR))
        """)
        term = self.spawn(child)
        result = term.wait_exit()
        self.assertIn("lflag", ptyterm.termios_restored(term.termios_before, result.termios_after))
        self.assertIsNone(ptyterm.termios_restored(term.termios_before, term.termios_before))

    def test_streams_and_exit_status(self):
        child = python_child("""
            import os, sys
            data = sys.stdin.buffer.read()
            os.write(1, b"out:" + data)
            os.write(2, b"err")
            os.kill(os.getpid(), 15) if data == b"die" else sys.exit(len(data))
        """)
        term = self.spawn(child, stdin=b"abc", stdout="pipe", stderr="pipe")
        result = term.wait_exit()
        self.assertEqual((result.status, result.signal, result.stdout, result.stderr),
                         (3, None, b"out:abc", b"err"))
        term = self.spawn(child, stdin=b"die", stdout="pipe", stderr="pipe")
        self.assertEqual(term.wait_exit().returncode, -signal.SIGTERM)

    def test_without_controlling_terminal_there_is_no_tty(self):
        child = python_child("""
            import os, sys
            try:
                os.open("/dev/tty", os.O_RDWR)
            except OSError:
                sys.exit(7)
        """)
        term = self.spawn(child, ctty=False, stdin="null", stdout="null", stderr="null")
        self.assertEqual(term.wait_exit().returncode, 7)

    def test_foreground_can_belong_to_another_group(self):
        child = python_child("""
            import os, sys
            fd = os.open("/dev/tty", os.O_RDWR)
            sys.exit(10 + (os.tcgetpgrp(fd) == os.getpgrp()))
        """)
        for elsewhere, status in ((False, 11), (True, 10)):
            with self.subTest(foreground_elsewhere=elsewhere):
                term = self.spawn(child, foreground_elsewhere=elsewhere)
                self.assertEqual(term.wait_exit().returncode, status)

    def test_signal_dispositions_of_the_child(self):
        # Ignored in the test run (Python ignores SIGXFSZ): ignored in the
        # child unless named in default_signals. grep shows the mask the
        # kernel holds (a Python child would ignore SIGXFSZ itself).
        def ignored(**kwargs):
            term = self.spawn(["/bin/grep", "^SigIgn:", "/proc/self/status"], stdout="pipe",
                              **kwargs)
            result = term.wait_exit()
            self.assertEqual(result.returncode, 0)
            mask = int(result.stdout.split()[1], 16)
            return {sig for sig in (signal.SIGXFSZ, signal.SIGPIPE) if mask >> (sig - 1) & 1}

        self.assertEqual(signal.getsignal(signal.SIGXFSZ), signal.SIG_IGN)
        self.assertEqual(ignored(), {signal.SIGXFSZ})
        self.assertEqual(ignored(default_signals=(signal.SIGXFSZ,)), set())

if __name__ == "__main__":
    unittest.main()
