# SPDX-License-Identifier: MIT
"""The angle printer in a program of its own, through the text-mode standard
output: the line break of the unknown-mark message goes out as CR LF, calls
write back to back, and a floating-point error ends the program with the
report and status 3 before the failing call has written anything (on a
terminal every insertion goes out at once, so anything written would show
on the screen)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402

# "\n", then "введена непредусмотренная метка" in code page 866.
UNFORESEEN_MARK = "\r\nвведена непредусмотренная метка".encode("cp866")


def report(kind):
    return ("Floating point error: %s.\nAbnormal program termination\r\n"
            % kind).encode()


class GradOutput(ptyterm.TermTestCase):
    def run_piped(self, *args):
        term = self.spawn([ptyterm.program("grad"), *args], stdin="null",
                          stdout="pipe", stderr="pipe", ctty=False)
        return term.wait_exit()

    def run_on_terminal(self, *args):
        # Standard output on a terminal: every insertion goes out at once.
        term = self.spawn([ptyterm.program("grad"), *args], stdin="null",
                          stdout="tty", stderr="pipe", ctty=False)
        return term, term.wait_exit()

    def test_forms_write_back_to_back(self):
        result = self.run_piped("1", "g", "-0x1.921fb54442d18p-1", "3", "1", "c", "2", "3")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"57 -45.0.0.206265 114.35.30.")
        self.assertEqual(result.stderr, b"")

    def test_unknown_mark_message_with_crlf(self):
        result = self.run_piped("1", "x", "1", "G", "1", "\xd0\xb3")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, UNFORESEEN_MARK * 3)

    def test_floating_point_errors_write_nothing_of_the_failing_call(self):
        cases = [
            (("nan", "3"), "Domain"),
            (("nan", "x"), "Domain"),
            (("inf", "g"), "Domain"),
            (("-inf", "3"), "Domain"),
            (("1e308", "c"), "Overflow"),
            (("1e306", "c"), "Overflow"),
        ]
        for args, kind in cases:
            with self.subTest(args=args):
                term, result = self.run_on_terminal("1", "g", *args, "1", "c")
                self.assertEqual(result.returncode, 3)
                self.assertEqual(result.stderr, report(kind))
                # The call before went out at once; the failing one and the
                # one after it wrote nothing.
                self.assertEqual(term.rows(), ["57"] + [""] * (ptyterm.ROWS - 1))


if __name__ == "__main__":
    unittest.main()
