# SPDX-License-Identifier: MIT
"""The text window on a real terminal, through the console_ops driver on an
80x25 pty that shows a mark in every cell before the start (console_case):
the cursor's coordinates inside it, wrapping and scrolling at its edges,
clearing, rows inserted and deleted, the centred line and line input
keeping to it, invalid windows ignored, and the whole screen again. The
cells outside the window, those the driver never wrote included, keep
their marks."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import BLACK, BLUE, GREEN, RED, WHITE, ConsoleCase, mark, marks  # noqa: E402
from ptyterm import KEY_BACKSPACE as BACKSPACE, KEY_ENTER as ENTER  # noqa: E402

# The window of most tests: columns 11-30, rows 6-10 (20 x 5).
WINDOW = (11, 6, 30, 10)
SET_WINDOW = "n:%d,%d,%d,%d" % WINDOW
LEFT, TOP, RIGHT, BOTTOM = WINDOW
WIDTH = RIGHT - LEFT + 1


def in_window(col, row):
    """A window position as the screen's (column, row)."""
    return LEFT + col - 1, TOP + row - 1


class WindowCase(ConsoleCase):
    def run_marked(self, *ops, **kwargs):
        """The driver on a terminal that shows its marks, reports piped."""
        kwargs.setdefault("stderr", "pipe")
        return self.run_ops(*ops, shown=marks(), **kwargs)

    def window_text(self, term, rect=WINDOW):
        return self.text_of(term, *rect)


class Cursor(WindowCase):
    def test_gotoxy_counts_from_the_windows_corner_and_keeps_inside_it(self):
        rows = [
            # why, gotoxy's arguments, where the cursor is then (window), where X lands
            ("1,1 is the window's top-left corner", "1,1", (1, 1), in_window(1, 1)),
            ("its last column", "20,4", (20, 4), in_window(20, 4)),
            ("its bottom row", "1,5", (1, 5), in_window(1, 5)),
            ("16-bit arguments: 65538 is 2", "65538,3", (2, 3), in_window(2, 3)),
            ("past the right edge, inside the screen: nothing", "21,1", (5, 3), in_window(5, 3)),
            ("below the bottom, inside the screen: nothing", "1,6", (5, 3), in_window(5, 3)),
            ("column 0: nothing", "0,3", (5, 3), in_window(5, 3)),
            ("row 0: nothing", "3,0", (5, 3), in_window(5, 3)),
            ("the screen's corner: nothing", "80,25", (5, 3), in_window(5, 3)),
        ]
        for why, where, cursor, x_at in rows:
            with self.subTest(why):
                term = self.run_marked(SET_WINDOW, "g:5,3", "g:" + where, "w", "c:X")
                self.assertEqual(self.reports(term), ["at %d,%d" % cursor])
                self.assertEqual(term.cell(*x_at).char, "X", term.dump())
                self.assertMarksKept(term, but=x_at * 2)

    def test_a_new_window_puts_the_cursor_at_its_1_1(self):
        term = self.run_marked("g:40,20", SET_WINDOW, "N", "w", "c:A", "g:7,4",
                               "n:50,2,70,4", "N", "w", "c:B")
        self.assertEqual(self.reports(term),
                         ["window 11,6,30,10", "at 1,1", "window 50,2,70,4", "at 1,1"])
        self.assertEqual(term.cell(11, 6).char, "A")
        self.assertEqual(term.cell(50, 2).char, "B")
        self.assertEqual(term.cursor(), (51, 2))
        self.assertMarksKept(term, but=[(11, 6, 11, 6), (50, 2, 50, 2)])

    def test_one_cell_window(self):
        # Each glyph fills the window, and the wrap after it scrolls the
        # window: a blank is left.
        term = self.run_marked("n:5,5,5,5", "N", "c:abc", "w")
        self.assertEqual(self.reports(term), ["window 5,5,5,5", "at 1,1"])
        self.assertEqual(term.cell(5, 5).char, " ")
        self.assertMarksKept(term, but=(5, 5, 5, 5))


