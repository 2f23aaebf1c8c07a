# SPDX-License-Identifier: MIT
"""put_char, put_text and beep on a real terminal, through the console_ops
driver on an 80x25 pty: put_char shows every byte 0-255 as cprintf shows
it, both return what the header says, put_text writes as cprintf("%s")
does, and each bell reaches the terminal once."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import ConsoleCase  # noqa: E402


def each_byte(write):
    """Ops that write every byte 0-255 with `write` (an op prefix), each at
    a place of its own: 32 a row, on every other row from row 2, every
    other column."""
    ops = ["s"]
    for code in range(256):
        ops += ["g:%d,%d" % (code % 32 * 2 + 1, code // 32 * 2 + 2), write % code]
    return ops


class PutChar(ConsoleCase):
    def test_every_byte_as_cprintf_shows_it(self):
        by_put_char = self.run_ops(*each_byte("h:%d"))
        by_cprintf = self.run_ops(*each_byte("f:%%c:%d"))
        for row in range(1, 26):
            for col in range(1, 81):
                self.assertEqual(by_put_char.cell(col, row), by_cprintf.cell(col, row),
                                 "column %d, row %d" % (col, row))
        self.assertEqual(by_put_char.cursor(), by_cprintf.cursor())
        self.assertEqual(by_put_char.screen.bells, 1)
        self.assertEqual(by_cprintf.screen.bells, 1)
        # A few bytes as the console shows them: NUL blank; BEL, BS, LF and
        # CR act and leave their cell blank; the rest glyphs of code page 866.
        shown = {0: " ", 1: "☺", 7: " ", 8: " ", 9: "○", 10: " ", 13: " ", 27: "←", 65: "A",
                 0x7F: "⌂", 0x80: "А", 0xB0: "░", 0xDB: "█", 0xE0: "р", 0xF0: "Ё"}
        for code, glyph in shown.items():
            cell = by_put_char.cell(code % 32 * 2 + 1, code // 32 * 2 + 2)
            self.assertEqual(cell.char, glyph, "byte %d" % code)

    def test_what_it_returns(self):
        rows = [
            # why, put_char's argument, what it returns, the glyph written
            ("a letter", "65", 65, "A"),
            ("the low byte only", "321", 65, "A"),
            ("-1: byte 255", "-1", 255, "\xa0"),
            ("0", "0", 0, " "),
            ("a glyph above 127", "160", 160, "а"),
        ]
        for why, arg, answer, glyph in rows:
            with self.subTest(why):
                term = self.run_ops("g:3,3", "H:" + arg, stderr="pipe")
                self.assertEqual(self.reports(term), ["put %d" % answer])
                self.assertEqual(term.cell(3, 3).char, glyph)


class PutText(ConsoleCase):
    def test_as_cprintf_writes_it(self):
        rows = [
            # why, where, the text, environment, the count returned, the rows
            # from row 2 on, the cursor
            ("plain text", "1,2", "abc", {}, 3, ["abc"], (4, 2)),
            ("empty", "1,2", "", {}, 0, [""], (1, 2)),
            ("code page glyphs", "1,2", "\\xC9\\xCD\\xBB", {}, 3, ["╔═╗"], (4, 2)),
            ("LF keeps the column", "1,2", "ab\\x0acd", {}, 5, ["ab", "  cd"], (5, 3)),
            ("wraps at the right edge", "75,2", "0123456789", {}, 10,
             [" " * 74 + "012345", "6789"], (5, 3)),
            ("UTF-8 text: a cell a character, its bytes counted", "1,2", "Жé",
             {"SUBPROG_TEXT": "utf8"}, 4, ["Ж?"], (3, 2)),
        ]
        for why, where, text, env, count, shown, cursor in rows:
            with self.subTest(why):
                term = self.run_ops("g:" + where, "X:" + text, env=env, stderr="pipe")
                self.assertEqual(self.reports(term), ["put %d" % count])
                self.assertEqual(term.rows()[1:1 + len(shown)], shown)
                self.assertEqual(term.cursor(), cursor)


class Beep(ConsoleCase):
    def test_each_bell_reaches_the_terminal(self):
        rows = [
            # why, ops, bells
            ("beep", ["B"], 1),
            ("beep twice", ["B", "B"], 2),
            ("beep as the first call", ["B", "c:after"], 1),
            ("put_char(7)", ["h:7"], 1),
            ("put_text with a BEL", ["x:a\\x07b"], 1),
        ]
        for why, ops, bells in rows:
            with self.subTest(why):
                term = self.run_ops("g:10,5", *ops, "w", stderr="pipe")
                self.assertEqual(term.screen.bells, bells)
                # Nothing drawn for it; the cursor where the text left it.
                text = "".join(op[2:].replace("\\x07", "") for op in ops
                               if op[0] in "cx")
                self.assertEqual(term.row(5), (" " * 9 + text).rstrip())
                self.assertEqual(self.reports(term), ["at %d,5" % (10 + len(text))])


if __name__ == "__main__":
    unittest.main()
