# SPDX-License-Identifier: MIT
"""The showcase program on an 80x25 terminal: its centred coloured lines, the
angle table, the generator draws and the factorials land on the rows and
columns and in the colours a user sees, and it ends at the key-wait prompt
(a key clears the screen with status 0, Esc leaves it with status 1)."""

import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptyterm  # noqa: E402

PROMPT = "ESC aborts or press a key..."

# DOS colours.
BROWN, LIGHT_GREY, RED = 6, 7, 4
LIGHT_GREEN, LIGHT_CYAN, YELLOW, WHITE = 10, 11, 14, 15

# The centred lines: row, text, colour. Each is centred on 80 columns: it
# starts in column 40 - len // 2.
CENTRED = [
    (2, "subprog: routines for a DOS text console", YELLOW),
    (3, "ТЕКСТОВАЯ ГРАФИКА", LIGHT_GREEN),
    (4, "centred with txt, 80 columns, sixteen colours", LIGHT_CYAN),
]

# The angle table: a row each, the fields at columns 3, 16, 26 and 38: the
# angle, grad in whole degrees, whole arc-seconds and turns_deg.min.sec.
# The radian is 57.295779515 degrees, a little more than 180/pi, so 2 pi
# is one turn and 0 degrees.
TABLE_COLUMNS = (3, 16, 26, 38)
TABLE = [
    (6, ("angle", "degrees", "seconds", "turns_degrees.minutes.seconds.")),
    (7, ("0", "0", "0", " 0.0.0.")),
    (8, ("pi/4", "45", "162000", " 45.0.0.")),
    (9, ("1 rad", "57", "206265", " 57.17.45.")),
    (10, ("-1 rad", "-57", "-206265", " -57.17.45.")),
    (11, ("pi", "180", "648000", " 180.0.0.")),
    (12, ("2 pi", "360", "1296000", "1_0.0.0.")),
    (13, ("-7 pi", "-1260", "-4536000", "-3_-180.0.0.")),
]

# Generator draws from the built-in seeds, and factorials in the number text
# (from 2^24 on in scientific notation).
OTHER_ROWS = {
    15: "  chr(10, 1)       1 7 7 4 5 3",
    16: "  chr1(10.0, 0.0)  0.00326 0.186341 2.314562",
    18: "  1! 1   5! 120   10! 3628800   15! 1.307674e+12   20! 2.432902e+18",
    20: "   " + PROMPT,
}


def showcase():
    path = os.environ.get("APND_SHOWCASE")
    if not path:
        build = os.environ.get("APND_BUILD")
        if not build:
            raise RuntimeError("APND_SHOWCASE and APND_BUILD not set: run through ctest")
        path = Path(build) / "examples" / "showcase"
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"{path} not built")
    return path


def table_line(fields):
    line = ""
    for column, text in zip(TABLE_COLUMNS, fields):
        line = line.ljust(column - 1) + text
    return line


class Showcase(unittest.TestCase):
    def setUp(self):
        self.term = ptyterm.Term([showcase()])
        self.addCleanup(self.term.close)
        self.term.wait_text(PROMPT)
        self.term.wait_raw()

    def assert_cells(self, row, first, text, fg, blink=False):
        """The cells of `text` from column `first` of `row`: its characters in
        foreground `fg` on black. The showcase chooses its colours, so every
        cell it draws carries the whole DOS attribute, the background black,
        whatever the terminal's own."""
        cells = [self.term.cell(first + i, row) for i in range(len(text))]
        got = [(c.char, c.fg, c.bg, c.blink) for c in cells]
        want = [(char, fg, 0, blink) for char in text]
        self.assertEqual(got, want, f"{text!r} at column {first}, row {row}")

    def test_screen_at_the_prompt(self):
        expected = [""] * ptyterm.ROWS
        for row, text, _ in CENTRED:
            expected[row - 1] = " " * (40 - len(text) // 2 - 1) + text
        for row, fields in TABLE:
            expected[row - 1] = table_line(fields)
        for row, text in OTHER_ROWS.items():
            expected[row - 1] = text
        self.assertEqual(self.term.rows(), expected, "\n" + self.term.dump())
        # Waiting behind the prompt.
        self.assertEqual(self.term.cursor(), (4 + len(PROMPT), 20))

    def test_colours(self):
        for row, text, colour in CENTRED:
            self.assert_cells(row, 40 - len(text) // 2, text, colour)
        # Table: a brown heading, the angles' names in light grey. The
        # values are grad's, written through std::cout, which does not take
        # the console's attribute.
        heading = TABLE[0][1]
        for column, text in zip(TABLE_COLUMNS, heading):
            self.assert_cells(6, column, text, BROWN)
        for row, fields in TABLE[1:]:
            self.assert_cells(row, TABLE_COLUMNS[0], fields[0], LIGHT_GREY)
        self.assert_cells(15, 3, "chr(10, 1)", LIGHT_GREY)
        self.assert_cells(15, 19, " 1 7 7 4 5 3", WHITE)
        self.assert_cells(18, 3, "1! ", LIGHT_GREY)
        self.assert_cells(18, 6, "1", WHITE)
        self.assert_cells(20, 4, PROMPT, RED, blink=True)

    def test_key_clears_the_screen(self):
        self.term.send(b"x")
        result = self.term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.term.rows(), [""] * ptyterm.ROWS, "\n" + self.term.dump())
        self.assertEqual(self.term.cursor(), (1, 1))
        self.assertIsNone(ptyterm.termios_restored(self.term.termios_before,
                                                   result.termios_after))

    def test_esc_leaves_the_screen(self):
        self.term.send(ptyterm.KEY_ESC)
        result = self.term.wait_exit()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.term.row(20), OTHER_ROWS[20])
        self.assertEqual(self.term.row(2).strip(), CENTRED[0][1])
        self.assertIsNone(ptyterm.termios_restored(self.term.termios_before,
                                                   result.termios_after))


if __name__ == "__main__":
    unittest.main()
