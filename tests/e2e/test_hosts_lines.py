# SPDX-License-Identifier: MIT
"""The plainest host program on a terminal: its lines, a line it reads and
echoes back, and with the library a console line below them; the same
screen and status as without the library, and the terminal as found."""

import unittest

import hostprog


class Lines(hostprog.HostCase):
    def test_lines_and_a_read_line_as_without_the_library(self):
        def drive_for(variant):
            def drive(term):
                term.wait_text("three")
                if variant == "subprog":
                    # The read goes through the console's line input, which
                    # takes key mode and echoes the line itself: the keys
                    # are typed once it waits. Typed before that, the
                    # terminal's own line mode echoes them as well, and may
                    # do so next to "three", whose line end the console
                    # writes separately.
                    term.wait_raw()
                term.send(b"typed\r")
            return drive

        outcomes = {v: self.run_host("lines", v, drive=drive_for(v)) for v in hostprog.VARIANTS}
        plain = outcomes["plain"]
        self.assertEqual(plain.screen_text(), "one\ntwo\nthree\ntyped\nread typed")
        self.assertBuildsLikePlain(outcomes, below="console")


if __name__ == "__main__":
    unittest.main()
