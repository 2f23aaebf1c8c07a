# SPDX-License-Identifier: MIT
"""apnd on an 80x25 terminal: the heading, the key-wait prompt, Esc, the
cleared screen and the usage text."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from ptyterm import KEY_ALT_X, KEY_ESC, KEY_F1, KEY_F5, KEY_UP, ROWS  # noqa: E402
from texts import HEADING, HEADING_CP866, PROMPT, REDIRECTED_OUTPUT, USAGE  # noqa: E402

RED, WHITE = 4, 15


class StartupCase(ptyterm.TermTestCase):
    def start(self, *args, prompt=PROMPT, **kwargs):
        """apnd with `args`, waiting at its prompt (or the part of it given
        as `prompt`)."""
        term = self.spawn([ptyterm.program("apnd"), *args], **kwargs)
        term.wait_text(prompt)
        term.wait_raw()
        return term

    def assertUsageScreen(self, term):
        """The cleared screen with the usage text from its top-left corner,
        as apnd left it (before the line end that follows at its exit)."""
        if not term.alive():
            term.rewind_to_restore()
        self.assertEqual(term.rows(), [""] + [u.rstrip() for u in USAGE] + [""] * (ROWS - 5),
                         term.dump())
        self.assertEqual(term.cursor(), (len(USAGE[3]) + 1, 5))
        # Cleared in white on the terminal's background, without blink.
        for row in (1, 6, 15, ROWS):
            for col in (1, 40, 80):
                cell = term.cell(col, row)
                self.assertEqual((cell.char, cell.fg, cell.bg, cell.blink),
                                 (" ", WHITE, None, False), "column %d, row %d" % (col, row))
        for row in range(2, 6):
            self.assertFalse(any(term.cell(c, row).blink for c in range(1, 81)))


class ShellPromptOnALineOfItsOwn(StartupCase):
    """Ending with the cursor past column 1, apnd ends the line on the
    terminal, after giving it back: the shell's prompt starts in column 1,
    the screen's text stays; redirected output gets nothing extra."""

    def test_after_the_usage_text_and_after_esc(self):
        rows = [
            # why, standard output, key, cursor after the exit, line ended
            ("usage text on the terminal", "tty", b"x", (1, 6), True),
            ("Esc, output redirected", "pipe", KEY_ESC, (1, 3), True),
            ("usage text redirected: the cleared screen leaves column 1", "pipe", b"x", (1, 1),
             False),
        ]
        for why, stdout, key, cursor, ended in rows:
            with self.subTest(why):
                term = self.start(stdout=stdout)
                term.send(key)
                result = term.wait_exit()
                self.assertEqual(term.cursor(), cursor, term.dump())
                # CR LF, which a tty that adds a CR to LF passes as CR CR LF.
                tail = ptyterm.RESTORE + (b"\r\n" if ended else b"")
                self.assertTrue(result.raw.replace(b"\r\r\n", b"\r\n").endswith(tail),
                                result.raw[-40:])
                if stdout == "pipe":
                    expected = HEADING_CP866 if key == KEY_ESC else REDIRECTED_OUTPUT
                    self.assertEqual(result.stdout, expected, "nothing extra in the output")

    def test_on_the_bottom_row_the_text_moves_up_with_the_screen(self):
        term = self.start(cursor=(1, ROWS))
        term.send(KEY_ESC)
        term.wait_exit()
        self.assertEqual(term.cursor(), (1, ROWS))
        self.assertEqual(term.row(ROWS - 1), HEADING + PROMPT)
        self.assertEqual(term.row(ROWS), "")


class Prompt(StartupCase):
    def test_heading_then_blinking_red_prompt_on_next_row(self):
        term = self.start()
        self.assertEqual(term.row(1), HEADING)
        self.assertEqual(term.find(HEADING), (1, 1))
        self.assertCells(term, 1, 1, HEADING, blink=False, bg=None)
        self.assertEqual(term.row(2), "   " + PROMPT)
        self.assertCells(term, 4, 2, PROMPT, fg=RED, bg=None, blink=True)
        self.assertEqual(term.cursor(), (32, 2))
        self.assertEqual(term.rows()[2:], [""] * (ROWS - 2))
        # The heading reached the terminal before the prompt did.
        raw = bytes(term.raw)
        self.assertLess(raw.find(HEADING.encode()), raw.find(PROMPT.encode()))

    def test_key_clears_screen_then_usage_for_any_argument_count_but_two(self):
        for args in ([], ["one"], ["a", "b", "c"]):
            with self.subTest(args=args):
                term = self.start(*args)
                term.send(b"x")
                result = term.wait_exit()
                self.assertEqual(result.returncode, 0)
                self.assertUsageScreen(term)
                self.assertRestored(term, result)

    def test_esc_ends_with_status_1_and_leaves_prompt(self):
        term = self.start()
        term.send(KEY_ESC)
        result = term.wait_exit()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(term.row(1), HEADING)
        self.assertCells(term, 4, 2, PROMPT, fg=RED, blink=True)
        self.assertIsNone(term.find("apnd <"), "usage text after Esc")
        self.assertRestored(term, result)

    def test_esc_with_two_names_opens_and_creates_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "source.txt")
            with open(source, "wb") as f:
                f.write(b"text\r\n")
            dest = os.path.join(tmp, "dest.txt")
            term = self.start(source, dest)
            term.send(KEY_ESC)
            result = term.wait_exit()
            self.assertEqual(result.returncode, 1)
            self.assertEqual(sorted(os.listdir(tmp)), ["source.txt"])
            with open(source, "rb") as f:
                self.assertEqual(f.read(), b"text\r\n")

    def test_keys_other_than_esc_go_on(self):
        # Escape sequences and Alt+key give an extended key; none may be
        # taken for Esc. Alt+] has the scan code 27 and starts like an
        # operating-system command of the terminal.
        keys = {
            "letter": b"x",
            "Enter": b"\r",
            "up arrow": KEY_UP,
            "F1": KEY_F1,
            "F5": KEY_F5,
            "Ctrl+right": b"\x1b[1;5C",
            "Alt+x": KEY_ALT_X,
            "Alt+]": b"\x1b]",
            "Cyrillic letter in UTF-8": "Ж".encode(),
        }
        for name, key in keys.items():
            with self.subTest(key=name):
                term = self.start()
                term.send(key)
                result = term.wait_exit()
                self.assertEqual(result.returncode, 0, term.dump())
                self.assertUsageScreen(term)
                self.assertRestored(term, result)


