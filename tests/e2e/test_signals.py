"""apnd ended from outside while it waits at the prompt (signals, a hangup),
and apnd writing to a closed or broken standard output."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from ptyterm import KEY_ESC  # noqa: E402
from texts import PROMPT  # noqa: E402

RED = 4


class AtThePrompt(ptyterm.TermTestCase):
    def start(self, **kwargs):
        term = self.spawn([ptyterm.program("apnd")], **kwargs)
        term.wait_text(PROMPT)
        term.wait_raw()
        return term

    def test_signal_ends_with_its_status_and_restores_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                term = self.start()
                term.signal(sig)
                result = term.wait_exit(timeout=5)
                self.assertEqual(result.signal, sig, "status %s" % result.returncode)
                self.assertCells(term, 4, 2, PROMPT, fg=RED, blink=True)
                self.assertRestored(term, result)

    def test_hangup_ends_promptly_without_spinning(self):
        term = self.start()
        term.hangup()
        result = term.wait_exit(timeout=5)
        # The hangup sends SIGHUP to the program, which ends as that signal
        # ends it.
        self.assertEqual(result.signal, signal.SIGHUP, "status %s" % result.returncode)
        self.assertLess(result.cpu_seconds, 0.5, "CPU time after the hangup")


class BadStandardOutput(ptyterm.TermTestCase):
    def test_closed_or_broken_output_keeps_the_exit_status(self):
        cases = [
            ("closed", b"x", 0),
            ("closed", KEY_ESC, 1),
            ("broken", b"x", 0),
            ("broken", KEY_ESC, 1),
        ]
        for stdout, key, status in cases:
            with self.subTest(stdout=stdout, key=key):
                term = self.spawn([ptyterm.program("apnd")], stdout=stdout)
                term.wait_text(PROMPT)
                term.wait_raw()
                term.send(key)
                result = term.wait_exit(timeout=5)
                self.assertEqual(result.returncode, status)
                self.assertRestored(term, result)


if __name__ == "__main__":
    unittest.main()
