# SPDX-License-Identifier: MIT
"""Host programs that fork while the library holds something to put back:
the child's end (a fatal signal) runs only the restorers the child
registered itself, never the parent's.

Signal dispositions: those of hostprog (SIGPIPE, SIGINT, SIGTERM and SIGHUP
at their defaults, SIGXFSZ ignored as Python leaves it); the host's copy
puts its own handler on SIGTERM over that default while it runs, and the
forked child inherits it."""

import unittest

import hostprog


class ForkDuringACopy(hostprog.HostCase):
    def test_a_childs_sigterm_leaves_the_parents_copy_whole(self):
        outcomes = self.run_all("fork_during_copy")
        plain = outcomes["plain"]
        self.assertEqual(plain.screen_text(), "copy under way: yes\nchild ended by signal 15\n"
                         "copy done\ndestination whole")
        self.assertBuildsLikePlain(outcomes)


if __name__ == "__main__":
    unittest.main()
