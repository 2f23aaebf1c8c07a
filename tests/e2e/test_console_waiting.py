# SPDX-License-Identifier: MIT
"""key_waiting and wait_ms on a real terminal, through the console_ops
driver on an 80x25 pty: key_waiting's answer with nothing typed, with keys
typed ahead, with a scan code owed, and with standard input a pipe;
wait_ms waiting about the time with the screen shown, and Ctrl-C ending it
with the terminal as found.

Signal dispositions: those of ptyterm.Term (SIGINT default)."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import ConsoleCase, cursor_looks, cursor_shown  # noqa: E402
from ptyterm import KEY_F1, KEY_UP  # noqa: E402


class KeyWaiting(ConsoleCase):
    def test_nothing_typed_answers_false_at_once(self):
        term = self.run_ops("q", "c:drawn", "q", stderr="pipe")
        self.assertEqual(self.reports(term), ["waiting 0", "waiting 0"])
        self.assertEqual(term.row(1), "drawn")

    def test_keys_typed_ahead(self):
        rows = [
            # why, keys typed during the wait, what the driver reports after it
            ("two letters, given in order", b"ab",
             ["waiting 1", "key 97", "waiting 1", "key 98", "waiting 0"]),
            ("an arrow key: its scan code is owed after the 0", KEY_UP,
             ["waiting 1", "key 0", "waiting 1", "key 72", "waiting 0"]),
            ("a function key, then a letter", KEY_F1 + b"z",
             ["waiting 1", "key 0", "waiting 1", "key 59", "waiting 1"]),
        ]
        for why, keys, reports in rows:
            with self.subTest(why):
                # The keys arrive while the driver waits: typed ahead of the
                # questions.
                term = self.ops("m:2500", "q", "K", "q", "K", "q", stderr="pipe")
                term.wait_raw()
                term.send(keys)
                self.finish(term)
                self.assertEqual(self.reports(term), reports)
                self.assertEqual(term.row(1), "", "nothing echoed")

    def test_standard_input_a_pipe(self):
        # Nothing in the pipe yet: false. A byte waiting, or the pipe's end:
        # true, and getch gives 26 at the end.
        term = self.ops("q", "K", "q", "K", "q", "K", "q", stdin="pipe", stderr="pipe")
        self.wait_report(term, "waiting 0")
        term.write_stdin(b"xy")
        term.close_stdin()
        self.finish(term)
        self.assertEqual(self.reports(term), ["waiting 0", "key 120", "waiting 1", "key 121",
                                              "waiting 1", "key 26", "waiting 1"])

    def test_input_already_at_its_end(self):
        for why, stdin in (("an empty pipe, closed", b""), ("/dev/null", "null")):
            with self.subTest(why):
                term = self.run_ops("q", "K", "q", stdin=stdin, stderr="pipe")
                self.assertEqual(self.reports(term), ["waiting 1", "key 26", "waiting 1"])


class WaitMs(ConsoleCase):
    def timed_run(self, *ops):
        start = time.monotonic()
        term = self.run_ops(*ops)
        return term, time.monotonic() - start

    def test_waits_about_the_time(self):
        # Bounds far apart: a wait that is missing or far too long is what
        # fails here, not a slow machine.
        rows = [
            # why, ops, the least time the run takes, the most
            ("1.5 s", ["m:1500"], 1.5, 8.0),
            ("two waits add up", ["m:700", "m:800"], 1.5, 8.0),
            ("0: none", ["m:0"], 0.0, 1.0),
            ("below 0: none", ["m:-1000"], 0.0, 1.0),
        ]
        for why, ops, least, most in rows:
            with self.subTest(why):
                _, took = self.timed_run("c:.", *ops)
                self.assertGreaterEqual(took, least)
                self.assertLess(took, most)

    def test_the_screen_drawn_before_is_shown_during_it(self):
        term = self.ops("g:5,5", "c:console", "o:\\x0aand cout", "m:3000")
        term.wait_text("and cout")
        self.assertTrue(term.alive(), "the text was shown during the wait")
        self.assertEqual(term.find("console"), (5, 5))
        self.assertEqual(term.find("and cout"), (1, 6))
        self.finish(term)

    def test_ctrl_c_ends_it_with_the_terminal_as_found(self):
        for why, look in (("the terminal's cursor", []), ("the cursor hidden", ["u:0"]),
                          ("the cursor a line", ["u:1"])):
            with self.subTest(why):
                start = time.monotonic()
                term = self.ops(*look, "c:waiting", "m:8000")
                term.wait_text("waiting")
                term.wait_raw()
                term.send(b"\x03")
                result = term.wait_exit()
                self.assertEqual(result.signal, signal.SIGINT)
                self.assertLess(time.monotonic() - start, 7.0, "the wait was cut short")
                self.assertRestored(term, result)
                # The terminal's own cursor again: shown, and its own look
                # where the driver chose one.
                self.assertEqual(cursor_shown(result.raw)[-1:], [True])
                self.assertEqual(cursor_looks(result.raw)[-1:], ["0"] if look else [])


if __name__ == "__main__":
    unittest.main()
