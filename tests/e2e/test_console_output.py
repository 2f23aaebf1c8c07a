# SPDX-License-Identifier: MIT
"""The console's output operations on a real terminal, through the
console_ops driver: wrap and scroll, control codes, gotoxy outside the
window, the window's size, colours."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from console_case import BLACK, GREEN, RED, WHITE, YELLOW, ConsoleCase  # noqa: E402
from ptyterm import ROWS  # noqa: E402


class Cprintf(ConsoleCase):
    def test_past_last_column_continues_on_next_row(self):
        term = self.run_ops("g:75,3", "c:0123456789", "w", stderr="pipe")
        self.assertEqual(term.row(3), " " * 74 + "012345")
        self.assertEqual(term.row(4), "6789")
        self.assertEqual(self.reports(term), ["at 5,4"])
        self.assertEqual(term.cursor(), (5, 4))

    def test_last_column_moves_cursor_to_next_row_at_once(self):
        # After the 80th column the cursor is at the left edge of the next
        # row at once: wherey says so before anything more is written, and a
        # CR there keeps the cursor on that row.
        term = self.run_ops("g:71,3", "c:0123456789", "w", "c:\\x0dX", stderr="pipe")
        self.assertEqual(self.reports(term), ["at 1,4"])
        self.assertEqual(term.row(3), " " * 70 + "0123456789")
        self.assertEqual(term.row(4), "X")

    def test_bottom_right_cell_scrolls_window(self):
        term = self.run_ops("g:1,1", "c:top", "g:1,2", "c:second", "g:80,25", "c:Z", "w",
                            "c:next", stderr="pipe")
        self.assertEqual(term.row(1), "second")
        self.assertEqual(term.row(ROWS - 1), " " * 79 + "Z")
        self.assertEqual(term.row(ROWS), "next")
        self.assertEqual(self.reports(term), ["at 1,25"])

    def test_control_codes(self):
        cases = [
            # name, ops, {row: text}, cursor after
            ("LF keeps the column", ["g:10,5", "c:ab\\x0acd"],
             {5: " " * 9 + "ab", 6: " " * 11 + "cd"}, (14, 6)),
            ("LF on the bottom row scrolls", ["g:5,25", "c:ab\\x0acd"],
             {24: "    ab", 25: " " * 6 + "cd"}, (9, 25)),
            ("CR to the left edge", ["g:10,5", "c:abc\\x0dX"], {5: "X" + " " * 8 + "abc"}, (2, 5)),
            ("BS one column left, erasing nothing", ["g:10,5", "c:abc\\x08\\x08"],
             {5: " " * 9 + "abc"}, (11, 5)),
            ("BS then overwrite", ["g:10,5", "c:abc\\x08X"], {5: " " * 9 + "abX"}, (13, 5)),
            ("BS at the left edge stays", ["g:1,5", "c:\\x08Y"], {5: "Y"}, (2, 5)),
            ("BEL does not move", ["g:10,5", "c:a\\x07b"], {5: " " * 9 + "ab"}, (12, 5)),
        ]
        for name, ops, rows, cursor in cases:
            with self.subTest(name):
                term = self.run_ops(*ops)
                for row, text in rows.items():
                    self.assertEqual(term.row(row), text, term.dump())
                self.assertEqual(term.cursor(), cursor)

    def test_bell_reaches_terminal(self):
        term = self.run_ops("c:\\x07")
        self.assertEqual(term.screen.bells, 1)

    def test_other_codes_show_as_glyphs(self):
        glyphs = [
            (0x01, "☺"), (0x02, "☻"), (0x03, "♥"), (0x04, "♦"), (0x09, "○"),
            (0x0C, "♀"), (0x1A, "→"), (0x1B, "←"), (0x7F, "⌂"),
            (0x80, "А"), (0xA0, "а"), (0xB0, "░"), (0xC4, "─"), (0xE0, "р"), (0xF0, "Ё"),
        ]
        text = "".join("\\x%02x" % code for code, _ in glyphs)
        term = self.run_ops("g:1,3", "c:" + text)
        self.assertEqual(term.row(3), "".join(g for _, g in glyphs))
        self.assertEqual(term.cursor(), (len(glyphs) + 1, 3))

    def test_formats_like_printf(self):
        for fmt, value, text in [("n=%+5d|", 42, "n=  +42|"), ("%-4x|", 255, "ff  |"),
                                 ("%d%%", -7, "-7%")]:
            with self.subTest(fmt):
                term = self.run_ops("g:1,2", "f:%s:%d" % (fmt, value))
                self.assertEqual(term.row(2), text)

class Gotoxy(ConsoleCase):
    def test_outside_window_does_nothing(self):
        for pos in ["0,5", "81,5", "5,0", "5,26", "-1,-1", "0,0", "81,26", "-32768,3"]:
            with self.subTest(pos=pos):
                term = self.run_ops("g:10,7", "g:" + pos, "c:X", "w", stderr="pipe")
                self.assertEqual(term.find("X"), (10, 7), term.dump())
                self.assertEqual(self.reports(term), ["at 11,7"])

    def test_window_corners_are_inside(self):
        term = self.run_ops("g:80,1", "c:A", "g:1,25", "c:B", "g:1,1", "c:C")
        self.assertEqual(term.find("A"), (80, 1))
        self.assertEqual(term.find("B"), (1, 25))
        self.assertEqual(term.find("C"), (1, 1))

class WindowSize(ConsoleCase):
    """The window is the terminal's size, whatever it is."""

    def test_wider_and_taller_terminal(self):
        term = self.run_ops("g:95,3", "c:0123456789", "w", "g:100,30", "w", "g:101,5", "g:5,31",
                            "w", stderr="pipe", size=(100, 30))
        self.assertEqual(term.row(3), " " * 94 + "012345")
        self.assertEqual(term.row(4), "6789")
        self.assertEqual(self.reports(term), ["at 5,4", "at 100,30", "at 100,30"])

    def test_txt_centres_on_column_40_whatever_the_width(self):
        term = self.run_ops("g:1,5", "t:7:abc", size=(100, 30))
        self.assertEqual(term.find("abc"), (39, 6))

    def test_size_is_read_again_after_a_resize(self):
        term = self.ops("K", "g:90,28", "c:X", "w", stderr="pipe")
        term.wait_raw()
        term.resize(100, 30)
        term.settle()
        term.send(b"k")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.reports(term), ["key 107", "at 91,28"])
        self.assertEqual(term.find("X"), (90, 28))

