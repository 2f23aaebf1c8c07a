# SPDX-License-Identifier: MIT
"""The base of the console-rule tests: runs the console_ops driver, which
calls single console operations, on a pty (see ptyterm), and reads the
positions it reports on standard error."""

import ptyterm

BLACK, RED, GREEN, YELLOW, WHITE = 0, 4, 2, 14, 15


class ConsoleCase(ptyterm.TermTestCase):
    def ops(self, *ops, **kwargs):
        """Runs the driver with `ops` and returns the Term (not waited)."""
        return self.spawn([ptyterm.program("console_ops"), *ops], **kwargs)

    def run_ops(self, *ops, **kwargs):
        """Runs the driver to its end; returns the Term."""
        term = self.ops(*ops, **kwargs)
        result = term.wait_exit()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRestored(term, result)
        term.rewind_to_restore()  # the driver's last screen, before the exit's line end
        return term

    def reports(self, term):
        return term.result.stderr.decode().splitlines()
