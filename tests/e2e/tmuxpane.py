# SPDX-License-Identifier: MIT
"""A tmux pane of a server of our own: Pane runs any command in it, and
ShellPane an interactive shell, for tests of job control as a user meets
it: `&`, the suspend key, `fg`.

The shell is bash without start-up files, with job control on (it is
interactive) and the prompt "$ ". Every tmux command and every wait is
bounded; the server, and with it the pane's processes, goes when the test
ends (kill-server hangs up the pane: its processes get SIGHUP, stopped jobs
SIGCONT too).

Signal dispositions: tmux is started by subprocess, which puts SIGPIPE and
SIGXFSZ back to their defaults; the interactive shell sets its own for
itself and gives its jobs the defaults (but for what it inherited ignored).
"""

import os
import shutil
import subprocess
import tempfile
import time

import ptyterm

WAIT = 10.0  # seconds for any one wait
SESSION = "pane"


class Pane:
    """`command` (argv) in a pane of `columns` x `rows`, started in the
    pane's scratch folder `dir`."""

    def __init__(self, test, command, columns=80, rows=25, env=None):
        self.test = test
        self.tmux = shutil.which("tmux")
        test.assertIsNotNone(self.tmux, "tmux is not installed (scripts/install-deps.sh)")
        tmp = tempfile.TemporaryDirectory(prefix="apnd-tmux-")
        test.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.env = ptyterm.child_env(env)
        test.addCleanup(self._kill_server)
        self.cmd("new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", SESSION, "-c", self.dir,
                 *command)

    def _kill_server(self):
        subprocess.run([self.tmux, "-S", self.socket, "kill-server"], env=self.env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)

    def cmd(self, *args):
        done = subprocess.run([self.tmux, "-S", self.socket, "-f", os.devnull, *args],
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=WAIT)
        self.test.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done.stdout.decode()

    def rows(self, escapes=False):
        """The pane's rows, trailing blanks removed; with `escapes`, with
        the SGR sequences of their attributes."""
        out = self.cmd("capture-pane", "-p", *(["-e"] if escapes else []), "-t", SESSION)
        return [line.rstrip() for line in out.split("\n")]

    def text(self):
        return "\n".join(self.rows())

    def type_line(self, line):
        """Types `line` and Enter, as the user would."""
        self.cmd("send-keys", "-t", SESSION, "-l", line)
        self.cmd("send-keys", "-t", SESSION, "Enter")

    def keys(self, *names):
        """Sends keys by tmux name (C-z, x, Enter)."""
        self.cmd("send-keys", "-t", SESSION, *names)

    def shell_pid(self):
        return int(self.cmd("display-message", "-p", "-t", SESSION, "#{pane_pid}"))

    def wait_until(self, predicate, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                self.test.fail("timed out waiting for %s; the pane:\n%s" % (what, self.text()))
            time.sleep(0.05)

    def wait_file(self, path, what):
        """Waits for a line the shell writes to `path`; returns it."""
        def written():
            try:
                with open(path) as f:
                    return f.read().endswith("\n")
            except FileNotFoundError:
                return False
        self.wait_until(written, what)
        with open(path) as f:
            return f.read().strip()


class ShellPane(Pane):
    """An interactive bash, at its first prompt."""

    def __init__(self, test, columns=80, rows=25):
        super().__init__(test, ["/bin/bash", "--norc", "--noprofile", "-i"], columns, rows,
                         env={"PS1": "$ ", "HISTFILE": "/dev/null"})
        self.wait_until(lambda: self.rows()[0].startswith("$"), "the shell's prompt")


def children(pid):
    """The processes whose parent is `pid`."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except FileNotFoundError:
        return []


def process_state(pid):
    """The state letter of process `pid` (R, S, T...), None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return None