class TypeAhead(StartupCase):
    def test_key_typed_before_the_prompt_is_kept(self):
        # The key is in the terminal's input before the program has set its
        # modes or asked where the cursor is; it must answer the prompt.
        term = self.spawn([ptyterm.program("apnd")])
        term.send(b"x")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0, term.dump())
        self.assertEqual(term.rows()[1:5], [u.rstrip() for u in USAGE])
        self.assertRestored(term, result)


class ErrorFile(StartupCase):
    def test_message_at_top_left_then_prompt_then_status_1_for_any_key(self):
        with tempfile.TemporaryDirectory() as tmp:
            missing = os.path.join(tmp, "missing.txt")
            dest = os.path.join(tmp, "dest.txt")
            for key, cleared in ((b"x", True), (KEY_ESC, False)):
                with self.subTest(key=key):
                    term = self.start(missing, dest)
                    term.send(b"x")
                    term.wait_text("error file")
                    term.wait_raw()
                    self.assertEqual(term.find("error file"), (1, 1))
                    self.assertCells(term, 4, 2, PROMPT, fg=RED, blink=True)
                    self.assertEqual(term.cursor(), (32, 2))
                    term.send(key)
                    result = term.wait_exit()
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(term.find("error file") is None, cleared, term.dump())
                    self.assertFalse(os.path.exists(dest))
                    self.assertRestored(term, result)


class BottomRow(StartupCase):
    def test_heading_and_prompt_share_the_bottom_row(self):
        # The move to the row below is outside the window and is not made:
        # the prompt follows the heading on the same row, nothing scrolls.
        term = self.start(cursor=(1, ROWS))
        self.assertEqual(term.row(ROWS), HEADING + PROMPT)
        self.assertCells(term, len(HEADING) + 1, ROWS, PROMPT, fg=RED, blink=True)
        self.assertEqual(term.cursor(), (len(HEADING) + len(PROMPT) + 1, ROWS))
        self.assertEqual(term.rows()[:ROWS - 1], [""] * (ROWS - 1))
        term.send(b"x")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertUsageScreen(term)

    def test_prompt_past_right_edge_scrolls_and_goes_on_at_left_edge(self):
        # Heading in columns 60-78, prompt from column 79: two characters
        # on that row, the rest on the new bottom row after a scroll.
        term = self.start(cursor=(60, ROWS), prompt=PROMPT[2:])
        self.assertEqual(term.row(ROWS - 1), " " * 59 + HEADING + PROMPT[:2])
        self.assertCells(term, 79, ROWS - 1, PROMPT[:2], fg=RED, blink=True)
        self.assertEqual(term.row(ROWS), PROMPT[2:])
        self.assertCells(term, 1, ROWS, PROMPT[2:], fg=RED, blink=True)
        self.assertEqual(term.cursor(), (len(PROMPT) - 1, ROWS))
        self.assertEqual(term.rows()[:ROWS - 2], [""] * (ROWS - 2))
        term.send(KEY_ESC)
        result = term.wait_exit()
        self.assertEqual(result.returncode, 1)
        self.assertRestored(term, result)


class NoControllingTerminal(StartupCase):
    """No /dev/tty: the terminal on the standard streams is the console."""

    def test_terminal_on_standard_streams_is_used(self):
        term = self.start(ctty=False)
        self.assertEqual(term.row(1), HEADING)
        self.assertCells(term, 4, 2, PROMPT, fg=RED, blink=True)
        term.send(b"x")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertUsageScreen(term)
        self.assertRestored(term, result)

    def test_keys_then_come_from_redirected_input(self):
        # Standard input at its end gives a key at once: the prompt is
        # drawn, then cleared, and the usage text follows.
        term = self.spawn([ptyterm.program("apnd")], ctty=False, stdin="null", stderr="null")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertIn(PROMPT.encode(), bytes(term.raw))
        self.assertUsageScreen(term)
        self.assertRestored(term, result)


class SilentTerminal(StartupCase):
    def test_terminal_that_never_reports_the_cursor(self):
        # The cursor query must time out rather than hang.
        term = self.start(answer_cpr=False, timeout=5)
        self.assertGreaterEqual(term.cpr_queries, 1, "the cursor was never asked for")
        self.assertIsNotNone(term.find(HEADING))
        term.send(b"x")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertIsNotNone(term.find(USAGE[3]))
        self.assertRestored(term, result)


    def test_late_cursor_report_is_not_a_key(self):
        # A report that arrives after the query has timed out, while the
        # prompt waits, must not answer the prompt.
        term = self.start(answer_cpr=False, timeout=5)
        term.send(b"\x1b[1;1R")
        term.settle(quiet=0.5)
        self.assertTrue(term.alive(), "the prompt took the cursor report for a key")
        self.assertCells(term, 4, 2, PROMPT, fg=RED, blink=True)
        term.send(b"x")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertUsageScreen(term)


if __name__ == "__main__":
    unittest.main()
