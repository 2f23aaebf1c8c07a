# SPDX-License-Identifier: MIT
"""The plainest host program on a terminal: its lines, a line it reads and
echoes back, and with the library a console line below them; the same
screen and status as without the library, and the terminal as found."""

import unittest

import hostprog


class Lines(hostprog.HostCase):
    def test_lines_and_a_read_line_as_without_the_library(self):
        def drive(term):
            term.wait_text("three")
            term.send(b"typed\r")

        outcomes = self.run_all("lines", drive=drive)
        plain = outcomes["plain"]
        self.assertEqual(plain.screen_text(), "one\ntwo\nthree\ntyped\nread typed")
        for variant in hostprog.LIBRARY_VARIANTS:
            with self.subTest(variant=variant):
                outcome = outcomes[variant]
                self.assertLikePlain(outcome, plain, screen=False)
                self.assertEqual(outcome.screen_text(), plain.screen_text() + "\nconsole")


if __name__ == "__main__":
    unittest.main()
