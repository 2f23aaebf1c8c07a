# SPDX-License-Identifier: MIT
"""What the tests that run the command through pipes share: the text rules
the destination gains by, files' bytes, a wait on a condition, the end of
a started run, and the signal dispositions a shell in the foreground
leaves."""

import signal
import subprocess
import time

TIMEOUT = 60

SHELL_DEFAULTS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE, signal.SIGXFSZ)


def converted(data):
    """The text rules: up to the first Ctrl-Z, CR dropped, LF as CR LF."""
    data = data.split(b"\x1a", 1)[0]
    return data.replace(b"\r", b"").replace(b"\n", b"\r\n")


def default_signals(ignored=()):
    """A preexec_fn: the dispositions a shell in the foreground leaves, but
    `ignored`."""
    def preexec():
        for sig in SHELL_DEFAULTS:
            signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    return preexec


def finish(proc):
    """(status, standard output, standard error) of a started run (a Popen
    with both piped), killed and failed when it outlasts TIMEOUT."""
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise
    return proc.returncode, out, err


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for(predicate, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.01)
