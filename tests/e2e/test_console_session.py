# SPDX-License-Identifier: MIT
"""The console session and line input of the `subprog` link choice, through
the console_session driver on an 80x25 pty: keys typed while the program is
busy wait unseen for the next read; scanf, fgets and std::cin read one line
as DOS line input did, echoed at the console's cursor; a child program gets
the terminal's own modes; standard input that is not a terminal is left as
it is.

Signal dispositions: those of ptyterm.Term (SIGPIPE, SIGINT, SIGTERM and
SIGHUP default, SIGXFSZ ignored as Python leaves it)."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from ptyterm import KEY_BACKSPACE as BACKSPACE, KEY_ENTER as ENTER  # noqa: E402
from ptyterm import KEY_ESC, KEY_UP  # noqa: E402


class SessionCase(ptyterm.TermTestCase):
    def driver(self, mode, **kwargs):
        kwargs.setdefault("stderr", "pipe")
        return self.spawn([ptyterm.program("console_session"), mode], **kwargs)

    def finish(self, term):
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRestored(term, result)
        if ptyterm.RESTORE in result.raw:  # a program that used the console
            term.rewind_to_restore()
        # Under the emulator, a child program of the machine's own processor
        # (the shell that system() starts) complains of the emulated
        # program's preload; that is the emulator's, not the driver's.
        return [line for line in result.stderr.decode().splitlines()
                if not line.startswith("ERROR: ld.so: object ")]


class TypedAhead(SessionCase):
    def typed_during_the_busy_second(self, mode):
        term = self.driver(mode)
        self.wait_report(term, "busy")
        term.send(b"a")
        term.send(KEY_UP)
        self.wait_report(term, "keys")
        term.wait_text("number: ")
        self.type_keys(term, b"1", b"3", BACKSPACE, b"2", ENTER)
        reports = self.finish(term)
        # Nothing of the keys typed ahead reached the screen.
        self.assertEqual(term.row(1), "press keys now", term.dump())
        self.assertEqual(term.row(2), "number: 12", term.dump())
        self.assertEqual(term.rows()[2:], [""] * (ptyterm.ROWS - 2))
        self.assertEqual(reports[1], "keys 97 0", reports)
        return reports

    def test_keys_typed_while_busy_wait_unseen_then_scanf_reads_a_line(self):
        reports = self.typed_during_the_busy_second("typeahead")
        self.assertEqual(reports[2:], ["scanf 1 12", "row 3 col 1"])

    def test_the_same_with_cin(self):
        reports = self.typed_during_the_busy_second("cin")
        self.assertEqual(reports[2:], ["cin 1 12"])


class LineInput(SessionCase):
    def line(self, *keys):
        """The line fgets hands the program for `keys`, in hex, and the
        screen."""
        term = self.driver("line")
        term.wait_text("> ")
        term.wait_raw()
        self.type_keys(term, *keys)
        return self.finish(term), term

    def test_keys_inside_a_line(self):
        rows = [
            # why, keys, the line handed over, the screen's first rows
            ("Backspace never past the start", (b"a", BACKSPACE, BACKSPACE, b"b", ENTER), b"b\n",
             ["> b"]),
            ("Esc cancels the line and starts a new one", (b"ab", KEY_ESC, b"cd", ENTER), b"cd\n",
             ["> ab\\", "cd"]),
            ("Tab kept, echoed as blanks to the next stop", (b"a\tb", ENTER), b"a\tb\n",
             ["> a     b"]),
            ("a control key shown as ^A, erased as one", (b"x\x01", BACKSPACE, b"\x02", ENTER),
             b"x\x02\n", ["> x^B"]),
            ("extended keys are no text", (b"a", KEY_UP, b"\x1bOP", b"b", ENTER), b"ab\n",
             ["> ab"]),
            # As on a Linux terminal: the line as it stands goes to the
            # program, whose fgets reads on; a Ctrl-D at the start of the
            # (empty) rest ends the input.
            ("Ctrl-D later in the line: the line as it stands", (b"ab", b"\x04", b"\x04"), b"ab",
             ["> ab"]),
            ("a UTF-8 letter: its code page 866 byte", ("Ж".encode(), ENTER), b"\x86\n", ["> Ж"]),
        ]
        for why, keys, want, screen in rows:
            with self.subTest(why):
                reports, term = self.line(*keys)
                self.assertEqual(reports, ["line " + want.hex()])
                self.assertEqual(term.rows()[:len(screen)], screen, term.dump())

    def test_ctrl_d_at_the_start_of_a_line_is_the_end_of_input(self):
        reports, term = self.line(b"\x04")
        self.assertEqual(reports, ["eof"])

    def test_words_with_cin_then_scanf(self):
        term = self.driver("word")
        term.wait_text("> ")
        self.type_keys(term, b"hello world", ENTER)
        self.assertEqual(self.finish(term), ["words hello 1 world"])
        self.assertEqual(term.row(1), "> hello world")

    def test_ctrl_c_during_a_line_ends_by_sigint_with_the_terminal_restored(self):
        term = self.driver("line")
        term.wait_text("> ")
        term.wait_raw()
        self.type_keys(term, b"abc", b"\x03")
        result = term.wait_exit()
        self.assertEqual(result.signal, signal.SIGINT)
        self.assertRestored(term, result)


class ChildProgram(SessionCase):
    def test_system_cat_gets_line_editing_and_the_session_resumes(self):
        for mode in ("child", "exec"):  # system(), then fork and execlp
            with self.subTest(mode):
                self.cat_as_a_child(mode)

    def cat_as_a_child(self, mode):
        term = self.driver(mode)
        term.wait_text("before")
        # cat reads the terminal in its own modes: the line is echoed by the
        # terminal, edited by it (Backspace), and printed again by cat.
        term.wait_for(lambda: not term.raw_mode(), "the terminal's own modes for cat")
        self.type_keys(term, b"helo", BACKSPACE, b"lo", ENTER)
        term.wait_for(lambda: sum(r.count("hello") for r in term.rows()) == 2,
                      "the line echoed and printed by cat")
        term.send(b"\x04")
        self.wait_report(term, "cat 0")
        term.wait_raw()
        term.wait_text("after")
        term.send(b"x")
        self.assertEqual(self.finish(term), ["cat 0", "key 120"])
        # The terminal echoed the line where the cursor stood, cat printed it
        # on the next row, and the console went on where cat left the cursor;
        # the x that getch read was not echoed.
        self.assertEqual(term.rows()[:4], ["beforehello", "hello", "after", ""], term.dump())


class ForkedChild(SessionCase):
    def test_a_forked_childs_exit_leaves_the_parents_session_alone(self):
        term = self.driver("fork")
        self.wait_report(term, "forked")
        self.assertTrue(term.raw_mode(), "the parent's key mode after the child's exit")
        term.send(b"x")
        self.assertEqual(self.finish(term), ["forked", "key 120"])
        self.assertEqual(term.row(1), "parent", "the x not echoed")


class NotATerminal(SessionCase):
    def test_redirected_standard_input_is_read_as_it_is(self):
        data = b"a\r\nb\x1a\x00c\xff"
        term = self.driver("input", stdin=data)
        self.assertEqual(self.finish(term), ["input " + data.hex()])


if __name__ == "__main__":
    unittest.main()
