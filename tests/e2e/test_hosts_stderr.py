# SPDX-License-Identifier: MIT
"""Standard error beside the console: what a program writes there comes
out after the console's drawing before it and before the drawing after it,
at the console's cursor, and the console goes on where that text left the
cursor; redirected, its bytes are the program's own; fclose and freopen of
stderr do what they do without the library.

Signal dispositions: those of hostprog (SIGPIPE, SIGINT, SIGTERM and SIGHUP
at their defaults, SIGXFSZ ignored as Python leaves it)."""

import unittest

import hostprog
from hostprog import as_written

# What the plain build writes to standard error, byte for byte.
ERROR_TEXT = b" err1\nperror: No such file or directory\ncerr 2\nclog 3\nat 30,10"


class StderrInOrder(hostprog.HostCase):
    def test_each_write_follows_the_drawing_before_it(self):
        expected = ["first err1", "second", "perror: No such file or directory", "third",
                    "cerr 2", "clog 3"]
        for variant in hostprog.LIBRARY_VARIANTS:
            with self.subTest(variant=variant):
                outcome = self.run_host("stderr_stream", variant)
                self.assertEqual(outcome.code, 0)
                self.assertIsNone(outcome.modes)
                self.assertEqual(outcome.rows[:6], expected, outcome.screen_text())
                # gotoxy(30, 10), the text there, and the console's next
                # character after it.
                self.assertEqual(outcome.rows[9], " " * 29 + "at 30,10!", outcome.screen_text())

    def test_wide_output_in_order_and_oriented_as_the_c_librarys(self):
        plain = self.run_host("stderr_stream", "plain", "wide", stderr="pipe")
        self.assertEqual(plain.stderr, b" wide 1\nwcerr 2\n")
        for variant in hostprog.LIBRARY_VARIANTS:
            with self.subTest(variant=variant):
                outcome = self.run_host("stderr_stream", variant, "wide")
                self.assertEqual(outcome.rows[:3], ["first wide 1", "second", "wcerr 2"],
                                 outcome.screen_text())
                self.assertEqual(outcome.rows[3], "third", outcome.screen_text())
                outcome = self.run_host("stderr_stream", variant, "wide", stderr="pipe")
                self.assertEqual(outcome.stderr, plain.stderr)

    def test_redirected_its_bytes_are_the_programs_own(self):
        plain = self.run_host("stderr_stream", "plain", stderr="pipe")
        self.assertEqual(plain.stderr, ERROR_TEXT)
        for variant in hostprog.LIBRARY_VARIANTS:
            with self.subTest(variant=variant):
                outcome = self.run_host("stderr_stream", variant, stderr="pipe")
                self.assertEqual(outcome.stderr, ERROR_TEXT)
                self.assertEqual(outcome.rows[0], "firstsecond", outcome.screen_text())


class StderrClosedOrReopened(hostprog.HostCase):
    def test_fclose_closes_it_and_the_next_open_gets_2(self):
        plain = self.run_host("stderr_stream", "plain", "close", stdout="pipe")
        report = b"fclose 0 errno 0\nfprintf -1 errno EBADF\nstd::cerr failed\nopen 2\n"
        self.assertEqual(plain.stdout, report)
        for variant in hostprog.LIBRARY_VARIANTS:
            with self.subTest(variant=variant):
                outcome = self.run_host("stderr_stream", variant, "close", stdout="pipe")
                self.assertLikePlain(outcome, plain, screen=False)
                self.assertEqual(outcome.stdout, as_written(variant, report))
                self.assertEqual(outcome.rows[0], "console after the close",
                                 outcome.screen_text())
                self.assertNotIn("lost", outcome.screen_text())

    def test_freopen_sends_it_to_the_file_as_the_c_library_does(self):
        text = b"fprintf in the file\nstd::cerr in the file\n"
        for variant in hostprog.VARIANTS:
            with self.subTest(variant=variant):
                path = self.scratch("errors")
                outcome = self.run_host("stderr_stream", variant, "reopen", path,
                                        stdout="pipe")
                self.assertEqual(outcome.code, 0)
                self.assertEqual(outcome.stdout,
                                 as_written(variant, b"freopen stderr errno 0\nfileno 2\n"))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), text)
                if variant != "plain":
                    self.assertEqual(outcome.rows[:2], ["console before", "console after"],
                                     outcome.screen_text())


if __name__ == "__main__":
    unittest.main()