class WrapAndScroll(WindowCase):
    def test_text_wraps_at_the_right_edge(self):
        term = self.run_marked(SET_WINDOW, "g:15,2", "c:0123456789", "w")
        self.assertEqual(self.reports(term), ["at 5,3"])
        self.assertEqual(self.window_text(term, (25, 7, 30, 7)), ["012345"])
        self.assertEqual(self.window_text(term, (11, 8, 14, 8)), ["6789"])
        self.assertEqual(term.cursor(), (15, 8))
        self.assertMarksKept(term, but=(11, 7, 30, 8))

    def test_control_codes_keep_to_the_window(self):
        rows = [
            # why, text written at window 5,2, the window's rows 2-3 then, the cursor (window)
            ("CR to the window's left edge", "abc\\x0dX", ["X   abc" + " " * 13], (2, 2)),
            ("LF down, the column kept", "ab\\x0acd",
             ["    ab" + " " * 14, "      cd" + " " * 12], (9, 3)),
            ("BS stops at the window's left edge", "\\x0d\\x08\\x08Y", ["Y" + " " * 19], (2, 2)),
        ]
        for why, text, shown, cursor in rows:
            with self.subTest(why):
                term = self.run_marked(SET_WINDOW, "s", "g:5,2", "c:" + text, "w")
                self.assertEqual(self.window_text(term, (11, 7, 30, 6 + len(shown))), shown)
                self.assertEqual(self.reports(term), ["at %d,%d" % cursor])
                self.assertMarksKept(term, but=WINDOW)

    def test_the_bottom_right_cell_scrolls_the_window_only(self):
        # Five full rows and one letter more: the first row scrolls out.
        text = "".join(letter * WIDTH for letter in "ABCDE") + "F"
        term = self.run_marked(SET_WINDOW, "s", "c:" + text, "w")
        self.assertEqual(self.window_text(term),
                         [letter * WIDTH for letter in "BCDE"] + ["F" + " " * (WIDTH - 1)])
        self.assertEqual(self.reports(term), ["at 2,5"])
        self.assertEqual(term.cursor(), (12, 10))
        self.assertMarksKept(term, but=WINDOW)

    def test_rows_that_scroll_take_their_cells_along(self):
        # The driver wrote only a part of the window: nothing it wrote stays
        # behind where it was. A window of the screen's whole width moves
        # in a scroll region of the terminal's, with the marks the driver
        # never wrote over; a narrower one is drawn anew, and its cells the
        # driver never wrote are blank from then on.
        for why, window in (("narrower than the screen", WINDOW),
                            ("the screen's whole width", (1, 6, 80, 10))):
            with self.subTest(why):
                left, top, right, _ = window
                width = right - left + 1
                term = self.run_marked("n:%d,%d,%d,%d" % window, "g:1,2", "c:second", "g:1,5",
                                       "c:bottom\\x0a")
                text = self.window_text(term, window)
                self.assertEqual([row[:6] for row in text[::3]], ["second", "bottom"])
                self.assertEqual(text[4], " " * width, "the row scrolled in")
                if width < 80:
                    self.assertEqual(text[:4], ["second".ljust(width), " " * width,
                                                " " * width, "bottom".ljust(width)],
                                     term.dump())
                else:
                    # The marks moved up a row with the rest.
                    def moved(row, first=left):
                        return "".join(mark(col, row + 1) for col in range(first, right + 1))
                    self.assertEqual(text[:4], ["second" + moved(top, 7), moved(top + 1),
                                                moved(top + 2), "bottom" + moved(top + 3, 7)],
                                     term.dump())
                self.assertMarksKept(term, but=window)


