# SPDX-License-Identifier: MIT
"""apnd on a terminal that cannot place its cursor (TERM=dumb, or a type
whose terminfo entry has no cursor addressing): not one escape sequence, not
even the cursor-position query; the text in order as plain lines; the key
wait as on any terminal. The child runs with SIGINT, SIGTERM, SIGHUP and
SIGPIPE at their defaults (ptyterm resets them)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from ptyterm import KEY_ESC  # noqa: E402
from texts import HEADING, PROMPT, USAGE  # noqa: E402

# A glass terminal that can do little but print: no cup.
NO_CUP_ENTRY = "glassy|a printing terminal,\n\tam, cols#80, lines#24,\n\tbel=^G, cr=\\r, cud1=\\n, ind=\\n,\n"
# A copy of the same with cursor addressing, to show the entry is read.
CUP_ENTRY = "glassy|a terminal that can address,\n\tam, cols#80, lines#24,\n\tbel=^G, cr=\\r, cud1=\\n, ind=\\n,\n\tcup=\\E[%i%p1%d;%p2%dH,\n"


def compile_entry(source):
    """A TERMINFO directory holding one compiled entry."""
    folder = tempfile.mkdtemp(prefix="apnd-terminfo-")
    path = os.path.join(folder, "entry.src")
    with open(path, "w") as f:
        f.write(source)
    subprocess.run(["tic", "-x", "-o", folder, path], check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return folder


class PlainTerminal(ptyterm.TermTestCase):
    def setUp(self):
        if shutil.which("tic") is None:
            self.skipTest("tic is not installed")
        self.dir = tempfile.mkdtemp(prefix="apnd-plain-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.src = os.path.join(self.dir, "src.txt")
        with open(self.src, "wb") as f:
            f.write(b"one\ntwo\n")
        self.no_cup = compile_entry(NO_CUP_ENTRY)
        self.addCleanup(shutil.rmtree, self.no_cup, True)

    def answer_prompt(self, argv, env, key):
        """Runs apnd to its prompt, presses `key`; returns the Term and the
        Result."""
        term = self.spawn([ptyterm.program("apnd"), *argv], env=env)
        term.wait_text(PROMPT)
        term.wait_raw()
        term.send(key)
        return term, term.wait_exit(timeout=10)

    def plain_types(self):
        return [
            ("dumb", {"TERM": "dumb"}),
            ("no cup in its entry", {"TERM": "glassy", "TERMINFO": self.no_cup}),
        ]

    def test_prompt_and_append_without_escapes(self):
        for name, env in self.plain_types():
            for key, status, appended in ((b"x", 0, b"one\r\ntwo\r\n"), (KEY_ESC, 1, None)):
                with self.subTest(terminal=name, key=key):
                    dst = os.path.join(self.dir, "dst-%s-%d.txt" % (env["TERM"], status))
                    term, result = self.answer_prompt([self.src, dst], env, key)
                    self.assertEqual(result.returncode, status)
                    self.assertNotIn(b"\x1b", result.raw, "an escape byte reached the terminal")
                    self.assertEqual(term.cpr_queries, 0)
                    # The heading on its line, the prompt on the next from
                    # column 4, as the program placed them.
                    self.assertEqual(term.row(1).rstrip(), HEADING)
                    self.assertEqual(term.row(2).rstrip(), "   " + PROMPT)
                    self.assertRestored(term, result)
                    if appended is None:
                        self.assertFalse(os.path.exists(dst))
                    else:
                        with open(dst, "rb") as f:
                            self.assertEqual(f.read(), appended)

    def test_usage_text_is_plain_lines(self):
        term, result = self.answer_prompt([], {"TERM": "dumb"}, b"x")
        self.assertEqual(result.returncode, 0)
        self.assertNotIn(b"\x1b", result.raw)
        # The cleared screen prints nothing: the usage text follows the
        # prompt's line.
        self.assertEqual(term.rows()[:6], [HEADING, "   " + PROMPT] + [u.rstrip() for u in USAGE])

    def test_an_entry_with_cursor_addressing_keeps_the_full_console(self):
        cup = compile_entry(CUP_ENTRY)
        self.addCleanup(shutil.rmtree, cup, True)
        dst = os.path.join(self.dir, "dst.txt")
        _, result = self.answer_prompt([self.src, dst], {"TERM": "glassy", "TERMINFO": cup}, b"x")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"\x1b[", result.raw)


if __name__ == "__main__":
    unittest.main()
