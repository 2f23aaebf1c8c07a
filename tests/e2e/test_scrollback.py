# SPDX-License-Identifier: MIT
"""What the user had on the terminal survives the program's first clear:
in a tmux pane with an interactive bash, `seq 1 40; apnd a b` on a 30-row
pane leaves all 40 numbers in the pane's history, in order, with apnd's
screen after the clear as before.

Signal dispositions: tmux is started by subprocess (SIGPIPE and SIGXFSZ at
their defaults); bash gives its jobs the defaults.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
import tmuxpane  # noqa: E402
from texts import PROMPT  # noqa: E402


class Scrollback(unittest.TestCase):
    def test_rows_before_the_first_clear_stay_in_the_history(self):
        pane = tmuxpane.ShellPane(self, columns=80, rows=30)
        with open(os.path.join(pane.dir, "a"), "wb") as f:
            f.write(b"text\r\n")
        apnd = ptyterm.program("apnd")
        pane.type_line("seq 1 40; %s a b; echo status $? > done" % apnd)
        pane.wait_until(lambda: any(PROMPT in row for row in pane.rows()), "apnd's prompt")
        pane.keys("x")
        done = os.path.join(pane.dir, "done")
        self.assertEqual(pane.wait_file(done, "apnd to end"), "status 0")
        history = pane.cmd("capture-pane", "-p", "-S", "-", "-E", "-", "-t", tmuxpane.SESSION)
        lines = [line.rstrip() for line in history.split("\n")]
        numbers = [line for line in lines if line.isdigit()]
        self.assertEqual(numbers, [str(n) for n in range(1, 41)], history)
        with open(os.path.join(pane.dir, "b"), "rb") as f:
            self.assertEqual(f.read(), b"text\r\n")


if __name__ == "__main__":
    unittest.main()
