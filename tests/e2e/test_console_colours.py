# SPDX-License-Identifier: MIT
"""The DOS colours on a real terminal, through the console_ops driver on an
80x25 pty: before the program's first colour choice every cell it writes
or clears is in the terminal's own colours, from it on none is; what
set_background, set_text_attribute and set_intensity do to the cells, and
text_attribute's answer. (pausec's prompt is no choice: apnd's screens keep
the terminal's colours, test_console_pausec and test_screen_startup.)"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import (BLACK, BLUE, BROWN, CYAN, GREEN, LIGHT_GREY, RED,  # noqa: E402
                          WHITE, YELLOW, ConsoleCase)

# Every way of writing or clearing cells: clrscr, glyphs, clear_to_row_end,
# insert_row and delete_row, put_char and put_text, standard output, and a
# scroll of the whole screen.
EVERY_WAY = ["s", "g:1,10", "c:written", "g:3,12", "e", "I", "D", "h:65", "x:text",
             "o:cout", "g:76,25", "c:scroll\\x0a"]


def assertWritten(case, term):
    """The text of EVERY_WAY where it ends, two rows up."""
    case.assertEqual(term.row(8), "written", term.dump())
    case.assertEqual(term.row(10), "  Atextcout")
    case.assertEqual(term.row(23), " " * 75 + "scrol")
    case.assertEqual(term.row(24), "l")


class FirstChoice(ConsoleCase):
    def assertEveryCell(self, term, fg, bg):
        for row in range(1, 26):
            for col in range(1, 81):
                cell = term.cell(col, row)
                self.assertEqual((cell.fg, cell.bg), (fg, bg), "column %d, row %d: %r\n%s"
                                 % (col, row, cell.char, term.dump()))

    def test_before_it_the_terminals_own_colours(self):
        rows = [
            # why, ops before the cells are written
            ("nothing chosen", []),
            ("set_intensity with another value is no choice", ["i:3", "i:-1"]),
            ("text_attribute is no choice", ["A"]),
        ]
        for why, ops in rows:
            with self.subTest(why):
                term = self.run_ops(*ops, *EVERY_WAY, stderr="pipe")
                assertWritten(self, term)
                self.assertEveryCell(term, None, None)

    def test_from_it_on_the_whole_attribute(self):
        rows = [
            # why, the first choice, the foreground and background of every cell then
            ("textcolor", ["k:2"], GREEN, BLACK),
            ("textcolor 7: light grey, not the terminal's own", ["k:7"], LIGHT_GREY, BLACK),
            ("set_text_attribute", ["a:%d" % (YELLOW + (BLUE << 4))], YELLOW, BLUE),
            ("set_text_attribute 7", ["a:7"], LIGHT_GREY, BLACK),
            ("set_background", ["b:%d" % CYAN], LIGHT_GREY, CYAN),
            ("set_background 0", ["b:0"], LIGHT_GREY, BLACK),
            ("set_intensity dim", ["i:0"], LIGHT_GREY, BLACK),
            ("set_intensity normal", ["i:1"], LIGHT_GREY, BLACK),
            ("set_intensity bright", ["i:2"], WHITE, BLACK),
            ("txt, which ends in white", ["t:4:"], WHITE, BLACK),
        ]
        for why, choice, fg, bg in rows:
            with self.subTest(why):
                term = self.run_ops(*choice, *EVERY_WAY)
                assertWritten(self, term)
                self.assertEveryCell(term, fg, bg)


class Attributes(ConsoleCase):
    def test_what_the_cells_get(self):
        rows = [
            # why, ops, the foreground, background and blink of "X" then
            ("set_background keeps the foreground", ["k:14", "b:1"], YELLOW, BLUE, False),
            ("set_background takes bits 0-2 only", ["b:12"], LIGHT_GREY, RED, False),
            ("textcolor keeps the background", ["b:1", "k:14"], YELLOW, BLUE, False),
            ("textcolor keeps it, blink and all", ["b:2", "k:132"], RED, GREEN, True),
            ("set_text_attribute: all of it", ["a:%d" % (128 + (BLUE << 4) + YELLOW)], YELLOW,
             BLUE, True),
            ("set_background keeps blink", ["a:132", "b:6"], RED, BROWN, True),
            ("dim clears the intensity bit", ["k:12", "i:0"], RED, BLACK, False),
            ("bright sets it", ["k:4", "i:2"], 12, BLACK, False),
            ("bright keeps the background", ["b:1", "k:2", "i:2"], 10, BLUE, False),
            ("normal: the attribute of the start", ["a:158", "i:1"], LIGHT_GREY, BLACK, False),
        ]
        for why, ops, fg, bg, blink in rows:
            with self.subTest(why):
                term = self.run_ops("s", *ops, "g:5,5", "c:X")
                cell = term.cell(5, 5)
                self.assertEqual((cell.char, cell.fg, cell.bg, cell.blink), ("X", fg, bg, blink))

    def test_text_attribute_answers(self):
        rows = [
            # why, ops, the answer
            ("at the start: 7", [], 7),
            ("textcolor", ["k:14"], 14),
            ("textcolor's argument is a 16-bit int", ["k:65550"], 14),
            ("textcolor with blink", ["k:142"], 142),
            ("and a background", ["k:14", "b:1"], 30),
            ("set_text_attribute", ["a:158"], 158),
            ("set_text_attribute takes the low byte", ["a:300"], 44),
            ("set_background takes bits 0-2", ["b:9"], 23),
            ("bright", ["i:2"], 15),
            ("dim", ["k:14", "i:0"], 6),
            ("normal", ["a:158", "i:1"], 7),
            ("set_intensity with another value: nothing", ["k:2", "i:7"], 2),
            ("txt ends in white", ["t:4:x"], 15),
        ]
        for why, ops, answer in rows:
            with self.subTest(why):
                term = self.run_ops("c:.", *ops, "A", stderr="pipe")
                self.assertEqual(self.reports(term), ["attr %d" % answer])


if __name__ == "__main__":
    unittest.main()
