# SPDX-License-Identifier: MIT
"""Child programs started while the console holds the terminal: system()
while another thread waits for a key (the key typed after the child ended
reaches getch, unechoed), and a child that leaves the terminal raw (Ctrl-C
at the next key wait still ends the program, and the terminal ends as
found); each as without the library.

Signal dispositions: the hosts run with Python's (SIGPIPE and SIGXFSZ
ignored) except SIGPIPE, SIGINT, SIGTERM and SIGHUP, which ptyterm sets to
the default, so that Ctrl-C ends them by SIGINT."""

import signal
import termios
import unittest

import hostprog


def interrupt_keys_on(term):
    """Whether the pty reads keys one by one with its signal keys on (a
    key wait's mode), rather than the raw mode the child left."""
    lflag = termios.tcgetattr(term.slave)[3]
    return bool(lflag & termios.ISIG) and not lflag & (termios.ICANON | termios.ECHO)


class Children(hostprog.HostCase):
    def test_key_after_system_reaches_the_waiting_getch(self):
        def drive(term):
            term.wait_text("child ran")
            term.settle(quiet=0.3)  # system has returned
            term.send(b"k")

        outcomes = self.run_all("system_during_getch", drive=drive)
        plain = outcomes["plain"]
        self.assertEqual(plain.screen_text(), "waiting\nchild ran\ngetch gave k, system 0")
        self.assertBuildsLikePlain(outcomes)

    def test_interrupt_at_a_key_wait_after_a_child_left_the_terminal_raw(self):
        def drive(term):
            term.wait_text("press")
            # The key wait's mode; should it never come, Ctrl-C is sent all
            # the same (and read as a key, which the status shows).
            term.wait_a_while(lambda: interrupt_keys_on(term), 3.0)
            term.send(b"\x03")

        outcomes = self.run_all("child_leaves_raw", drive=drive)
        plain = outcomes["plain"]
        self.assertEqual((plain.code, plain.signal), (None, signal.SIGINT))
        self.assertIsNone(plain.modes)
        self.assertEqual(plain.screen_text(), "start\npress")
        self.assertBuildsLikePlain(outcomes)


if __name__ == "__main__":
    unittest.main()
