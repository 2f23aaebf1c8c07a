# SPDX-License-Identifier: MIT
"""What the console finds on the screen. Text printed before the first console routine (std::cout through the
standard stream path, which goes out before the console's session begins)
is where the console finds it once a routine begins the session: cprintf
goes on after it, wherex and wherey count it, a pop-up saved and put back
over it brings it back, and text wrapped at the last column takes its rows
as DOS gives them. A raw write to the terminal, which the console cannot
see, is drawn over at the next flush point once the program says the
screen was changed (screen_was_changed). Through the console_ops driver
on an 80x25 pty."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import ConsoleCase  # noqa: E402


class PrintedFirst(ConsoleCase):
    def test_the_console_takes_up_the_printed_text(self):
        wide = "w" * 80
        rows = [
            # why, ops, the screen's first rows, the reports
            ("cprintf goes on after it", ["o:one\\x0a", "o:two", "c:+three"],
             ["one", "two+three"], []),
            ("wherex and wherey count it", ["o:abcd\\x0aef", "w"], ["abcd", "ef"], ["at 3,2"]),
            ("a pop-up saved over it and put back",
             ["o:first line\\x0a", "o:second line\\x0a", "S:1,1,6,2", "g:1,1", "c:XXXXXX",
              "g:1,2", "c:YYYYYY", "R:1,1,6,2"],
             ["first line", "second line"], None),
            ("80 columns then a line end: a blank row between, as DOS shows it",
             ["o:" + wide + "\\x0anext", "c:!"], [wide, "", "next!"], []),
        ]
        for why, ops, screen, reports in rows:
            with self.subTest(why):
                term = self.run_ops(*ops, stderr="pipe")
                self.assertEqual(term.rows()[:len(screen)], screen)
                if reports is not None:
                    self.assertEqual(self.reports(term), reports)


class ChangedBehindItsBack(ConsoleCase):
    def test_screen_was_changed_draws_the_screen_anew(self):
        # A raw write clears the terminal and writes "raw" at column 5 of
        # row 2; the key-waiting check ("q") is the flush point.
        clear = "W:\\x1b[H\\x1b[2J\\x1b[2;5Hraw"
        rows = [
            # why, ops, the screen's first rows
            ("not told: the console's text stays lost, nothing differs for it",
             ["c:kept", "g:1,3", "c:third", "q", clear, "q"], ["", "    raw", ""]),
            ("told: every cell drawn anew, and text goes on where the raw write left "
             "the cursor",
             ["c:kept", "g:1,3", "c:third", "q", clear, "Y", "q", "c:!"],
             ["kept", "    raw!", "third"]),
        ]
        for why, ops, screen in rows:
            with self.subTest(why):
                term = self.run_ops(*ops, stderr="pipe")
                self.assertEqual(term.rows()[:len(screen)], screen)


if __name__ == "__main__":
    unittest.main()
