# SPDX-License-Identifier: MIT
"""apnd ended from outside while it waits at the prompt (signals, the
interrupt and quit keys, a hangup) or while it waits to open a FIFO, and apnd
writing to a closed or broken standard output.

Signal dispositions: every signal sent here is set to its default action in
the child (ptyterm.Term's default_signals), whatever the test run ignores;
SIGXFSZ stays ignored as Python leaves it, and SIGPIPE is at its default.
The core-dump limit is 0 (no core files) except where a test asks for a
dump."""

import os
import platform
import resource
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import ptyterm  # noqa: E402
from ptyterm import KEY_ESC  # noqa: E402
from texts import PROMPT  # noqa: E402

RED = 4

# Signals whose default action ends the process, and which nothing but the
# program's own handlers would catch: each must leave the terminal as found
# and end the program as that signal does.
ENDING_SIGNALS = (
    signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1,
    signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU,
    signal.SIGPWR,
)
CORE_DUMPING = (signal.SIGQUIT, signal.SIGXCPU)


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))


def core_files_unlimited():
    hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def core_limit(pid):
    """The soft core-file limit of a running process, as /proc shows it."""
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max core file size"):
                return line.split()[4]
    raise AssertionError("no core-file limit in /proc/%d/limits" % pid)


class SignalCase(ptyterm.TermTestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    def path(self, name):
        return os.path.join(self.dir, name)

    def spawn_apnd(self, *args, preexec=no_core_files, **kwargs):
        """apnd with the ending signals at their defaults, in the scratch
        folder (where a core file would land)."""
        return self.spawn([ptyterm.program("apnd"), *args], cwd=self.dir,
                          default_signals=ENDING_SIGNALS, preexec=preexec, **kwargs)

    def at_prompt(self, *args, **kwargs):
        term = self.spawn_apnd(*args, **kwargs)
        term.wait_text(PROMPT)
        term.wait_raw()
        return term

    def assertEndedBy(self, term, result, sig):
        """Ended by `sig`, the terminal as found, and the colours reset
        last: after the prompt's blink and red, the final SGR puts every
        attribute back."""
        self.assertEqual(result.signal, sig, "status %s" % result.returncode)
        self.assertRestored(term, result)
        params = ptyterm.sgr_params(result.raw)
        self.assertTrue(any(not ptyterm.is_sgr_reset(p) for p in params), params)
        self.assertTrue(ptyterm.is_sgr_reset(params[-1]), "last SGR %r" % params[-1])


class AtThePrompt(SignalCase):
    def test_signal_ends_with_its_status_and_restores_terminal(self):
        for sig in ENDING_SIGNALS:
            with self.subTest(signal=sig.name):
                term = self.at_prompt()
                term.signal(sig)
                result = term.wait_exit(timeout=5)
                self.assertEndedBy(term, result, sig)
                self.assertCells(term, 4, 2, PROMPT, fg=RED, blink=True)
                self.assertFalse(result.core_dumped)

    def test_pipe_and_file_size_signals_sent_by_kill(self):
        # The command takes these two for itself (its own writes fail on
        # them instead) and ends by them when they come from outside; both
        # at their defaults here (SIGXFSZ is ignored in Python's children).
        for sig in (signal.SIGPIPE, signal.SIGXFSZ):
            with self.subTest(signal=sig.name):
                term = self.spawn([ptyterm.program("apnd")], cwd=self.dir,
                                  default_signals=ENDING_SIGNALS + (signal.SIGXFSZ,),
                                  preexec=no_core_files)
                term.wait_text(PROMPT)
                term.wait_raw()
                term.signal(sig)
                result = term.wait_exit(timeout=5)
                self.assertEndedBy(term, result, sig)

    def test_core_dumping_signal_still_dumps(self):
        # The program catches the signal to restore the terminal, then ends
        # by it with the default action: the system writes the core file as
        # it would have without the handler.
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        if pattern.startswith("|") or "/" in pattern or not pattern:
            self.skipTest("core files do not go to the working folder here "
                          "(core_pattern %r), so a dump cannot be looked for" % pattern)
        if resource.getrlimit(resource.RLIMIT_CORE)[1] == 0:
            self.skipTest("the hard core-file limit is 0: no dump can be asked for")
        for sig in CORE_DUMPING:
            with self.subTest(signal=sig.name):
                before = set(os.listdir(self.dir))
                term = self.at_prompt(preexec=core_files_unlimited)
                if core_limit(term.pid) == "0":
                    self.skipTest("the program's runtime set its own core-file limit to 0 "
                                  "(AddressSanitizer does so by default): no dump to look for")
                term.signal(sig)
                result = term.wait_exit(timeout=30)
                self.assertEndedBy(term, result, sig)
                self.assertTrue(result.core_dumped, "no core dump reported")
                self.assertTrue(set(os.listdir(self.dir)) - before, "no core file written")
                for name in set(os.listdir(self.dir)) - before:
                    os.unlink(self.path(name))

    def test_interrupt_and_quit_keys(self):
        # The terminal sends the key's signal to the program (the key mode
        # keeps ISIG), which ends by it before anything is opened.
        for key, sig in ((b"\x03", signal.SIGINT), (b"\x1c", signal.SIGQUIT)):
            with self.subTest(signal=sig.name):
                with open(self.path("src"), "wb") as f:
                    f.write(b"text\r\n")
                term = self.at_prompt(self.path("src"), self.path("dst"))
                term.send(key)
                result = term.wait_exit(timeout=5)
                self.assertEndedBy(term, result, sig)
                self.assertFalse(os.path.exists(self.path("dst")), "destination created")

    def test_hangup_ends_promptly_without_spinning(self):
        term = self.at_prompt()
        term.hangup()
        result = term.wait_exit(timeout=5)
        # The hangup sends SIGHUP to the program, which ends as that signal
        # ends it.
        self.assertEqual(result.signal, signal.SIGHUP, "status %s" % result.returncode)
        self.assertLess(result.cpu_seconds, 0.5, "CPU time after the hangup")

    def test_hangup_under_nohup_is_the_end_of_input(self):
        # SIGHUP ignored, as nohup leaves it: the hangup ends the keys, not
        # the run, which goes on as after any key but Esc.
        def ignore_hangup():
            no_core_files()
            signal.signal(signal.SIGHUP, signal.SIG_IGN)

        with open(self.path("s"), "wb") as f:
            f.write(b"one\ntwo")
        term = self.at_prompt("s", "d", preexec=ignore_hangup)
        term.hangup()
        result = term.wait_exit(timeout=5)
        self.assertEqual((result.returncode, result.signal), (0, None))
        with open(self.path("d"), "rb") as f:
            self.assertEqual(f.read(), b"one\r\ntwo")


def blocked_opening_fifo(pid):
    """True while process `pid` waits in open(2) for the other end of a
    FIFO."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            if f.read().strip() == "wait_for_partner":
                return True
        # A kernel that hides wait channels still shows the system call.
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()[0]
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    openat = {"x86_64": "257", "aarch64": "56"}.get(platform.machine())
    return state == "S" and call == openat


class OpeningFifo(SignalCase):
    """A FIFO with nobody at its other end: the open waits for ever, and the
    way out is a signal (Ctrl-C, typed on the terminal, which the console
    session keeps in key mode there, its signal keys working)."""

    def test_interrupt_while_blocked_in_open(self):
        with open(self.path("src"), "wb") as f:
            f.write(b"text\r\n")
        os.mkfifo(self.path("fifo"))
        cases = [
            # why, source, destination, how the signal comes
            ("source FIFO without writer, kill", "fifo", "dst", "kill"),
            ("source FIFO without writer, Ctrl-C", "fifo", "dst", "key"),
            ("destination FIFO without reader, kill", "src", "fifo", "kill"),
            ("destination FIFO without reader, Ctrl-C", "src", "fifo", "key"),
        ]
        for why, src, dst, how in cases:
            with self.subTest(why):
                term = self.at_prompt(self.path(src), self.path(dst))
                term.send(b"x")
                term.wait_for(lambda: blocked_opening_fifo(term.pid), "the open to block")
                if how == "kill":
                    term.signal(signal.SIGINT)
                else:
                    self.assertTrue(term.raw_mode(), "the session's key mode while the file opens")
                    term.send(b"\x03")
                result = term.wait_exit(timeout=5)
                self.assertEndedBy(term, result, signal.SIGINT)
                if dst == "dst":
                    self.assertFalse(os.path.exists(self.path(dst)), "destination created")


class BadStandardOutput(ptyterm.TermTestCase):
    def test_closed_or_broken_output_keeps_the_exit_status(self):
        cases = [
            ("closed", b"x", 0),
            ("closed", KEY_ESC, 1),
            ("broken", b"x", 0),
            ("broken", KEY_ESC, 1),
        ]
        for stdout, key, status in cases:
            with self.subTest(stdout=stdout, key=key):
                term = self.spawn([ptyterm.program("apnd")], stdout=stdout)
                term.wait_text(PROMPT)
                term.wait_raw()
                term.send(key)
                result = term.wait_exit(timeout=5)
                self.assertEqual(result.returncode, status)
                self.assertRestored(term, result)


if __name__ == "__main__":
    unittest.main()
