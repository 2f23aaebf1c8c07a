# SPDX-License-Identifier: MIT
"""The screen's code page and the program's text form, chosen by the
program (choose_code_page), or by the environment for a program that does
not choose them itself: code page 437 shows its own letters, UTF-8 text
shows as the characters it names (each one cell, '?' where the page has
none), keys typed give the page's codes, lines read are UTF-8 again, and
standard output on the terminal follows the same choice. apnd chooses code
page 866 text itself, so its heading is right whatever the environment
says.

Signal dispositions: the programs start with Python's (SIGPIPE and SIGXFSZ
ignored) but for those ptyterm resets; none of this depends on them.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import console_case  # noqa: E402
import ptyterm  # noqa: E402
from texts import HEADING, PROMPT  # noqa: E402

CP437 = {"SUBPROG_CODE_PAGE": "437"}
UTF8_866 = {"SUBPROG_TEXT": "utf8"}
UTF8_437 = {"SUBPROG_CODE_PAGE": "437", "SUBPROG_TEXT": "utf8"}


class CodePages(console_case.ConsoleCase):
    def test_what_the_cells_show(self):
        cases = [
            ("866, code page text (the default)", {}, [r"c:\x80\xAF\xC9"], "Ап╔"),
            ("437, code page text", CP437, [r"c:\x82\x9C\xAB\xC9\xE1"], "é£½╔ß"),
            ("866, UTF-8 text", UTF8_866, ["c:Привет é"], "Привет ?"),
            ("437, UTF-8 text", UTF8_437, ["c:café ½ £ Ж ☺"], "café ½ £ ? ☺"),
            ("437, UTF-8 through standard output", UTF8_437, ["c:>", "o:naïve"], ">naïve"),
        ]
        for why, env, ops, shown in cases:
            with self.subTest(why):
                term = self.run_ops(*ops, env=env)
                self.assertEqual(term.row(1), shown)

    def test_choose_code_page(self):
        cases = [
            # why, environment, ops, what row 1 shows, reports
            ("437", {}, ["C:437,0", r"c:\x82\x9C"], "é£", ["page 1"]),
            ("866 and UTF-8 text", {}, ["C:866,1", "c:Привет é"], "Привет ?", ["page 1"]),
            ("437 and UTF-8 text", {}, ["C:437,1", "c:café Ж"], "café ?", ["page 1"]),
            ("the choice beats the environment", CP437, ["C:866,0", r"c:\x80"], "А",
             ["page 1"]),
            ("code page 850 refused: 866 stays", {}, ["C:850,0", r"c:\x80"], "А", ["page 0"]),
            ("another text form refused", {}, ["C:437,2", r"c:\x82"], "В", ["page 0"]),
            ("refused, the environment's choice stays", CP437, ["C:850,0", r"c:\x82"], "é",
             ["page 0"]),
        ]
        for why, env, ops, shown, reports in cases:
            with self.subTest(why):
                term = self.run_ops(*ops, env=env, stderr="pipe")
                self.assertEqual(term.row(1), shown)
                self.assertEqual(self.reports(term), reports)

    def test_chosen_keys_and_lines(self):
        cases = [
            # why, ops, keys typed, reports after "page 1"
            ("437: a typed é is 130", ["C:437,0", "K"], "é", ["key 130"]),
            ("UTF-8 text: a line read is UTF-8", ["C:866,1", "L"], "Жж\r", ["line Жж"]),
            ("437 and UTF-8: what 437 lacks reads as ?", ["C:437,1", "L"], "éЖ\r", ["line é?"]),
        ]
        for why, ops, typed, reports in cases:
            with self.subTest(why):
                term = self.ops(*ops, stderr="pipe")
                term.wait_raw()
                term.send(typed.encode())
                self.finish(term)
                self.assertEqual(self.reports(term), ["page 1"] + reports)

    def test_typed_keys_give_the_pages_codes(self):
        for why, env, typed, code in [("437", CP437, "é", 0x82), ("866", {}, "Ж", 0x86),
                                      ("437 lacks it", CP437, "Ж", ord("?"))]:
            with self.subTest(why):
                term = self.ops("K", env=env, stderr="pipe")
                term.wait_raw()
                term.send(typed.encode())
                result = term.wait_exit()
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.reports(term), ["key %d" % code])

    def test_apnd_keeps_its_own_code_page(self):
        term = self.spawn([ptyterm.program("apnd")], env=UTF8_437)
        term.wait_text(PROMPT)
        self.assertEqual(term.row(1), HEADING)
        term.send(b"x")
        self.assertEqual(term.wait_exit().returncode, 0)


if __name__ == "__main__":
    unittest.main()
