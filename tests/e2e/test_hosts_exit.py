# SPDX-License-Identifier: MIT
"""Host programs on their way out, each held against the same program built
without the library: printing from atexit handlers and static destructors
registered before and after the console's first use. The terminal must be
left as found: its modes, and with the library its colours too.

Signal dispositions: ptyterm's (SIGPIPE, SIGINT, SIGTERM and SIGHUP at
their defaults, SIGXFSZ ignored as the Python running the tests has it);
none of these hosts raises a signal.
"""

import os
import tempfile
import unittest

import hostprog

# What each handler prints, in the order the exit runs them: the late pair
# (registered after the console's first use) first, then, once the console
# has given the terminal back, the early pair.
HANDLERS = ("late static", "late atexit", "early atexit", "early static")


def printed_lines(library):
    lines = ["console"] if library else []
    lines.append("main")
    for who in HANDLERS:
        lines += ["%s printf" % who, "%s cout" % who]
        if library:
            lines.append("%s cprintf" % who)
    return lines


class ExitPrinting(hostprog.HostCase):
    def test_exit_handlers_and_static_destructors_print_to_the_end(self):
        outcomes = self.run_all("exit_printing")
        plain = outcomes["plain"]
        self.assertEqual(plain.code, 0)
        self.assertEqual(plain.screen_text(), "\n".join(printed_lines(False)))
        for variant in hostprog.LIBRARY_VARIANTS:
            outcome = outcomes[variant]
            self.assertLikePlain(outcome, plain, screen=False)
            self.assertEqual(outcome.screen_text(), "\n".join(printed_lines(True)), variant)
            self.assertColoursReset(outcome)

    def test_exit_handlers_print_to_a_redirected_stdout(self):
        folder = tempfile.TemporaryDirectory(prefix="apnd-hosts-")
        self.addCleanup(folder.cleanup)
        written = {}
        for variant in hostprog.VARIANTS:
            path = os.path.join(folder.name, variant)
            outcome = self.run_host("exit_printing", variant, stdout=path)
            self.assertEqual((outcome.code, outcome.modes), (0, None), variant)
            with open(path, "rb") as f:
                written[variant] = f.read()
            # The console's lines on the terminal, in the order of the exit.
            cprintf = [line for line in printed_lines(True) if "cprintf" in line or
                       line == "console"] if variant != "plain" else []
            self.assertEqual(outcome.screen_text(), "\n".join(cprintf), variant)
        plain_text = ("\n".join(line for line in printed_lines(False)) + "\n").encode()
        self.assertEqual(written["plain"], plain_text)
        self.assertEqual(written["core"], plain_text)
        self.assertEqual(written["subprog"], plain_text.replace(b"\n", b"\r\n"))


if __name__ == "__main__":
    unittest.main()