class Colours(ConsoleCase):
    def test_textcolor_sets_foreground_and_blink_only(self):
        term = self.run_ops("g:1,2", "c:d", "k:30", "c:y", "k:132", "c:r", "k:15", "c:w",
                            "k:2", "c:g")
        # Text before any textcolor takes the terminal's own colours; from
        # the program's first colour on, the whole DOS attribute, on black.
        self.assertEqual(term.cell(1, 2), ptyterm.Cell("d", None, None, False, False, False))
        expected = [("y", YELLOW, False), ("r", RED, True), ("w", WHITE, False),
                    ("g", GREEN, False)]
        for col, (ch, fg, blink) in enumerate(expected, start=2):
            cell = term.cell(col, 2)
            self.assertEqual((cell.char, cell.fg, cell.bg, cell.blink), (ch, fg, BLACK, blink))

    def test_clrscr_fills_in_current_attribute_and_homes(self):
        term = self.run_ops("g:5,5", "c:old", "k:2", "s", "w", stderr="pipe")
        self.assertEqual(term.rows(), [""] * ROWS)
        self.assertEqual(self.reports(term), ["at 1,1"])
        for col, row in ((1, 1), (80, 25), (40, 12)):
            cell = term.cell(col, row)
            self.assertEqual((cell.fg, cell.bg, cell.blink), (GREEN, BLACK, False))

    def test_cout_text_moves_the_console_cursor(self):
        # Standard output on the terminal: LF starts the next row at column
        # 1, and wherey follows what cout wrote.
        term = self.run_ops("g:10,3", "o:ab\\x0acd", "w", "c:X", stderr="pipe")
        self.assertEqual(term.row(3), " " * 9 + "ab")
        self.assertEqual(term.row(4), "cdX")
        self.assertEqual(self.reports(term), ["at 3,4"])


if __name__ == "__main__":
    unittest.main()
