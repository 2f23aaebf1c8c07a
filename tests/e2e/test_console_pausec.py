# SPDX-License-Identifier: MIT
"""pausec on a real terminal, through the console_ops driver: where the
prompt goes and in which colours, what each argument clears, Esc, extended
keys."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from console_case import GREEN, RED, WHITE, ConsoleCase  # noqa: E402
from ptyterm import KEY_ESC, KEY_F1, KEY_UP, ROWS  # noqa: E402
from texts import PROMPT  # noqa: E402


class Pausec(ConsoleCase):
    def test_prompt_then_cleared_in_white(self):
        term = self.ops("g:1,10", "c:above", "P:0", "w", "c:X", stderr="pipe")
        term.wait_text(PROMPT)
        term.wait_raw()
        self.assertEqual(term.find(PROMPT), (4, 11))
        self.assertCells(term, 4, 11, PROMPT, fg=RED, bg=None, blink=True)
        self.assertEqual(term.cursor(), (32, 11))
        term.send(b"k")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(term.rows(), ["X"] + [""] * (ROWS - 1))
        self.assertEqual(self.reports(term), ["at 1,1"])
        self.assertEqual(term.cell(1, 1), ptyterm.Cell("X", WHITE, None, False, False, False))
        self.assertEqual(term.cell(80, 25).fg, WHITE)
        self.assertRestored(term, result)

    def test_on_bottom_row_prompt_starts_at_cursor(self):
        term = self.ops("g:1,25", "c:abc", "P:0")
        term.wait_text(PROMPT)
        term.wait_raw()
        self.assertEqual(term.row(25), "abc" + PROMPT)
        self.assertEqual(term.rows()[:24], [""] * 24)
        self.assertCells(term, 4, 25, PROMPT, fg=RED, blink=True)
        term.send(KEY_ESC)
        self.assertEqual(term.wait_exit().returncode, 1)

    def test_argument_selects_prompt_and_clearing(self):
        # name, routine and argument, whether the screen is cleared
        cases = [
            ("pausec(1)", "P:1", True),
            ("pausec(-1)", "P:-1", True),
            ("pausec(2)", "P:2", False),
            ("pausec(32767)", "P:32767", False),
            ("pause(1)", "p:1", True),
            ("pause(-1)", "p:-1", True),
            ("pause(7)", "p:7", False),
        ]
        for name, op, cleared in cases:
            with self.subTest(name):
                term = self.ops("k:2", "g:5,6", "c:before", op, "w", "c:after", stderr="pipe")
                term.wait_raw()
                self.assertEqual(term.rows()[5], "    before", "wrote something")
                self.assertIsNone(term.find(PROMPT))
                term.send(b"k")
                result = term.wait_exit()
                self.assertEqual(result.returncode, 0)
                if cleared:
                    self.assertEqual(term.rows(), ["after"] + [""] * (ROWS - 1))
                    self.assertEqual(self.reports(term), ["at 1,1"])
                    # Cleared in the attribute that was current (green).
                    self.assertEqual(term.cell(40, 12).fg, GREEN)
                else:
                    self.assertEqual(term.row(6), "    beforeafter")
                    self.assertEqual(self.reports(term), ["at 11,6"])
                # The attribute is the one from before the call.
                after = term.find("after")
                self.assertIsNotNone(after)
                self.assertEqual(term.cell(*after).fg, GREEN)
                self.assertRestored(term, result)

    def test_esc_ends_with_status_1_and_clears_nothing(self):
        for op in ("P:1", "P:2", "p:1", "p:0"):
            with self.subTest(op):
                term = self.ops("g:5,6", "c:before", op, "c:after")
                term.wait_raw()
                term.send(KEY_ESC)
                result = term.wait_exit()
                self.assertEqual(result.returncode, 1)
                self.assertEqual(term.row(6), "    before")
                self.assertIsNone(term.find("after"))
                self.assertRestored(term, result)

    def test_extended_key_consumes_both_codes(self):
        # The key after an extended one is read intact by the next getch.
        for name, key in (("up arrow", KEY_UP), ("F1", KEY_F1), ("Alt+]", b"\x1b]")):
            with self.subTest(name):
                term = self.ops("P:2", "K", stderr="pipe")
                term.wait_raw()
                term.send(key)
                term.settle()
                term.send(b"z")
                result = term.wait_exit()
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.reports(term), ["key 122"])


if __name__ == "__main__":
    unittest.main()
