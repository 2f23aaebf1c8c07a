# SPDX-License-Identifier: MIT
"""Host programs started with a standard descriptor closed: the library
opens its own descriptors (the terminal, the signal channel's pipe) from 3
up, so the program's output to the closed one fails as it does without the
library, and its next open gets the closed number.

Signal dispositions: those of hostprog (SIGPIPE, SIGINT, SIGTERM and SIGHUP
at their defaults, SIGXFSZ ignored as Python leaves it)."""

import unittest

import hostprog


class ClosedStandardOutput(hostprog.HostCase):
    def test_output_fails_and_the_next_open_gets_1_as_without_the_library(self):
        def press_a_key(term):
            term.wait_raw()
            term.send(b"k")

        plain = self.run_host("closed_stdout", "plain", stdout="closed")
        self.assertEqual(plain.rows[1:3], ["fflush -1 EBADF", "open 1"], plain.screen_text())
        for variant in hostprog.LIBRARY_VARIANTS:
            with self.subTest(variant=variant):
                outcome = self.run_host("closed_stdout", variant, stdout="closed",
                                        drive=press_a_key)
                self.assertLikePlain(outcome, plain, screen=False)
                self.assertEqual(outcome.rows[0], "console key k", outcome.screen_text())
                self.assertEqual(outcome.rows[1:3], plain.rows[1:3], outcome.screen_text())
                self.assertNotIn("lost", outcome.screen_text())


if __name__ == "__main__":
    unittest.main()
