# SPDX-License-Identifier: MIT
"""apnd with standard output redirected, and with no terminal at all: the
exact bytes of the output, the prompt still on the terminal, the statuses."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from ptyterm import KEY_ESC, ROWS  # noqa: E402
from texts import HEADING_CP866, PROMPT, REDIRECTED_OUTPUT, USAGE  # noqa: E402

RED = 4


class StdoutRedirected(ptyterm.TermTestCase):
    def start(self, *args, **kwargs):
        term = self.spawn([ptyterm.program("apnd"), *args], **kwargs)
        term.wait_text(PROMPT)
        term.wait_raw()
        return term

    def test_pipe_gets_heading_and_usage_while_prompt_shows_on_terminal(self):
        term = self.start(stdout="pipe")
        # The heading went to the pipe, so the prompt is on row 2 of an
        # otherwise empty screen.
        self.assertEqual(term.row(1), "")
        self.assertCells(term, 4, 2, PROMPT, fg=RED, blink=True)
        self.assertEqual(bytes(term.out), b"", "buffered output written before the exit")
        term.send(b"x")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, REDIRECTED_OUTPUT)
        self.assertEqual(term.rows(), [""] * ROWS, "screen not cleared, or usage on it")
        self.assertRestored(term, result)

    def test_file_gets_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out.txt")
            term = self.start("only-one", stdout=out)
            term.send(b"x")
            result = term.wait_exit()
            self.assertEqual(result.returncode, 0)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), REDIRECTED_OUTPUT)

    def test_esc_leaves_heading_alone_in_output(self):
        term = self.start(stdout="pipe")
        term.send(KEY_ESC)
        result = term.wait_exit()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, HEADING_CP866)
        self.assertCells(term, 4, 2, PROMPT, fg=RED, blink=True)
        self.assertRestored(term, result)


class StdoutOnNullDevice(ptyterm.TermTestCase):
    def test_character_device_that_is_not_the_terminal_gets_no_screen_output(self):
        term = self.spawn([ptyterm.program("apnd")], stdout="null")
        term.wait_text(PROMPT)
        term.wait_raw()
        self.assertEqual(term.row(1), "", "heading drawn on the screen")
        self.assertEqual(term.find(PROMPT), (4, 2))
        term.send(b"x")
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(term.rows(), [""] * ROWS)
        self.assertRestored(term, result)


class KeysFromRedirectedInput(ptyterm.TermTestCase):
    def test_keys_from_a_file_while_the_screen_is_the_terminal(self):
        # Standard input not a terminal: each byte is a key code.
        cases = [
            ("letter", b"x", 0),
            ("Esc", b"\x1b", 1),
            ("extended key whose scan code is 27", b"\x00\x1b", 0),
            ("input already at its end", b"", 0),
        ]
        for name, keys, status in cases:
            with self.subTest(name):
                term = self.spawn([ptyterm.program("apnd")], stdin=keys)
                result = term.wait_exit()
                self.assertEqual(result.returncode, status)
                if status == 0:
                    self.assertIsNotNone(term.find(USAGE[3]), term.dump())
                else:
                    self.assertCells(term, 4, 2, PROMPT, fg=RED, blink=True)
                self.assertRestored(term, result)


class NoTerminal(ptyterm.TermTestCase):
    """No controlling terminal and no terminal on any standard stream."""

    def run_detached(self, *args, stdin="null", cwd=None):
        term = self.spawn([ptyterm.program("apnd"), *args], ctty=False, stdin=stdin,
                          stdout="pipe", stderr="pipe", cwd=cwd)
        return term.wait_exit()

    def test_end_of_input_is_a_key_and_the_usage_follows(self):
        result = self.run_detached()
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, REDIRECTED_OUTPUT)
        self.assertEqual(result.stderr, b"")

    def test_esc_byte_on_input_ends_with_status_1(self):
        result = self.run_detached(stdin=b"\x1b")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, HEADING_CP866)

    def test_append_runs_without_keyboard(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "src"), "wb") as f:
                f.write(b"one\ntwo")
            result = self.run_detached("src", "dst", cwd=tmp)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(result.stdout, HEADING_CP866)
            with open(os.path.join(tmp, "dst"), "rb") as f:
                self.assertEqual(f.read(), b"one\r\ntwo")


class NonBlockingInput(unittest.TestCase):
    """Standard input a pipe with O_NONBLOCK set: a read that would block is
    no end of input, the prompt waits for a key as on any pipe.

    Signal dispositions: subprocess's (SIGPIPE and SIGXFSZ back at their
    defaults); no terminal at all (a new session)."""

    def test_the_prompt_waits_for_the_key(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "src"), "wb") as f:
                f.write(b"one\ntwo")
            read_end, write_end = os.pipe()
            os.set_blocking(read_end, False)
            proc = subprocess.Popen([ptyterm.program("apnd"), "src", "dst"], cwd=tmp,
                                    stdin=read_end, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, start_new_session=True)
            os.close(read_end)
            try:
                # Nothing typed yet: still at the prompt, nothing opened.
                with self.assertRaises(subprocess.TimeoutExpired):
                    proc.wait(timeout=0.5)
                self.assertFalse(os.path.exists(os.path.join(tmp, "dst")))
                os.write(write_end, b"x")
                out, err = proc.communicate(timeout=10)
            finally:
                os.close(write_end)
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.assertEqual((proc.returncode, out, err), (0, HEADING_CP866, b""))
            with open(os.path.join(tmp, "dst"), "rb") as f:
                self.assertEqual(f.read(), b"one\r\ntwo")


if __name__ == "__main__":
    unittest.main()
