# SPDX-License-Identifier: MIT
"""The base of the console-rule tests: runs the console_ops driver, which
calls single console operations, on a pty (see ptyterm), and reads the
positions it reports on standard error.

Marks: a test may start the driver on a terminal that shows a letter in
every cell (`shown=marks()`), each cell's own (mark(col, row)), in the
terminal's colours, with the cursor at 1,1: what the driver leaves alone
still shows its mark, and rows that moved show the marks of others."""

import re

import ptyterm

# The sixteen DOS colours.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = range(
    8, 16)

_LETTERS = "abcdefghijklmnopqrstuvwxyz"


def mark(col, row):
    """The letter a terminal shown with marks() has at column `col`, row
    `row`: a row moved up or down shows other letters."""
    return _LETTERS[(col + row) % len(_LETTERS)]


def marks(columns=ptyterm.COLUMNS, rows=ptyterm.ROWS):
    """The bytes that fill a terminal of that size with its marks, the
    cursor then at 1,1."""
    out = bytearray()
    for row in range(1, rows + 1):
        out += b"\x1b[%d;1H" % row
        out += "".join(mark(col, row) for col in range(1, columns + 1)).encode()
    return bytes(out + b"\x1b[H")


_DECSCUSR = re.compile(rb"\x1b\[([0-9]*) q")
_DECTCEM = re.compile(rb"\x1b\[\?25([hl])")


def cursor_looks(raw):
    """The parameters of every DECSCUSR (the cursor's shape) in `raw`, in
    order ("" for ESC [ SP q)."""
    return [m.group(1).decode() for m in _DECSCUSR.finditer(raw)]


def cursor_shown(raw):
    """Every DECTCEM in `raw`, in order: True to show the cursor, False to
    hide it."""
    return [m.group(1) == b"h" for m in _DECTCEM.finditer(raw)]


def inside(rect, col, row):
    left, top, right, bottom = rect
    return left <= col <= right and top <= row <= bottom


class ConsoleCase(ptyterm.TermTestCase):
    def ops(self, *ops, **kwargs):
        """Runs the driver with `ops` and returns the Term (not waited)."""
        return self.spawn([ptyterm.program("console_ops"), *ops], **kwargs)

    def run_ops(self, *ops, **kwargs):
        """Runs the driver to its end; returns the Term."""
        term = self.ops(*ops, **kwargs)
        return self.finish(term)

    def finish(self, term):
        """Waits for the driver's end, which must be a clean one; returns
        the Term with the driver's last screen."""
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRestored(term, result)
        term.rewind_to_restore()  # the driver's last screen, before the exit's line end
        return term

    def reports(self, term):
        return term.result.stderr.decode().splitlines()

    def text_of(self, term, left, top, right, bottom):
        """The characters of a rectangle of the screen, a string a row,
        blanks kept."""
        return ["".join(term.cell(col, row).char for col in range(left, right + 1))
                for row in range(top, bottom + 1)]

    def assertMarksKept(self, term, but=()):
        """Every cell of the screen, but those of the rectangle `but`
        (left, top, right, bottom) or of a list of them, still shows its
        mark in the terminal's colours."""
        rects = [but] if but and isinstance(but[0], int) else list(but)
        for row in range(1, term.height + 1):
            for col in range(1, term.width + 1):
                if any(inside(rect, col, row) for rect in rects):
                    continue
                cell = term.cell(col, row)
                self.assertEqual((cell.char, cell.fg, cell.bg), (mark(col, row), None, None),
                                 "column %d, row %d\n%s" % (col, row, term.dump()))