class Clearing(WindowCase):
    def test_clrscr_clears_the_window_only(self):
        term = self.run_marked("g:3,3", "c:outside", SET_WINDOW, "g:4,4", "c:in", "k:2", "s",
                               "w")
        self.assertEqual(self.reports(term), ["at 1,1"])
        self.assertEqual(self.window_text(term), [" " * WIDTH] * 5)
        for col, row in ((11, 6), (30, 10), (20, 8)):
            cell = term.cell(col, row)
            self.assertEqual((cell.fg, cell.bg), (GREEN, BLACK))
        self.assertEqual(term.cursor(), (11, 6))
        self.assertEqual(self.text_of(term, 3, 3, 9, 3), ["outside"])
        self.assertMarksKept(term, but=(3, 3, 30, 10))

    def test_clear_to_row_end_stops_at_the_windows_edge(self):
        letters = "abcdefghijklmnopqrst"
        for why, col in (("from the middle", 5), ("from the first column", 1),
                         ("the last column alone", 20)):
            with self.subTest(why):
                term = self.run_marked(SET_WINDOW, "s", "g:1,2", "c:" + letters,
                                       "g:%d,2" % col, "b:1", "e", "w")
                self.assertEqual(self.reports(term), ["at %d,2" % col])
                self.assertEqual(self.window_text(term, (11, 7, 30, 7)),
                                 [letters[:col - 1].ljust(WIDTH)])
                # The blanks in the current attribute (the background just
                # chosen), the cells before them as written.
                for c in range(1, WIDTH + 1):
                    self.assertEqual(term.cell(*in_window(c, 2)).bg, BLUE if c >= col else None,
                                     "window column %d" % c)
                self.assertEqual(term.cursor(), in_window(col, 2))
                self.assertMarksKept(term, but=WINDOW)


class Rows(WindowCase):
    def test_insert_and_delete_rows(self):
        filled = ["1" * 19, "2" * 19, "3" * 19, "4" * 19, "5" * 19]
        write = [op for row, text in enumerate(filled, start=1)
                 for op in ("g:1,%d" % row, "c:" + text)]
        blank = " " * 19
        rows = [
            # why, operation, the cursor's row, the window's rows after, which is new
            ("insert in the middle", "I", 3, ["1", "2", None, "3", "4"]),
            ("insert on the bottom row", "I", 5, ["1", "2", "3", "4", None]),
            ("insert on the top row", "I", 1, [None, "1", "2", "3", "4"]),
            ("delete in the middle", "D", 3, ["1", "2", "4", "5", None]),
            ("delete the bottom row", "D", 5, ["1", "2", "3", "4", None]),
            ("delete the top row", "D", 1, ["2", "3", "4", "5", None]),
        ]
        for why, op, row, after in rows:
            with self.subTest(why):
                term = self.run_marked(SET_WINDOW, "s", *write, "g:3,%d" % row, "b:4", op, "w")
                self.assertEqual(self.reports(term), ["at 3,%d" % row])
                self.assertEqual(
                    [text[:19] for text in self.window_text(term)],
                    [blank if digit is None else digit * 19 for digit in after], term.dump())
                new = after.index(None) + TOP
                # The new blank row in the current attribute, the others as written.
                for r in range(TOP, BOTTOM + 1):
                    self.assertEqual(term.cell(15, r).bg, RED if r == new else None,
                                     "row %d" % r)
                self.assertEqual(term.cursor(), in_window(3, row))
                self.assertMarksKept(term, but=WINDOW)


class CentredLine(WindowCase):
    def test_txt_keeps_to_the_window(self):
        wide = (5, 3, 64, 12)
        long_text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"
        rows = [
            # why, window, cursor, text, where the text starts, the rows it takes
            ("a wide window: column 40 less half the length, of the window", wide, "1,2",
             "ABC", (43, 5), None),
            ("a narrow window: gotoxy outside it does nothing, at the cursor", WINDOW, "3,2",
             "ABC", (13, 7), None),
            ("a long text wraps at the window's right edge", WINDOW, "3,2", long_text,
             (13, 7), [long_text[:18], long_text[18:]]),
            ("on the window's bottom row: at the cursor", WINDOW, "3,5", "ABC", (13, 10),
             None),
        ]
        for why, window, cursor, text, start, wrapped in rows:
            with self.subTest(why):
                term = self.run_marked("n:%d,%d,%d,%d" % window, "s", "g:" + cursor,
                                       "t:14:" + text, "c:#")
                if wrapped is None:
                    after = (start[0] + len(text), start[1])
                    self.assertEqual(self.text_of(term, *start, *after), [text + "#"])
                else:
                    after = (LEFT + len(wrapped[1]), 8)
                    self.assertEqual(self.text_of(term, 13, 7, 30, 7), [wrapped[0]])
                    self.assertEqual(self.text_of(term, 11, 8, *after), [wrapped[1] + "#"])
                self.assertEqual(term.cell(*start).fg, 14)
                self.assertEqual(term.cell(*after).fg, WHITE, "white after txt")
                self.assertMarksKept(term, but=window)


