# SPDX-License-Identifier: MIT
"""save_cells and restore_cells on a real terminal, through the
console_ops driver on an 80x25 pty: the bytes a rectangle is saved as, a
rectangle put back across a window's edge as it was, and the rectangles
both refuse, which change nothing."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import BLACK, BLUE, GREEN, RED, YELLOW, ConsoleCase, marks  # noqa: E402


def hex_cells(*cells):
    """The report of a save: each (character, attribute) as two hex bytes."""
    return " ".join("%02X %02X" % (ord(ch), attr) for ch, attr in cells)


REFUSED = [
    # why, the rectangle
    ("left column 0", "0,1,2,1"),
    ("top row 0", "1,0,2,1"),
    ("right past the screen", "79,1,81,1"),
    ("bottom past the screen", "1,25,2,26"),
    ("columns reversed", "3,1,2,1"),
    ("rows reversed", "1,3,2,2"),
]


class Saved(ConsoleCase):
    def test_the_bytes_of_a_rectangle(self):
        rows = [
            # why, ops before the save, the rectangle, the report
            ("the terminal's colours: attribute 7", ["s", "c:AB"], "1,1,2,1",
             hex_cells(("A", 7), ("B", 7))),
            ("the whole attribute: blink, background, foreground", ["s", "a:158", "c:AB"],
             "1,1,2,1", hex_cells(("A", 0x9E), ("B", 0x9E))),
            ("row by row", ["s", "k:2", "c:ab", "g:1,2", "k:4", "c:cd"], "1,1,2,2",
             hex_cells(("a", 2), ("b", 2), ("c", 4), ("d", 4))),
            ("a cell never written: a blank in 7", [], "5,5,5,5", hex_cells((" ", 7))),
            ("code page bytes as they are", ["s", "c:\\xC9\\x01"], "1,1,2,1",
             hex_cells(("\xC9", 7), ("\x01", 7))),
            ("a blank cleared in DOS colours: light grey on black", ["k:7", "s"], "3,3,3,3",
             hex_cells((" ", 7))),
            # Z on the bottom-right cell scrolls the screen up: the row
            # brought in is blank in the current attribute.
            ("the bottom-right cell", ["g:80,25", "k:14", "c:Z"], "80,24,80,25",
             hex_cells(("Z", 14), (" ", 14))),
        ]
        for why, ops, rect, report in rows:
            with self.subTest(why):
                term = self.run_ops(*ops, "S:" + rect, stderr="pipe")
                self.assertEqual(self.reports(term), ["saved 1 " + report])

    def test_a_refused_rectangle_copies_nothing(self):
        for why, rect in REFUSED:
            with self.subTest(why):
                term = self.run_ops("s", "c:ABC", "S:" + rect, stderr="pipe")
                report = self.reports(term)[0].split()
                self.assertEqual(report[:2], ["saved", "0"])
                # The buffer as the driver filled it: no byte written.
                self.assertEqual(set(report[2:]) - {"EE"}, set(), report)


class PutBack(ConsoleCase):
    def popup(self, rect, *ops):
        """A pop-up over `rect`: its cells saved, a window over part of it
        cleared and written, the cells put back."""
        return ("S:" + rect, "n:20,5,40,12", "a:30", "s", "c:popup", *ops, "R:" + rect)

    def test_across_a_windows_edge_as_it_was(self):
        # The rectangle takes columns 35-45 of rows 10-14: the window's
        # bottom-right corner and the screen around it.
        rect = (35, 10, 45, 14)
        before = [op for row in range(10, 15)
                  for op in ("g:30,%d" % row, "k:%d" % (row - 8), "b:%d" % (row % 8),
                             "c:%02d-colours-%02d" % (row, row))]
        term = self.run_ops("s", *before, *self.popup("35,10,45,14"), "N", "w", stderr="pipe")
        reports = self.reports(term)
        self.assertEqual(reports[0].split()[:2], ["saved", "1"])
        self.assertEqual(reports[1:], ["restored 1", "window 20,5,40,12", "at 6,1"])
        for row in range(10, 15):
            text = "%02d-colours-%02d" % (row, row)
            self.assertEqual(self.text_of(term, 35, row, 45, row), [text[5:] + " " * 3])
            for col in range(rect[0], rect[2] + 1):
                cell = term.cell(col, row)
                if col < 30 + len(text):
                    want = (row - 8, row % 8)
                else:
                    want = (None, None)  # cleared before the first colour
                self.assertEqual((cell.fg, cell.bg), want, "column %d, row %d" % (col, row))
        # The window's part outside the rectangle is the pop-up's.
        self.assertEqual(self.text_of(term, 20, 5, 25, 5), ["popup "])
        self.assertEqual((term.cell(20, 5).fg, term.cell(20, 5).bg), (YELLOW, BLUE))
        self.assertEqual(term.cell(34, 12).bg, BLUE)
        # The cursor stays where the pop-up left it.
        self.assertEqual(term.cursor(), (25, 5))

    def test_cells_never_written_show_what_they_showed(self):
        # Saved and put back at once: the screen as it was, the marks of
        # the cells the driver never wrote included.
        term = self.run_ops("g:3,3", "k:2", "c:green", "S:1,2,10,4", "R:1,2,10,4",
                            shown=marks(), stderr="pipe")
        self.assertEqual(self.reports(term)[1:], ["restored 1"])
        self.assertEqual(self.text_of(term, 3, 3, 7, 3), ["green"])
        self.assertEqual(term.cell(3, 3).fg, GREEN)
        self.assertMarksKept(term, but=(3, 3, 7, 3))

    def test_the_attribute_put_back_whole(self):
        # Saved before the program's first colour, put back after it: each
        # cell in the attribute saved, 7 then light grey on black.
        term = self.run_ops("s", "c:plain", "S:1,1,5,1", "k:4", "s", "R:1,1,5,1", "g:1,2", "c:!",
                            stderr="pipe")
        self.assertEqual(term.row(1), "plain")
        for col in range(1, 6):
            cell = term.cell(col, 1)
            self.assertEqual((cell.fg, cell.bg), (7, BLACK))
        self.assertEqual((term.cell(1, 2).fg, term.cell(1, 2).bg), (RED, BLACK))

    def test_a_refused_rectangle_changes_nothing(self):
        for why, rect in REFUSED:
            with self.subTest(why):
                term = self.run_ops("s", "c:ABCDEFGH", "g:1,25", "c:bottom", "S:1,1,80,1",
                                    "g:1,1", "c:12345678", "R:" + rect, "w", stderr="pipe")
                self.assertEqual(self.reports(term)[1:], ["restored 0", "at 9,1"])
                self.assertEqual(term.row(1), "12345678")
                self.assertEqual(term.row(25), "bottom")
                self.assertEqual(term.rows()[1:24], [""] * 23)


if __name__ == "__main__":
    unittest.main()
