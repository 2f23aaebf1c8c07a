# SPDX-License-Identifier: MIT
"""The floating-point error report of a program linking the library: the
exact text on standard error, exit status 3, no exit handlers and no flush
of the buffered standard output; and the program's own arithmetic outside
the routines untrapped."""

import os
import subprocess
import unittest

DRIVER = os.path.join(os.environ["APND_DRIVERS"], "fp_report")


def run(mode):
    return subprocess.run([DRIVER, mode], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=30)


def report(kind):
    return ("Floating point error: %s.\nAbnormal program termination\r\n"
            % kind).encode()


class Report(unittest.TestCase):
    def test_errors_end_with_report_and_status_3(self):
        for mode, kind in [("fact171", "Overflow"), ("sign-nan", "Domain"),
                           ("chmn", "Overflow")]:
            with self.subTest(mode=mode):
                result = run(mode)
                self.assertEqual(result.returncode, 3)
                # The exit handler's line is absent, and "held", still in
                # the standard output's buffer, never goes out.
                self.assertEqual(result.stderr, report(kind))
                self.assertEqual(result.stdout, b"")


class OwnArithmetic(unittest.TestCase):
    def test_division_by_zero_after_routines_gives_inf(self):
        result = run("own")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"held inf nan inf\r\n")
        self.assertEqual(result.stderr, b"exit handler\n")


if __name__ == "__main__":
    unittest.main()
