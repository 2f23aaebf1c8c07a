# SPDX-License-Identifier: MIT
"""set_cursor_look on a real terminal, through the console_ops driver on an
80x25 pty: the DECTCEM (shown, hidden) and DECSCUSR (shape) bytes each look
sends, and the terminal's own cursor (shown, DECSCUSR 0) again after the
exit, whichever call came first."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import ConsoleCase, cursor_looks, cursor_shown  # noqa: E402


class Looks(ConsoleCase):
    def test_each_look_and_the_terminals_own_after_the_exit(self):
        rows = [
            # why, ops, the cursor hidden while the driver waits, DECTCEM and
            # DECSCUSR sent by then (in order, repeats dropped). The console
            # sends what the terminal is to show at its flush points (a
            # key-waiting check, "q", is one), so a look chosen and changed
            # between two of them is never sent.
            ("hidden", ["u:0", "c:x"], True, [False], []),
            ("a line, as DOS shows it: a blinking underline", ["u:1", "c:x"], False, [True],
             ["3"]),
            ("a block: a blinking block", ["u:2", "c:x"], False, [True], ["1"]),
            ("chosen after the first output", ["c:x", "u:1"], False, [True], ["3"]),
            ("hidden, then a line", ["u:0", "c:x", "q", "u:1"], False, [False, True], ["3"]),
            ("a block, then hidden", ["u:2", "c:x", "q", "u:0"], True, [True, False], ["1"]),
            ("changed before a flush point", ["u:0", "c:x", "u:1"], False, [True], ["3"]),
            ("other values do nothing", ["u:3", "u:-1", "u:256", "c:x"], False, [], []),
            ("no choice: the terminal's own", ["c:x"], False, [], []),
        ]
        for why, ops, hidden, shown, looks in rows:
            with self.subTest(why):
                term = self.ops(*ops, "K", stderr="pipe")
                term.wait_raw()
                self.assertEqual(term.screen.cursor.hidden, hidden)
                running = bytes(term.raw)
                self.assertEqual(dedup(cursor_shown(running)), shown, running)
                self.assertEqual(dedup(cursor_looks(running)), looks, running)
                term.send(b"k")
                result = term.wait_exit()
                self.assertEqual(result.returncode, 0)
                # After the exit: the cursor shown, and its look the
                # terminal's own (DECSCUSR 0) where the driver chose one.
                after = result.raw[len(running):]
                self.assertEqual(cursor_shown(after)[-1:], [True], after)
                self.assertEqual(cursor_looks(after)[-1:], ["0"] if shown else [], after)
                self.assertRestored(term, result)


def dedup(items):
    """`items` with each run of equal neighbours as one."""
    out = []
    for item in items:
        if not out or out[-1] != item:
            out.append(item)
    return out


if __name__ == "__main__":
    unittest.main()
