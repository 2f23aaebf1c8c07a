# SPDX-License-Identifier: MIT
"""getch on a real terminal, through the console_ops driver: the codes
each key gives."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from console_case import ConsoleCase  # noqa: E402
from ptyterm import KEY_ESC, KEY_F1, KEY_UP  # noqa: E402


class Keys(ConsoleCase):
    def test_key_codes(self):
        # key, the codes getch returns for it
        cases = [
            ("letter", b"a", [97]),
            ("Enter", b"\r", [13]),
            ("Backspace", b"\x7f", [8]),
            ("Ctrl-S", b"\x13", [19]),
            ("lone Esc", KEY_ESC, [27]),
            ("up arrow", KEY_UP, [0, 72]),
            ("F1", KEY_F1, [0, 59]),
            ("Alt+x", b"\x1bx", [0, 45]),
            ("Delete", b"\x1b[3~", [0, 83]),
            ("Cyrillic Ж in UTF-8", "Ж".encode(), [0x86]),
            ("euro sign, not in code page 866", "€".encode(), [ord("?")]),
        ]
        for name, key, codes in cases:
            with self.subTest(name):
                term = self.ops(*["K"] * len(codes), stderr="pipe")
                term.wait_raw()
                term.send(key)
                result = term.wait_exit()
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.reports(term), ["key %d" % c for c in codes])
                self.assertRestored(term, result)


if __name__ == "__main__":
    unittest.main()
