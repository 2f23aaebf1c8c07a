# SPDX-License-Identifier: MIT
"""What a program's start and its first output cost it: a printf "hello"
on the terminal leaves the signals the process catches as without the
library (no handler until the console changes the terminal); a key wait,
which does, catches the signals that end the program while it runs and
gives them back after.

Signal dispositions: those of hostprog (SIGPIPE, SIGINT, SIGTERM and SIGHUP
at their defaults, SIGXFSZ ignored as Python leaves it)."""

import signal
import unittest

import hostprog


def masks(outcome):
    """The SigCgt mask of each report line, by its name."""
    found = {}
    for line in outcome.stderr.decode().splitlines():
        when, mask = line.split()
        found[when] = int(mask, 16)
    return found


class CaughtSignals(hostprog.HostCase):
    def test_hello_catches_nothing_a_key_wait_catches_the_fatal_ones(self):
        plain = masks(self.run_host("caught_signals", "plain", stderr="pipe"))
        for variant in hostprog.LIBRARY_VARIANTS:
            with self.subTest(variant=variant):
                def press(term):
                    term.wait_raw()
                    term.send(b"k")
                outcome = self.run_host("caught_signals", variant, stderr="pipe", drive=press)
                self.assertEqual(outcome.code, 0)
                self.assertIsNone(outcome.modes)
                self.assertEqual(outcome.rows[0], "hello", outcome.screen_text())
                got = masks(outcome)
                self.assertEqual(got["printed"], plain["printed"],
                                 "%s: handlers installed by a printf" % variant)
                # The console in use: the signals that end the program are
                # caught (the terminal is put back first), the real-time
                # ones among them.
                for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGRTMIN):
                    self.assertTrue(got["waited"] >> (sig - 1) & 1,
                                    "%s: %s not caught" % (variant, signal.Signals(sig).name))


if __name__ == "__main__":
    unittest.main()
