# SPDX-License-Identifier: MIT
"""One run of apnd in a real terminal multiplexer: the heading, the blinking
red prompt as tmux renders it, a key, the usage text."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
import tmuxpane  # noqa: E402
from texts import HEADING, PROMPT, USAGE  # noqa: E402

SGR = re.compile(r"\x1b\[([0-9;]*)m")


class TmuxSmoke(unittest.TestCase):
    def test_prompt_key_and_usage(self):
        # The shell keeps the pane open after apnd has ended, so that the
        # screen can still be captured.
        script = '"$0"; echo $? > "$1"; sleep 60'
        pane = tmuxpane.Pane(self, ["sh", "-c", script, ptyterm.program("apnd"), "status"])
        status_file = os.path.join(pane.dir, "status")
        pane.wait_until(lambda: any(PROMPT in line for line in pane.rows()), "the prompt")
        plain = pane.rows()
        self.assertEqual(plain[0].rstrip(), HEADING)
        self.assertEqual(plain[1].rstrip(), "   " + PROMPT)
        self.assertEqual(pane.cmd("display-message", "-p", "-t", tmuxpane.SESSION,
                                  "#{cursor_x},#{cursor_y}").strip(), "31,1")
        # The prompt's own attributes: blink and red foreground, no background.
        styled = pane.rows(escapes=True)[1]
        before = styled[:styled.index(PROMPT)]
        params = {p for group in SGR.findall(before) for p in group.split(";")}
        self.assertIn("5", params, repr(styled))
        self.assertIn("31", params, repr(styled))
        self.assertFalse(params & {str(n) for n in range(40, 48)}, repr(styled))

        pane.keys("x")
        self.assertEqual(pane.wait_file(status_file, "apnd to end"), "0")
        plain = pane.rows()
        self.assertEqual([line.rstrip() for line in plain[:6]],
                         [""] + [u.rstrip() for u in USAGE] + [""])
        self.assertNotIn(PROMPT, "\n".join(plain))


if __name__ == "__main__":
    unittest.main()
