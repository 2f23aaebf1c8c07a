# SPDX-License-Identifier: MIT
"""Host programs (tests/e2e/hosts/) on a pseudo-terminal, each held against
the same program built without the library.

Every host source is built three ways: `plain` (no library), `core`
(subprog-core) and `subprog`. `HostCase.run_host` starts one build on an
80x25 pty with a pyte screen (ptyterm.Term), lets the test drive it, and
returns what it left: its exit status or signal, the screen's rows, its
standard output and error where they were not the pty, and whether the
terminal's modes are as they were before it ran. `assertLikePlain` holds a
library build's outcome against the plain one's.

Signal dispositions: the hosts start with Python's (SIGPIPE and SIGXFSZ
ignored) except for those ptyterm resets to the default (SIGPIPE, SIGINT,
SIGTERM, SIGHUP) and any the test names.
"""

import dataclasses
import os
import tempfile

import ptyterm

VARIANTS = ("plain", "core", "subprog")
LIBRARY_VARIANTS = ("core", "subprog")

# How long any host may take; every one of them ends in well under a second.
TIMEOUT = 10.0


def host(name, variant):
    """Path of host `name` built as `variant`."""
    path = os.path.join(os.environ.get("APND_HOSTS", ""), variant, name)
    if not os.access(path, os.X_OK):
        raise RuntimeError("host %s/%s not found: run through ctest, or set APND_HOSTS"
                           % (variant, name))
    return path


def as_written(variant, text):
    """The bytes `variant` writes to a redirected standard output for the
    bytes `text` the plain build writes: DOS text (each LF as CR LF) with
    the subprog link choice."""
    return text.replace(b"\n", b"\r\n") if variant == "subprog" else text


@dataclasses.dataclass
class Outcome:
    variant: str
    code: int       # exit status, None when a signal ended it
    signal: int     # the signal that ended it, else None
    rows: list      # the screen's rows, trailing blanks removed
    stdout: bytes   # when standard output was a pipe
    stderr: bytes   # when standard error was a pipe
    modes: str      # None when the terminal's modes are as before the run
    raw: bytes      # everything written to the terminal
    attrs: object   # the attributes text written after the run would take
                    # (ptyterm.Cell), None without a screen

    def screen_text(self):
        """The screen's rows without the empty ones at the bottom."""
        rows = list(self.rows)
        while rows and not rows[-1]:
            rows.pop()
        return "\n".join(rows)


class HostCase(ptyterm.TermTestCase):
    def run_host(self, name, variant, *args, drive=None, timeout=TIMEOUT, **term):
        """Runs host `name` as `variant` with `args`; `drive(term)`, when
        given, talks to it (keys, signals) before the wait for its end."""
        t = self.spawn([host(name, variant), *args], timeout=timeout, **term)
        if drive is not None:
            drive(t)
        result = t.wait_exit(timeout)
        attrs = t.attributes_now() if t.emulate else None
        return Outcome(variant, result.status, result.signal, t.rows() if t.emulate else [],
                       result.stdout, result.stderr,
                       ptyterm.termios_restored(t.termios_before, result.termios_after),
                       result.raw, attrs)

    def run_all(self, name, *args, variants=VARIANTS, **kwargs):
        """The outcome of each build, by variant."""
        return {v: self.run_host(name, v, *args, **kwargs) for v in variants}

    def scratch(self, name):
        """A path in a folder of the test's own, removed after it."""
        folder = tempfile.TemporaryDirectory(prefix="apnd-hosts-")
        self.addCleanup(folder.cleanup)
        return os.path.join(folder.name, name)

    def assertLikePlain(self, outcome, plain, screen=True):
        """The same exit status (or signal), the terminal's modes as found
        and, with `screen`, the same text on the screen as the program
        without the library."""
        where = "%s build\n%s" % (outcome.variant, outcome.screen_text())
        self.assertEqual((outcome.code, outcome.signal), (plain.code, plain.signal), where)
        self.assertIsNone(outcome.modes, where)
        if screen:
            self.assertEqual(outcome.screen_text(), plain.screen_text(), where)

    def assertBuildsLikePlain(self, outcomes, below=None):
        """Each library build of `outcomes` (by variant, as run_all gives
        them) against the plain build, a subtest each: assertLikePlain, and
        with `below` the screen the plain one's with the line `below` (the
        console's own) under it."""
        plain = outcomes["plain"]
        for variant in LIBRARY_VARIANTS:
            with self.subTest(variant=variant):
                outcome = outcomes[variant]
                if below is None:
                    self.assertLikePlain(outcome, plain)
                else:
                    self.assertLikePlain(outcome, plain, screen=False)
                    self.assertEqual(outcome.screen_text(), plain.screen_text() + "\n" + below)

    def assertColoursReset(self, outcome):
        """Text written after the run comes out in the terminal's default
        colours, without blink."""
        self.assertEqual(outcome.attrs, ptyterm.Cell(" ", None, None, False, False, False),
                         "%s build: attributes left set after the exit" % outcome.variant)
