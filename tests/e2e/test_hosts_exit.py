# SPDX-License-Identifier: MIT
"""Host programs on their way out, each held against the same program built
without the library: printing from atexit handlers and static destructors
registered before and after the console's first use, and the ways out that
run no exit handlers (_exit, _Exit, quick_exit), after a console call in
colour. The terminal must be left as found: its modes, and with the
library its colours too (except where the Doc text says otherwise).

Signal dispositions: ptyterm's (SIGPIPE, SIGINT, SIGTERM and SIGHUP at
their defaults, SIGXFSZ ignored as the Python running the tests has it);
none of these hosts raises a signal.
"""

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
        written = {}
        for variant in hostprog.VARIANTS:
            path = self.scratch(variant)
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


class ExitCalls(hostprog.HostCase):
    # (the way out, its status, the library builds whose colours must be
    # reset: subprog-core wraps no _exit, and leaves the console's colours
    # in force there, as the Doc text says)
    CASES = (
        ("_exit", 3, ("subprog",)),
        ("_Exit", 4, ("subprog",)),
        ("quick_exit", 5, ("core", "subprog")),
        ("child-_exit", 0, ("core", "subprog")),
    )

    def test_ways_out_without_exit_handlers_leave_the_terminal_as_found(self):
        for how, status, colours_reset in self.CASES:
            with self.subTest(how=how):
                outcomes = self.run_all("exit_calls", how)
                plain = outcomes["plain"]
                self.assertEqual(plain.code, status)
                self.assertEqual(plain.screen_text(), "before the end")
                for variant in hostprog.LIBRARY_VARIANTS:
                    outcome = outcomes[variant]
                    self.assertLikePlain(outcome, plain, screen=False)
                    screen = "before the end\nconsole call"
                    if how == "child-_exit" and variant == "subprog":
                        # The child's _exit left the parent's session alone.
                        screen += "\nkey mode kept"
                    self.assertEqual(outcome.screen_text(), screen, variant)
                    if variant in colours_reset:
                        self.assertColoursReset(outcome)


if __name__ == "__main__":
    unittest.main()
