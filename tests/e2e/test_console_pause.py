# SPDX-License-Identifier: MIT
"""pause on a real terminal, through the console_ops driver: the prompt
through the standard output stream, on the screen or redirected."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import ConsoleCase  # noqa: E402
from ptyterm import KEY_ESC, ROWS  # noqa: E402
from texts import PROMPT  # noqa: E402


class Pause(ConsoleCase):
    def test_prompt_through_cout_on_next_row(self):
        term = self.ops("g:10,5", "c:abc", "p:0", "w", stderr="pipe")
        term.wait_text(PROMPT)
        term.wait_raw()
        self.assertEqual(term.find(PROMPT), (1, 6))
        self.assertEqual(term.cursor(), (len(PROMPT) + 1, 6))
        self.assertFalse(term.cell(1, 6).blink)
        term.send(b"k")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(term.rows(), [""] * ROWS)
        self.assertEqual(self.reports(term), ["at 1,1"])

    def test_on_bottom_row_line_break_scrolls(self):
        term = self.ops("g:5,25", "c:bottom", "p:0")
        term.wait_text(PROMPT)
        term.wait_raw()
        self.assertEqual(term.row(24), "    bottom")
        self.assertEqual(term.row(25), PROMPT)
        term.send(KEY_ESC)
        self.assertEqual(term.wait_exit().returncode, 1)

    def test_redirected_output_gets_the_prompt_and_screen_is_still_cleared(self):
        term = self.ops("c:shown", "p:0", stdout="pipe")
        term.wait_raw()
        self.assertIsNone(term.find(PROMPT))
        self.assertEqual(term.row(1), "shown")
        term.send(b"k")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"\r\n" + PROMPT.encode())
        self.assertEqual(term.rows(), [""] * ROWS)

    def test_pausec_with_redirected_output_still_shows_prompt(self):
        term = self.ops("P:0", stdout="pipe")
        term.wait_text(PROMPT)
        term.wait_raw()
        self.assertEqual(term.find(PROMPT), (4, 2))
        term.send(b"k")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main()
