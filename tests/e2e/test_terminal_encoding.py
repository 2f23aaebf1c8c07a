# SPDX-License-Identifier: MIT
"""The built apnd picks the terminal's encoding from the user's locale.

The command is linked with its C library inside where the toolchain allows,
so this runs the real binary rather than the library's unit tests: the
heading reaches the terminal in UTF-8, as code page 866 bytes, or as `?`
for a codeset that has no Cyrillic of code page 866's kind.

Two ways of knowing the codeset are told apart. A name such as ru_RU.KOI8-R
says it itself, which the command falls back on when the locale is not
installed. A compiled locale under a name that says nothing (made here with
localedef into a private LOCPATH directory) is known only if setlocale
really loads it: that is what a static C library must still do.

The child runs with SIGPIPE at its default (ptyterm resets it after fork).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from ptyterm import KEY_ESC  # noqa: E402
from texts import HEADING  # noqa: E402

UTF8 = HEADING.encode("utf-8")
CP866 = HEADING.encode("cp866")
ASCII = "".join(c if c.isascii() else "?" for c in HEADING).encode()

# Compiled locales whose names hold no codeset: (name, glibc charmap).
COMPILED = {"ru_DOS": "IBM866", "ru_KOI": "KOI8-R", "ru_UNI": "UTF-8"}


def make_locales(directory):
    """Compiles the COMPILED locales from the ru_RU source into
    `directory`; raises with localedef's words when it cannot."""
    for name, charmap in COMPILED.items():
        proc = subprocess.run(
            ["localedef", "-i", "ru_RU", "-f", charmap, os.path.join(directory, name)],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=60, check=False)
        if proc.returncode != 0:
            raise RuntimeError("localedef %s %s failed (package locales?):\n%s"
                               % (name, charmap, (proc.stdout + proc.stderr).decode()))


class TerminalEncoding(ptyterm.TermTestCase):
    @classmethod
    def setUpClass(cls):
        cls.locpath = tempfile.mkdtemp(prefix="apnd-locales-")
        cls.addClassCleanup(shutil.rmtree, cls.locpath, ignore_errors=True)
        make_locales(cls.locpath)

    def heading_bytes(self, env):
        """What apnd writes of its heading to the terminal, up to Esc at the
        prompt."""
        term = self.spawn([ptyterm.program("apnd")], env=env)
        term.wait_raw()
        term.send(KEY_ESC)
        result = term.wait_exit()
        self.assertEqual(result.returncode, 1)
        return bytes(term.raw)

    def test_heading_in_the_locale_encoding(self):
        cases = [
            # (reason, environment beyond the fixed C.UTF-8, expected heading)
            ("C.UTF-8 is loaded and says UTF-8", {}, UTF8),
            ("no locale at all: UTF-8", {"LC_ALL": "", "LANG": ""}, UTF8),
            ("not installed, the name says CP866", {"LC_ALL": "ru_RU.CP866"}, CP866),
            ("not installed, the name says KOI8-R", {"LC_ALL": "ru_RU.KOI8-R"}, ASCII),
            ("LC_CTYPE when LC_ALL is empty", {"LC_ALL": "", "LC_CTYPE": "ru_RU.CP866"}, CP866),
            ("loaded: only its codeset says IBM866",
             {"LC_ALL": "ru_DOS", "LOCPATH": self.locpath}, CP866),
            ("loaded: only its codeset says KOI8-R",
             {"LC_ALL": "ru_KOI", "LOCPATH": self.locpath}, ASCII),
            ("loaded: only its codeset says UTF-8",
             {"LC_ALL": "", "LANG": "ru_UNI", "LOCPATH": self.locpath}, UTF8),
            # The same name unloaded tells nothing, so the loaded ru_DOS row
            # above cannot have come from the name.
            ("ru_DOS not found: the name tells nothing", {"LC_ALL": "ru_DOS"}, UTF8),
        ]
        for reason, env, want in cases:
            with self.subTest(reason):
                raw = self.heading_bytes(env)
                self.assertIn(want, raw)


if __name__ == "__main__":
    unittest.main()
