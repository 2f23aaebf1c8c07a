# SPDX-License-Identifier: MIT
"""A DOS screen of its own size on a real terminal, through the console_ops
driver: choose_screen_size and SUBPROG_SCREEN, what screen_columns and
screen_rows answer, and an 80x25 or 80x50 screen drawn at the top left of
a 120x40 pty that shows a mark in every cell (console_case): the text
wraps and scrolls at the DOS screen's edges, nothing is drawn past them or
past the terminal, and the terminal's cells outside keep their marks."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import ConsoleCase, mark, marks  # noqa: E402

BIG = (120, 40)

_CUP = re.compile(rb"\x1b\[([0-9]*)(?:;([0-9]*))?H")


def cursor_moves(raw):
    """Every absolute cursor move (CUP) in `raw`, as (column, row)."""
    return [(int(m.group(2) or 1), int(m.group(1) or 1)) for m in _CUP.finditer(raw)]


class Size(ConsoleCase):
    def test_what_the_routines_answer(self):
        rows = [
            # why, environment, ops, reports
            ("the terminal's own size", {}, ["z"], ["screen 120,40"]),
            ("80x25", {}, ["Z:80,25", "z"], ["size 1", "screen 80,25"]),
            ("80x43", {}, ["Z:80,43", "z"], ["size 1", "screen 80,43"]),
            ("80x50", {}, ["Z:80,50", "z"], ["size 1", "screen 80,50"]),
            ("0x0: the terminal's own again", {}, ["Z:80,25", "Z:0,0", "z"],
             ["size 1", "size 1", "screen 120,40"]),
            ("80x24 refused", {}, ["Z:80,24", "z"], ["size 0", "screen 120,40"]),
            ("81x25 refused", {}, ["Z:81,25", "z"], ["size 0", "screen 120,40"]),
            ("40x25 refused", {}, ["Z:40,25", "z"], ["size 0", "screen 120,40"]),
            ("0x25 refused", {}, ["Z:0,25", "z"], ["size 0", "screen 120,40"]),
            ("refused, the size chosen before stays", {}, ["Z:80,43", "Z:80,26", "z"],
             ["size 1", "size 0", "screen 80,43"]),
            ("SUBPROG_SCREEN=80x25", {"SUBPROG_SCREEN": "80x25"}, ["z"], ["screen 80,25"]),
            ("SUBPROG_SCREEN=80x43", {"SUBPROG_SCREEN": "80x43"}, ["z"], ["screen 80,43"]),
            ("SUBPROG_SCREEN=80x50", {"SUBPROG_SCREEN": "80x50"}, ["z"], ["screen 80,50"]),
            ("SUBPROG_SCREEN=80x24: the terminal's own", {"SUBPROG_SCREEN": "80x24"}, ["z"],
             ["screen 120,40"]),
            ("choose_screen_size beats SUBPROG_SCREEN", {"SUBPROG_SCREEN": "80x25"},
             ["Z:80,50", "z"], ["size 1", "screen 80,50"]),
            ("0x0 beats it too", {"SUBPROG_SCREEN": "80x25"}, ["Z:0,0", "z"],
             ["size 1", "screen 120,40"]),
            ("the window becomes the whole screen", {}, ["n:5,5,10,10", "Z:80,25", "N", "w"],
             ["size 1", "window 1,1,80,25", "at 1,1"]),
            ("a refused size keeps the window", {}, ["n:5,5,10,10", "Z:80,26", "N"],
             ["size 0", "window 5,5,10,10"]),
        ]
        for why, env, ops, reports in rows:
            with self.subTest(why):
                term = self.run_ops("c:.", *ops, env=env, size=BIG, stderr="pipe")
                self.assertEqual(self.reports(term), reports)


class DosScreen(ConsoleCase):
    def assertOnlyMovedOrBlank(self, term, written, right, bottom):
        """The cells of the DOS screen up to (right, bottom) that are not in
        `written` (a set of (column, row)) are blank, or show the mark of
        the cell below them (a scroll moved them up): nothing written was
        left behind."""
        for row in range(1, bottom + 1):
            for col in range(1, right + 1):
                if (col, row) in written:
                    continue
                self.assertIn(term.cell(col, row).char, (" ", mark(col, row + 1)),
                              "column %d, row %d\n%s" % (col, row, term.dump()))

    def test_80x25_wraps_and_scrolls_at_its_own_edges(self):
        for why, env, choose in (("choose_screen_size", {}, ["Z:80,25"]),
                                 ("SUBPROG_SCREEN", {"SUBPROG_SCREEN": "80x25"}, [])):
            with self.subTest(why):
                term = self.run_ops(*choose, "g:75,3", "c:0123456789", "w", "g:80,25", "c:Z",
                                    "w", "c:next", "w", env=env, size=BIG, shown=marks(*BIG),
                                    stderr="pipe")
                self.assertEqual(self.reports(term)[-3:], ["at 5,4", "at 1,25", "at 5,25"])
                # Z on the bottom-right cell scrolled the DOS screen up a row.
                self.assertEqual(self.text_of(term, 75, 2, 80, 2), ["012345"])
                self.assertEqual(self.text_of(term, 1, 3, 4, 3), ["6789"])
                self.assertEqual(term.cell(80, 24).char, "Z")
                self.assertEqual(self.text_of(term, 1, 25, 4, 25), ["next"])
                self.assertEqual(term.cursor(), (5, 25))
                written = {(75 + k, 2) for k in range(6)} | {(k, 3) for k in range(1, 5)} | {
                    (80, 24)} | {(k, 25) for k in range(1, 5)}
                self.assertOnlyMovedOrBlank(term, written, 80, 25)
                self.assertMarksKept(term, but=(1, 1, 80, 25))
                self.assertTrue(all(col <= 80 and row <= 25
                                    for col, row in cursor_moves(term.result.raw)))

    def test_80x50_on_40_rows_draws_what_fits(self):
        term = self.run_ops("Z:80,50", "g:1,40", "c:row40", "g:1,45", "c:hidden",
                            "g:75,38", "c:0123456789", "g:78,40", "c:ABCDE", "w", size=BIG,
                            shown=marks(*BIG), stderr="pipe")
        self.assertEqual(self.reports(term), ["size 1", "at 3,41"])
        self.assertEqual(self.text_of(term, 1, 40, 5, 40), ["row40"])
        self.assertEqual(self.text_of(term, 75, 38, 80, 38), ["012345"])
        self.assertEqual(self.text_of(term, 1, 39, 4, 39), ["6789"])
        self.assertEqual(self.text_of(term, 78, 40, 80, 40), ["ABC"])
        self.assertIsNone(term.find("hidden"))
        self.assertIsNone(term.find("DE"))
        written = [(1, 40, 5, 40), (75, 38, 80, 38), (1, 39, 4, 39), (78, 40, 80, 40)]
        self.assertMarksKept(term, but=written)
        self.assertTrue(all(col <= 80 and row <= 40
                            for col, row in cursor_moves(term.result.raw)))

    def test_80x50_on_40_rows_scrolls_the_rows_below_into_sight(self):
        term = self.run_ops("Z:80,50", "g:1,40", "c:row40", "g:1,41", "c:row41", "g:1,50",
                            "c:\\x0a", "w", size=BIG, shown=marks(*BIG), stderr="pipe")
        self.assertEqual(self.reports(term), ["size 1", "at 1,50"])
        self.assertEqual(self.text_of(term, 1, 39, 5, 40), ["row40", "row41"])
        self.assertOnlyMovedOrBlank(term, {(k, r) for k in range(1, 6) for r in (39, 40)}, 80,
                                    40)
        self.assertMarksKept(term, but=(1, 1, 80, 40))

    def test_a_terminal_smaller_than_the_screen_shows_what_fits(self):
        term = self.run_ops("g:55,3", "c:0123456789", "w", env={"SUBPROG_SCREEN": "80x25"},
                            size=(60, 20), shown=marks(60, 20), stderr="pipe")
        self.assertEqual(self.reports(term), ["at 65,3"])
        self.assertEqual(self.text_of(term, 55, 3, 60, 3), ["012345"])
        self.assertMarksKept(term, but=(55, 3, 60, 3))


if __name__ == "__main__":
    unittest.main()