class LineInput(WindowCase):
    def line(self, op, keys, before=()):
        """The driver reads a line with `op` in the window at its 3,2,
        typed as `keys`; returns the Term at its end."""
        term = self.ops(SET_WINDOW, "s", *before, "g:3,2", op, "w", shown=marks(),
                        stderr="pipe")
        term.wait_raw()
        self.type_keys(term, *keys)
        return self.finish(term)

    def test_the_line_is_echoed_in_the_window(self):
        long_line = "abcdefghijklmnopqrstuvwxy"
        rows = [
            # why, op, keys, the line, the window's rows 2-3, the cursor after (window)
            ("std::cin", "l", [b"hello", ENTER], "hello", ["  hello".ljust(WIDTH), " " * WIDTH],
             (1, 3)),
            ("fgets", "L", [b"hello", ENTER], "hello", ["  hello".ljust(WIDTH), " " * WIDTH],
             (1, 3)),
            ("wraps at the window's right edge", "L", [long_line.encode(), ENTER], long_line,
             ["  " + long_line[:18], long_line[18:].ljust(WIDTH)], (1, 4)),
            ("Backspace over the letter that wrapped", "L",
             [long_line[:18].encode(), b"x", BACKSPACE, BACKSPACE, b"Z", ENTER],
             long_line[:17] + "Z", ["  " + long_line[:17] + "Z", " " * WIDTH], (1, 4)),
        ]
        for why, op, keys, line, shown, cursor in rows:
            with self.subTest(why):
                term = self.line(op, keys, before=("g:1,4", "c:keep", "g:1,5", "c:this"))
                self.assertEqual(self.reports(term), ["line " + line, "at %d,%d" % cursor])
                self.assertEqual(self.window_text(term, (11, 7, 30, 8)), shown, term.dump())
                self.assertEqual(self.window_text(term, (11, 9, 14, 10)), ["keep", "this"])
                self.assertMarksKept(term, but=WINDOW)

    def test_enter_on_the_bottom_row_scrolls_the_window(self):
        term = self.ops(SET_WINDOW, "s", "g:1,1", "c:top", "g:2,5", "L", "w", shown=marks(),
                        stderr="pipe")
        term.wait_raw()
        self.type_keys(term, b"abc", ENTER)
        self.finish(term)
        self.assertEqual(self.reports(term), ["line abc", "at 1,5"])
        self.assertEqual(self.window_text(term),
                         [" " * WIDTH] * 3 + [" abc".ljust(WIDTH), " " * WIDTH])
        self.assertMarksKept(term, but=WINDOW)


class Invalid(WindowCase):
    def test_an_invalid_window_is_ignored(self):
        rows = [
            # why, set_window's arguments
            ("left column 0", "0,6,30,10"),
            ("top row 0", "11,0,30,10"),
            ("right past the screen", "11,6,81,10"),
            ("bottom past the screen", "11,6,30,26"),
            ("columns reversed", "31,6,30,10"),
            ("rows reversed", "11,11,30,10"),
            ("all negative", "-5,-5,-1,-1"),
        ]
        for why, bad in rows:
            with self.subTest(why):
                term = self.run_marked(SET_WINDOW, "g:3,2", "n:" + bad, "N", "w", "c:X")
                self.assertEqual(self.reports(term), ["window 11,6,30,10", "at 3,2"])
                self.assertEqual(term.cell(*in_window(3, 2)).char, "X")
                self.assertMarksKept(term, but=in_window(3, 2) * 2)

    def test_the_whole_screen_again(self):
        term = self.run_marked(SET_WINDOW, "n:1,1,80,25", "N", "w", "z", "g:80,25", "w",
                               "c:Z", "c:next")
        self.assertEqual(self.reports(term),
                         ["window 1,1,80,25", "at 1,1", "screen 80,25", "at 80,25"])
        # The whole screen scrolled: each row shows the marks of the one
        # below it.
        self.assertEqual(term.row(24), "".join(mark(col, 25) for col in range(1, 80)) + "Z")
        self.assertEqual(term.row(25), "next")
        self.assertEqual(term.row(1), "".join(mark(col, 2) for col in range(1, 81)))


if __name__ == "__main__":
    unittest.main()
