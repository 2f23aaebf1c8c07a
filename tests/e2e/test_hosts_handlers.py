# SPDX-License-Identifier: MIT
"""The program's own signal handlers: a SIGINT handler that prints (printf,
or cprintf) while the main thread prints lines, and ends the program with
exit(2) or _exit(2); a SIGHUP handler that runs when the terminal hangs up
during getch. Each as without the library: the same status, the handler's
text on the screen, the terminal's modes as found, no hang.

Signal dispositions: the hosts run with Python's (SIGPIPE and SIGXFSZ
ignored) except SIGPIPE, SIGINT, SIGTERM and SIGHUP, which ptyterm sets to
the default; the hosts then install their own SIGINT or SIGHUP handler."""

import unittest

import hostprog


def last_text_row(outcome):
    rows = [row for row in outcome.rows if row]
    return rows[-1] if rows else ""


class Handlers(hostprog.HostCase):
    def test_printing_interrupt_handler_ends_the_program(self):
        def drive(term):
            term.wait_text("line 100")
            term.send(b"\x03")

        for printer in ("printf", "cprintf"):
            for end in ("exit", "_exit"):
                with self.subTest(printer=printer, end=end):
                    outcomes = self.run_all("handler_prints", printer, end, drive=drive)
                    plain = outcomes["plain"]
                    self.assertEqual((plain.code, plain.signal), (2, None))
                    for variant, outcome in outcomes.items():
                        with self.subTest(variant=variant):
                            where = "%s build\n%s" % (variant, outcome.screen_text())
                            if variant != "plain":
                                self.assertLikePlain(outcome, plain, screen=False)
                            # The handler's text, once, last on the screen.
                            self.assertIn("handler ran", last_text_row(outcome), where)
                            self.assertEqual(outcome.screen_text().count("handler ran"), 1,
                                             where)

    def test_hangup_during_getch_runs_the_program_handler(self):
        def drive(term):
            term.wait_text("waiting")
            term.settle()
            term.hangup()

        outcomes = self.run_all("sighup_handler", drive=drive, stderr="pipe")
        plain = outcomes["plain"]
        self.assertEqual((plain.code, plain.signal), (0, None))
        self.assertEqual(plain.stderr, b"handler ran, key 26\n")
        for variant in hostprog.LIBRARY_VARIANTS:
            with self.subTest(variant=variant):
                outcome = outcomes[variant]
                # The terminal is gone: its modes cannot be compared.
                self.assertEqual((outcome.code, outcome.signal), (plain.code, plain.signal))
                self.assertEqual(outcome.stderr, plain.stderr)


if __name__ == "__main__":
    unittest.main()
