# SPDX-License-Identifier: MIT
"""fork in host programs: a child that reads a key while a thread of its
parent waits for one, a child whose printed lines the parent's next lines
leave standing, and the way from a child's execv to the new program, which
allocates nothing; each as without the library.

Signal dispositions: the hosts run with Python's (SIGPIPE and SIGXFSZ
ignored) except SIGPIPE, SIGINT, SIGTERM and SIGHUP, which ptyterm sets to
the default."""

import unittest

import hostprog


class Fork(hostprog.HostCase):
    def test_child_and_parent_each_read_a_key(self):
        # The first key goes to the child or to the parent's waiting thread,
        # as the terminal hands it; the second one, typed once the first
        # was taken, to the other.
        def drive(term):
            term.wait_text("child waits")
            term.settle()
            term.send(b"a")
            term.wait_a_while(lambda: term.find("child read") is not None, 2.0)
            term.send(b"b")

        outcomes = self.run_all("fork_getch", drive=drive)
        plain = outcomes["plain"]
        self.assertEqual(plain.screen_text(),
                         "ready\nchild waits\nchild read a key\nparent read a key, child status 0")
        self.assertBuildsLikePlain(outcomes)

    def test_parent_lines_go_below_the_child_lines(self):
        outcomes = self.run_all("fork_prints")
        plain = outcomes["plain"]
        self.assertEqual(plain.screen_text(), "parent one\nchild one\nchild two\nparent two")
        self.assertBuildsLikePlain(outcomes, below="console")

    def test_exec_path_allocates_nothing(self):
        # The exec'd shell's status reaches the parent (5); a child stopped
        # on its way there by an allocation or a static object made would
        # give 97 or 98, with its reason on standard error (the screen).
        outcomes = self.run_all("exec_allocates_nothing")
        plain = outcomes["plain"]
        self.assertEqual(plain.screen_text(), "child status 5")
        self.assertBuildsLikePlain(outcomes)


if __name__ == "__main__":
    unittest.main()
