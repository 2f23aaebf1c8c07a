# SPDX-License-Identifier: MIT
"""apnd on a terminal that reports the largest size a pty can hold, 65535
columns by 65535 rows (set with TIOCSWINSZ): the console's memory stays
bounded while it shows the prompt and after the key.

No screen emulation here (a pyte screen of that size would itself be the
problem): only the raw bytes are read, and the cursor query is answered
with row 1, column 1. Signal dispositions: those of ptyterm.Term (SIGPIPE,
SIGINT, SIGTERM, SIGHUP default; SIGXFSZ ignored as Python leaves it)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from texts import PROMPT  # noqa: E402

HUGE = (65535, 65535)
# Far above what the capped window needs (the whole process is about 4 MiB),
# far below what a model of every cell would take (65535 * 65535 cells).
MEMORY_BOUND_KIB = 32 * 1024


def memory_kib(pid):
    """VmRSS and VmHWM of a running process, in KiB."""
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0])
    return fields


class HugeTerminal(ptyterm.TermTestCase):
    def test_memory_bounded_at_the_prompt_and_to_the_end(self):
        term = self.spawn([ptyterm.program("apnd")], size=HUGE, emulate=False, timeout=30)
        term.wait_for(lambda: PROMPT.encode() in term.raw, "the prompt")
        term.wait_raw()
        self.assertGreater(term.cpr_queries, 0, "the terminal was never asked for its cursor")
        memory = memory_kib(term.pid)
        self.assertEqual(set(memory), {"VmRSS", "VmHWM"}, memory)
        for name, kib in memory.items():
            self.assertLess(kib, MEMORY_BOUND_KIB, "%s at the prompt: %d KiB" % (name, kib))

        # The key clears the window and the usage text follows: the peak of
        # the whole run, prompt, clearing and text, stays bounded too.
        term.send(b"x")
        result = term.wait_exit(timeout=30)
        self.assertEqual(result.returncode, 0)
        self.assertLess(result.rusage.ru_maxrss, MEMORY_BOUND_KIB,
                        "peak resident size %d KiB" % result.rusage.ru_maxrss)
        self.assertIn("<имя файла для записи>".encode(), result.raw)
        self.assertIsNone(ptyterm.termios_restored(term.termios_before, result.termios_after))


if __name__ == "__main__":
    unittest.main()
