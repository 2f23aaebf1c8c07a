# SPDX-License-Identifier: MIT
"""Runs of the command side by side, through their locks: a run ended while
it waits for the destination's lock leaves a file that another run holds; a
source that another run is appending to is read whole or not at all; two
runs appending each to the other's source never wait for each other.

The moments are made, not waited for: a FIFO source holds a run in the
middle of its copy, and strace delays a run's flock calls
(`-e inject=flock:delay_enter=...` or `delay_exit`), so that the other run
takes its locks first.

No terminal, standard input /dev/null; SIGINT, SIGTERM, SIGHUP, SIGPIPE and
SIGXFSZ at their defaults in the command, as a shell in the foreground
leaves them (strace passes them on to the command it starts)."""

import os
import platform
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from runs import TIMEOUT, default_signals, read, wait_for, write  # noqa: E402
from texts import HEADING_CP866  # noqa: E402

APND = os.environ["APND"]
FLOCK = {"x86_64": "73", "aarch64": "32"}.get(platform.machine())


def start(*args, strace=None):
    """The command on `args`; under strace with `strace` injected into its
    flock calls when given."""
    argv = [APND, *args]
    env = None
    if strace:
        argv = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock",
                "-e", "inject=flock:" + strace, *argv]
        # LeakSanitizer (the sanitize stage) cannot stop the threads of a
        # traced program at its end, and fails it.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True,
                            preexec_fn=default_signals(), env=env)


def finish(proc, timeout=TIMEOUT):
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        # The whole session: strace's command too, which holds the pipes.
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise AssertionError("run %r did not end in %d s" % (proc.args, timeout))
    return proc.returncode, out, err


def flock_lines(path):
    """The flock lines of /proc/locks about the file at `path`."""
    st = os.stat(path)
    inode = ":%d " % st.st_ino
    with open("/proc/locks") as f:
        return [line for line in f if "FLOCK" in line and inode in line]


def holds_lock(pid, path):
    return any(line.split()[4:5] == [str(pid)] and "->" not in line
               for line in flock_lines(path))


def waits_for_lock(path):
    return any("->" in line for line in flock_lines(path))


def traced_pid(tracer):
    """The command that strace process `tracer` started, once it runs."""
    try:
        with open("/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)) as f:
            children = f.read().split()
    except OSError:
        return None
    return int(children[0]) if children else None


def in_flock(pid):
    """Whether process `pid` is in (or stopped entering) a flock call."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()[0] == FLOCK
    except (OSError, IndexError):
        return False


def strace_usable():
    if shutil.which("strace") is None:
        return "strace is not installed (scripts/install-deps.sh installs it)"
    if FLOCK is None:
        return "no flock number known for " + platform.machine()
    done = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True)
    if done.returncode != 0:
        return "strace cannot trace here: " + done.stderr.decode(errors="replace").strip()
    return None


class Locks(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.fds = set()
        self.addCleanup(lambda: [os.close(fd) for fd in self.fds])
        self.procs = []
        self.addCleanup(self.end_all)

    def end_all(self):
        for proc in self.procs:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.communicate()

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self, *args, **kwargs):
        proc = start(*args, **kwargs)
        self.procs.append(proc)
        return proc

    def fifo(self, name):
        """A FIFO held open both ways here: a run reading it gets past its
        open at once and then waits for the text; close() ends it."""
        os.mkfifo(self.path(name))
        fd = os.open(self.path(name), os.O_RDWR)
        self.fds.add(fd)
        return fd

    def close(self, fd):
        os.close(fd)
        self.fds.discard(fd)

    def test_run_ended_waiting_for_its_lock_leaves_the_file(self):
        # A creates the missing destination and is held entering its flock;
        # B opens the file, takes the lock and waits on a slow source. A,
        # ended meanwhile, must not remove the file B is appending to.
        why = strace_usable()
        if why:
            self.skipTest(why)
        write(self.path("a.txt"), b"from A\n")
        dst = self.path("log")
        a = self.start(self.path("a.txt"), dst, strace="delay_enter=3000000")
        wait_for(lambda: traced_pid(a) and in_flock(traced_pid(a)), "A entering its flock")
        self.assertTrue(os.path.exists(dst), "A created the destination")

        feed = self.fifo("slow")
        b = self.start(self.path("slow"), dst)
        wait_for(lambda: holds_lock(b.pid, dst), "B holding the destination's lock")
        os.kill(traced_pid(a), signal.SIGTERM)
        status, _, err = finish(a)
        self.assertEqual(status, -signal.SIGTERM, err)
        self.assertTrue(os.path.exists(dst), "A removed the file B holds")

        os.write(feed, b"from B\n")
        self.close(feed)
        status, out, err = finish(b)
        self.assertEqual((status, out, err), (0, HEADING_CP866, b""))
        self.assertEqual(read(dst), b"from B\r\n")

    def test_source_being_appended_to_is_read_whole_or_not_at_all(self):
        # X appends to log1 from a slow source and is ended, which puts log1
        # back; Y, appending log1 to log2 meanwhile, waits for X and copies
        # log1 as X left it, never the text X took back.
        write(self.path("log1"), b"old\r\n")
        feed = self.fifo("slow")
        x = self.start(self.path("slow"), self.path("log1"))
        os.write(feed, b"taken back\n")
        wait_for(lambda: os.path.getsize(self.path("log1")) > 5, "X's text in log1")

        y = self.start(self.path("log1"), self.path("log2"))
        wait_for(lambda: waits_for_lock(self.path("log1")), "Y waiting for log1's lock")
        x.send_signal(signal.SIGTERM)
        self.assertEqual(finish(x)[0], -signal.SIGTERM)
        self.assertEqual(read(self.path("log1")), b"old\r\n")
        self.close(feed)

        status, _, err = finish(y)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(read(self.path("log2")), b"old\r\n")

    def test_runs_appending_each_to_the_others_source_both_end(self):
        # Each run holds its first lock a second before it takes the second
        # (strace delays the first flock's return), so that both hold one
        # while they ask for the other: taken in one order, the second run
        # waits for the first run's whole append instead of for ever.
        why = strace_usable()
        if why:
            self.skipTest(why)
        one, two = b"one\r\n", b"two\r\n"
        write(self.path("f1"), one)
        write(self.path("f2"), two)
        delay = "delay_exit=1000000:when=1"
        a = self.start(self.path("f1"), self.path("f2"), strace=delay)
        b = self.start(self.path("f2"), self.path("f1"), strace=delay)
        for proc in (a, b):
            status, _, err = finish(proc, timeout=30)
            self.assertEqual((status, err), (0, b""))
        f1, f2 = read(self.path("f1")), read(self.path("f2"))
        # One after the other, in either order.
        a_first = (f2 == two + one and f1 == one + two + one)
        b_first = (f1 == one + two and f2 == two + one + two)
        self.assertTrue(a_first or b_first, (f1, f2))


if __name__ == "__main__":
    unittest.main()
