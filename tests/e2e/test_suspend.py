# SPDX-License-Identifier: MIT
"""The suspend key at the prompt, in an interactive shell: apnd stops and
gives the terminal back to the shell; `fg` continues it, the prompt is
drawn again where it was, and a key lets the append go on.

A tmux pane with bash -i, since only a job of a shell with job control can
really stop: the kernel discards SIGTSTP for a process group that no
process outside it, in the same session, waits on (such as a program a test
starts on a pty of its own).

Signal dispositions: those an interactive bash gives its jobs (SIGTSTP,
SIGINT, SIGQUIT at their defaults); SIGPIPE and SIGXFSZ default (tmux is
started by subprocess)."""

import os
import shlex
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
import tmuxpane  # noqa: E402
from texts import HEADING, PROMPT  # noqa: E402


class SuspendAtThePrompt(unittest.TestCase):
    def test_stop_then_fg_shows_the_prompt_again_and_a_key_appends(self):
        pane = tmuxpane.ShellPane(self)
        src = os.path.join(pane.dir, "s")
        dst = os.path.join(pane.dir, "d")
        status = os.path.join(pane.dir, "status")
        with open(src, "wb") as f:
            f.write(b"one\ntwo")
        pane.type_line("%s %s %s" % (shlex.quote(ptyterm.program("apnd")), shlex.quote(src), shlex.quote(dst)))
        pane.wait_until(lambda: "   " + PROMPT in pane.rows(), "the prompt")
        prompt_row = pane.rows().index("   " + PROMPT)
        self.assertEqual(pane.rows()[prompt_row - 1], HEADING)
        (apnd,) = tmuxpane.children(pane.shell_pid())

        # Ctrl-Z: stopped, the shell back with its own prompt, nothing
        # appended yet.
        pane.keys("C-z")
        pane.wait_until(lambda: tmuxpane.process_state(apnd) == "T", "apnd to stop")
        pane.wait_until(lambda: "Stopped" in pane.text() and "$" in pane.rows(),
                        "the shell's report of the stop and its prompt")
        self.assertFalse(os.path.exists(dst), "the destination was opened before the key")

        # fg: the screen as the program left it, the shell's lines drawn
        # over, the cursor behind the prompt.
        pane.type_line("fg; echo $? > %s" % shlex.quote(status))
        expected = [""] * len(pane.rows())
        expected[prompt_row - 1] = HEADING
        expected[prompt_row] = "   " + PROMPT
        pane.wait_until(lambda: pane.rows() == expected, "the prompt drawn again")
        self.assertEqual(pane.cmd("display-message", "-p", "-t", tmuxpane.SESSION,
                                  "#{cursor_x},#{cursor_y}").strip(),
                         "%d,%d" % (3 + len(PROMPT), prompt_row))
        self.assertEqual(tmuxpane.process_state(apnd), "S")

        pane.keys("x")
        self.assertEqual(pane.wait_file(status, "the job to end"), "0", pane.text())
        with open(dst, "rb") as f:
            self.assertEqual(f.read(), b"one\r\ntwo")


class SuspendDuringALineRead(unittest.TestCase):
    def test_stop_then_fg_goes_on_with_the_line(self):
        # A line read with fgets through the console's line input, in the
        # console_session driver: Ctrl-Z in the middle of the line stops the
        # program with the terminal given back; fg draws the screen again,
        # and the line goes on from where it was.
        pane = tmuxpane.ShellPane(self)
        reports = os.path.join(pane.dir, "reports")
        status = os.path.join(pane.dir, "status")
        pane.type_line("%s line 2>%s" % (shlex.quote(ptyterm.program("console_session")),
                                          shlex.quote(reports)))
        pane.wait_until(lambda: ">" in pane.rows(), "the driver's prompt")
        (driver,) = tmuxpane.children(pane.shell_pid())
        pane.keys("a", "b")
        pane.wait_until(lambda: "> ab" in pane.rows(), "the keys echoed")
        pane.keys("C-z")
        pane.wait_until(lambda: tmuxpane.process_state(driver) == "T", "the driver to stop")
        pane.type_line("fg; echo $? > %s" % shlex.quote(status))
        pane.wait_until(lambda: tmuxpane.process_state(driver) == "S", "the driver waiting again")
        pane.wait_until(lambda: "> ab" in pane.rows(), "the line drawn again")
        pane.keys("c", "Enter")
        self.assertEqual(pane.wait_file(status, "the driver to end"), "0", pane.text())
        with open(reports) as f:
            self.assertEqual(f.read(), "line %s\n" % b"abc\n".hex())


if __name__ == "__main__":
    unittest.main()
