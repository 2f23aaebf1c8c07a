# SPDX-License-Identifier: MIT
"""txt on a real terminal, through the console_ops driver: centring by
length, texts of 80 characters or more, the bottom row, characters that are
not conversions, views that are not zero-terminated, and the colours."""

import os
import string
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from ptyterm import ROWS, Cell  # noqa: E402

BLACK, RED, YELLOW, WHITE = 0, 4, 14, 15
LETTERS = (string.ascii_letters + string.digits) * 4  # 248 distinct-looking characters


class TxtCase(ptyterm.TermTestCase):
    def run_ops(self, *ops):
        term = self.spawn([ptyterm.program("console_ops"), *ops])
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertRestored(term, result)
        term.rewind_to_restore()  # the driver's last screen, before the exit's line end
        return term


class Centring(TxtCase):
    def test_start_column_by_length(self):
        # length, start column: 40 - length / 2, rounded down
        for n, start in [(1, 40), (2, 39), (3, 39), (10, 35), (11, 35), (78, 1), (79, 1)]:
            with self.subTest(length=n):
                text = LETTERS[:n]
                term = self.run_ops("g:20,5", "t:7:" + text)
                self.assertEqual(term.row(5), "")
                self.assertEqual(term.row(6), " " * (start - 1) + text)
                self.assertEqual(term.cursor(), (start + n, 6))
                self.assertEqual(term.row(7), "")

    def test_empty_text_moves_cursor_to_column_40(self):
        term = self.run_ops("g:20,5", "t:7:", "c:X")
        self.assertEqual(term.find("X"), (40, 6))

    def test_two_calls_fill_consecutive_rows(self):
        term = self.run_ops("g:1,3", "t:7:abc", "t:7:hello!")
        self.assertEqual(term.find("abc"), (39, 4))
        self.assertEqual(term.find("hello!"), (37, 5))


class LongAndBottom(TxtCase):
    def test_eighty_or_more_start_at_cursor_and_wrap(self):
        # The start column is 0 or wraps below zero: gotoxy does nothing.
        for n in (80, 81, 82, 100):
            with self.subTest(length=n):
                text = LETTERS[:n]
                term = self.run_ops("g:10,5", "t:7:" + text)
                self.assertEqual(term.row(5), " " * 9 + text[:71])
                self.assertEqual(term.row(6), text[71:])
                self.assertEqual(term.cursor(), (n - 71 + 1, 6))

    def test_long_text_scrolls_at_bottom(self):
        text = LETTERS[:200]
        term = self.run_ops("g:1,1", "c:gone", "g:1,24", "t:7:" + text)
        self.assertIsNone(term.find("gone"))
        self.assertEqual([term.row(r) for r in (23, 24, 25)],
                         [text[:80], text[80:160], text[160:]])
        self.assertEqual(term.cursor(), (41, ROWS))

    def test_bottom_row_writes_at_cursor(self):
        for text in ("abc", "", "x" * 20):
            with self.subTest(text=text):
                term = self.run_ops("g:5,25", "t:7:" + text)
                self.assertEqual(term.row(ROWS), ("    " + text).rstrip())
                self.assertEqual(term.cursor(), (5 + len(text), ROWS))
                self.assertEqual(term.rows()[:ROWS - 1], [""] * (ROWS - 1))


class TextAsIs(TxtCase):
    def test_percent_signs_are_written_unchanged(self):
        for text in ("100%", "%%", "%d %s %n"):
            with self.subTest(text=text):
                term = self.run_ops("g:1,5", "t:7:" + text)
                self.assertEqual(term.row(6).strip(), text)
                self.assertEqual(term.find(text), (40 - len(text) // 2, 6))

    def test_line_feed_keeps_column_and_carriage_return_goes_left(self):
        # Both texts have 5 characters: the start column is 38.
        term = self.run_ops("g:1,5", "t:7:ab\\x0acd")
        self.assertEqual(term.find("ab"), (38, 6))
        self.assertEqual(term.find("cd"), (40, 7))
        term = self.run_ops("g:1,5", "t:7:ab\\x0dcd")
        self.assertEqual(term.row(6), "cd" + " " * 35 + "ab")
        self.assertEqual(term.cursor(), (3, 6))

    def test_cyrillic_text_is_centred_by_bytes(self):
        text = "ТЕКСТ"  # five code page 866 bytes
        term = self.run_ops("g:1,5", "t:7:" + "".join("\\x%02x" % b for b in text.encode("cp866")))
        self.assertEqual(term.find(text), (38, 6))


class Views(TxtCase):
    def test_view_is_centred_on_its_own_length(self):
        # The view's bytes and no more, though the text goes on behind it;
        # a NUL inside is one more character, shown as a blank. An odd length
        # beside an even one, and the empty view.
        for text, length, start in [("abcdefgh", 3, 39), ("abcdefgh", 4, 38),
                                    ("ab\\x00cd", 5, 38), ("", 0, 40)]:
            with self.subTest(text=text, length=length):
                term = self.run_ops("g:20,5", "v:7:%d:%s" % (length, text), "c:X")
                shown = text.replace("\\x00", " ")[:length]
                self.assertEqual(term.row(6), " " * (start - 1) + shown + "X")
                self.assertEqual(term.find("X"), (start + length, 6))

    def test_view_of_eighty_starts_at_the_cursor(self):
        term = self.run_ops("g:10,5", "v:7:80:" + LETTERS[:90])
        self.assertEqual(term.row(5), " " * 9 + LETTERS[:71])
        self.assertEqual(term.row(6), LETTERS[71:80])

    def test_view_colour_and_white_afterwards(self):
        term = self.run_ops("g:1,5", "v:132:3:abcdef", "c:X")
        self.assertCells(term, 39, 6, "abc", fg=RED, bg=BLACK, blink=True)
        self.assertEqual(term.cell(42, 6), Cell("X", WHITE, BLACK, False, False, False))


class Colours(TxtCase):
    def test_colour_of_text_and_white_afterwards(self):
        # colour argument, foreground, blink; 30 has a background bit that
        # must not take effect.
        for col, fg, blink in [(132, RED, True), (30, YELLOW, False), (2, 2, False)]:
            with self.subTest(col=col):
                term = self.run_ops("g:1,5", "t:%d:abc" % col, "c:X")
                self.assertCells(term, 39, 6, "abc", fg=fg, bg=BLACK, blink=blink)
                self.assertEqual(term.cell(42, 6), Cell("X", WHITE, BLACK, False, False, False))


if __name__ == "__main__":
    unittest.main()
