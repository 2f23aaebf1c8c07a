# SPDX-License-Identifier: MIT
"""A pseudo-terminal with a pyte screen on its far side, for screen tests.

`Term` starts a program on a new pty of 80x25 (the pty is made the child's
controlling terminal, so /dev/tty works), feeds everything the program writes
to a pyte screen, answers cursor-position queries (ESC[6n) from the pyte
cursor, sends keys, and waits for the exit with a time-out. Afterwards it
holds the exit status, the screen as DOS-style cells, the raw bytes, and the
pty's termios. Every read is bounded by a select time-out, and a program that
outlives its time-out is killed and reported as a failure.

Standard input, output and error can each be the pty, a pipe, a file,
/dev/null or closed, and the controlling terminal can be left out, so the
redirected and no-terminal cases run the same way. Nothing here needs a
terminal or standard input of the test run itself.

Signal dispositions: the child starts with those it inherits from the test
run, which is Python (SIGPIPE and SIGXFSZ ignored, since Python ignores
both; whatever the caller of the test run ignored, too), except that
SIGPIPE, SIGINT, SIGTERM, SIGHUP and any signal given in `default_signals`
are set to their default action before the exec.
"""

import copy
import dataclasses
import errno
import fcntl
import os
import re
import select
import signal
import struct
import termios
import time
import unittest

import pyte

COLUMNS = 80
ROWS = 25
TIMEOUT = 10.0  # seconds for any single wait

# What the console writes when it gives the terminal back (colours reset,
# cursor shown); a program that ends mid-line then ends the line.
RESTORE = b"\x1b[0m\x1b[?25h"

# Keys as a terminal of the xterm family sends them.
KEY_ENTER = b"\r"
KEY_BACKSPACE = b"\x7f"
KEY_ESC = b"\x1b"
KEY_UP = b"\x1b[A"
KEY_DOWN = b"\x1b[B"
KEY_RIGHT = b"\x1b[C"
KEY_LEFT = b"\x1b[D"
KEY_F1 = b"\x1bOP"
KEY_F5 = b"\x1b[15~"
KEY_ALT_X = b"\x1bx"

# pyte colour names in ANSI order; the DOS palette orders them differently.
_ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
_ANSI_TO_DOS = [0, 4, 2, 6, 1, 5, 3, 7]
_NAME_TO_DOS = {name: _ANSI_TO_DOS[i] for i, name in enumerate(_ANSI_NAMES)}

# pyte 0.8 has no blink attribute and folds "bright" into bold. The screen
# below rewrites each SGR list before pyte sees it, carrying blink in pyte's
# strike-through slot, a bright foreground in its italics slot and a bright
# background in its underline slot. The programs under test emit none of
# those three attributes themselves, so the slots are free.
_SGR_BLINK_ON, _SGR_BLINK_OFF = 9, 29
_SGR_BRIGHT_FG_ON, _SGR_BRIGHT_FG_OFF = 3, 23
_SGR_BRIGHT_BG_ON, _SGR_BRIGHT_BG_OFF = 4, 24


def _ensure_standard_fds():
    """Puts /dev/null on descriptors 0-2 when missing (CI may close stdin),
    so that the pty and pipes never land on them."""
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            got = os.open(os.devnull, os.O_RDWR)
            if got != fd:
                os.dup2(got, fd)
                os.close(got)


_ensure_standard_fds()


def _translate_sgr(attrs):
    """Rewrites one SGR parameter list for pyte (see the slots above)."""
    out = []
    i = 0
    while i < len(attrs):
        a = attrs[i]
        if a in (38, 48) and i + 1 < len(attrs):
            if attrs[i + 1] == 5 and i + 2 < len(attrs):
                n = attrs[i + 2]
                if n < 16:
                    base = 30 if a == 38 else 40
                    bright = (_SGR_BRIGHT_FG_ON, _SGR_BRIGHT_BG_ON)[a == 48]
                    dark = (_SGR_BRIGHT_FG_OFF, _SGR_BRIGHT_BG_OFF)[a == 48]
                    out += [base + n % 8, bright if n >= 8 else dark]
                else:
                    out += attrs[i:i + 3]
                i += 3
                continue
            if attrs[i + 1] == 2:
                out += attrs[i:i + 5]
                i += 5
                continue
        if a == 0:
            out.append(0)
        elif a in (5, 6):
            out.append(_SGR_BLINK_ON)
        elif a == 25:
            out.append(_SGR_BLINK_OFF)
        elif 30 <= a <= 37 or a == 39:
            out += [a, _SGR_BRIGHT_FG_OFF]
        elif 90 <= a <= 97:
            out += [a - 60, _SGR_BRIGHT_FG_ON]
        elif 40 <= a <= 47 or a == 49:
            out += [a, _SGR_BRIGHT_BG_OFF]
        elif 100 <= a <= 107:
            out += [a - 60, _SGR_BRIGHT_BG_ON]
        elif a in (3, 4, 9, 23, 24, 29):
            pass  # the slots carry our own flags
        else:
            out.append(a)
        i += 1
    return out


class _Screen(pyte.Screen):
    """pyte screen that records its replies and bells and knows blink."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.replies = []
        self.bells = 0

    def write_process_input(self, data):
        self.replies.append(data)

    def report_device_status(self, mode, *args, **kwargs):
        if kwargs.get("private"):
            return
        super().report_device_status(mode)

    def bell(self, *args):
        self.bells += 1

    def erase_in_display(self, how=0, *args, **kwargs):
        # pyte re-attributes only the cells that were ever written; a real
        # terminal erases every cell in the current colours.
        rows = {0: range(self.cursor.y + 1, self.lines), 1: range(self.cursor.y)}.get(
            how, range(self.lines))
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs
        super().erase_in_display(how, *args, **kwargs)

    def select_graphic_rendition(self, *attrs, **kwargs):
        if kwargs.get("private"):
            return
        if not attrs:
            super().select_graphic_rendition()
            return
        out = _translate_sgr(list(attrs))
        if out:
            super().select_graphic_rendition(*out)


@dataclasses.dataclass(frozen=True)
class Cell:
    """One screen cell. `fg` is a DOS colour 0-15 and `bg` 0-7 (8-15 for a
    bright background), None where the terminal's default is in effect."""

    char: str
    fg: object
    bg: object
    blink: bool
    bold: bool
    reverse: bool

    @staticmethod
    def from_pyte(ch):
        fg = _NAME_TO_DOS.get(ch.fg)
        if fg is not None and (ch.italics or ch.bold):
            fg += 8
        bg = _NAME_TO_DOS.get(ch.bg)
        if bg is not None and ch.underscore:
            bg += 8
        return Cell(ch.data, fg, bg, ch.strikethrough, ch.bold, ch.reverse)


@dataclasses.dataclass
class Result:
    """What is known about a finished run."""

    status: object  # exit status, or None when a signal ended it
    signal: object  # the ending signal, or None
    core_dumped: bool  # the signal that ended it dumped core
    rusage: object
    termios_after: object  # tcgetattr of the pty after the exit, or None
    raw: bytes  # every byte written to the pty
    stdout: bytes  # what reached a piped or file standard output
    stderr: bytes

    @property
    def returncode(self):
        return -self.signal if self.signal is not None else self.status

    @property
    def cpu_seconds(self):
        return self.rusage.ru_utime + self.rusage.ru_stime


def child_env(extra=None):
    """The environment for programs under test: the caller's, with a UTF-8
    locale and an xterm terminal type fixed so the glyphs are predictable."""
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE", "TERM", "COLUMNS", "LINES"))}
    env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm-256color"})
    if extra:
        env.update(extra)
    return env


def _hand_foreground_to_holder(tty_fd):
    """In the child, before the exec: starts a holder process in a process
    group of its own in the same session, which makes its group the
    terminal's foreground and then sleeps; returns its process id (which is
    its group's) once it has done so. The holder ends with the session
    (the hangup when the session leader exits), or after a while by
    itself, should close() not end it."""
    ready_r, ready_w = os.pipe()
    holder = os.fork()
    if holder == 0:
        try:
            os.close(ready_r)
            os.setpgid(0, 0)
            # A background group may set the foreground only with SIGTTOU
            # ignored (or it is stopped).
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            os.tcsetpgrp(tty_fd, os.getpgrp())
            os.write(ready_w, b"x")
            # Nothing of the run stays open here: the pipes reach their end
            # and the line hangs up when the test and the program let go.
            os.closerange(0, os.sysconf("SC_OPEN_MAX"))
            time.sleep(120)
        finally:
            os._exit(0)
    os.close(ready_w)
    os.read(ready_r, 1)  # b"" if the holder failed: the test sees the foreground
    os.close(ready_r)
    return holder


def _session_of(pid):
    """The session id of process `pid`, None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[3])
    except (FileNotFoundError, ProcessLookupError):
        return None


class Term:
    """A program running on a pty watched by a pyte screen.

    stdin, stdout, stderr: "tty" (the pty), "pipe", "null", "closed", a
    path (opened for writing, or for reading as stdin), or bytes (stdin
    only: a pipe holding them, closed after). stdin "pipe" is a pipe whose
    writing end the test keeps (write_stdin, close_stdin). stdout may also
    be "broken": a pipe whose reading end is already closed.
    ctty: make the pty the controlling terminal. With ctty False and no
    stream on the pty, the program runs with no terminal at all.
    cursor: (column, row) to put the pyte cursor at before the start, as if
    earlier output had left it there.
    shown: bytes fed to the pyte screen before the start (before `cursor`),
    as if earlier output had left that text on the terminal.
    answer_cpr: answer cursor-position queries (a terminal that never
    answers is the case for False).
    size: (columns, rows) of the terminal.
    default_signals: signals set to their default action in the child, on
    top of the four always set (see the module's text).
    preexec: called in the child just before the exec (resource limits).
    foreground_elsewhere: another process group of the pty's session (a
    holder process) owns the terminal's foreground for the whole run, so the
    program runs as a background job of that terminal. Needs ctty.
    emulate: feed the output to the pyte screen. Without it only the raw
    bytes are kept and every cursor query is answered with row 1, column 1:
    for sizes too large to emulate.
    """

    def __init__(self, argv, *, stdin="tty", stdout="tty", stderr="tty", ctty=True,
                 cursor=None, shown=None, answer_cpr=True, env=None, cwd=None, timeout=TIMEOUT,
                 size=(COLUMNS, ROWS), default_signals=(), preexec=None,
                 foreground_elsewhere=False, emulate=True):
        assert ctty or not foreground_elsewhere, "a foreground needs a controlling terminal"
        self.argv = [os.fspath(a) if not isinstance(a, bytes) else a for a in argv]
        self.timeout = timeout
        self.answer_cpr = answer_cpr
        self.width, self.height = size
        self.emulate = emulate
        self.screen = _Screen(self.width, self.height) if emulate else None
        self.stream = pyte.ByteStream(self.screen) if emulate else None
        self.holder_pgrp = None
        self.raw = bytearray()
        self.out = bytearray()
        self.err = bytearray()
        self.cpr_queries = 0
        self._fed = 0  # bytes of raw fed to the screen
        self._given_back = None  # the screen as it was when the terminal was given back
        self.result = None
        self.pid = None
        self._pipes = {}  # our reading end -> buffer
        self.stdin_w = None  # the writing end of a standard input "pipe"
        if shown is not None:
            self.local(shown)
        if cursor is not None:
            self.local(b"\x1b[%d;%dH" % (cursor[1], cursor[0]))

        self.master, self.slave = os.openpty()
        self._set_size()
        self.termios_before = termios.tcgetattr(self.slave)

        child_fds = {}
        close_after_fork = []
        for fd, how in ((0, stdin), (1, stdout), (2, stderr)):
            child_fds[fd] = self._child_stream(fd, how, close_after_fork)

        env = child_env(env)
        if foreground_elsewhere:
            holder_r, holder_w = os.pipe()
        pid = os.fork()
        if pid == 0:  # child: only async-signal-safe-ish calls until exec
            try:
                os.setsid()
                if ctty:
                    fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd, src in child_fds.items():
                    if src is None:
                        os.close(fd)
                    else:
                        os.dup2(src, fd)
                if foreground_elsewhere:
                    os.close(holder_r)
                    holder = _hand_foreground_to_holder(self.slave)
                    os.write(holder_w, b"%d" % holder)
                    os.close(holder_w)
                for sig in (signal.SIGPIPE, signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                            *default_signals):
                    signal.signal(sig, signal.SIG_DFL)
                if cwd:
                    os.chdir(cwd)
                if preexec:
                    preexec()
                os.execve(self.argv[0], self.argv, env)
            finally:
                os._exit(127)
        self.pid = pid
        for fd in close_after_fork:
            os.close(fd)
        if foreground_elsewhere:
            os.close(holder_w)
            self._note_holder(holder_r)

    def _note_holder(self, pipe):
        """Takes the holder's process id from the child, for close() to
        end the holder should it be running still."""
        ready, _, _ = select.select([pipe], [], [], self.timeout)
        data = os.read(pipe, 32) if ready else b""
        os.close(pipe)
        if not data:
            self.kill()
            raise AssertionError("no holder process took the terminal's foreground")
        self.holder_pgrp = int(data)

    def _child_stream(self, fd, how, close_after_fork):
        """The descriptor the child gets as `fd` (None: closed)."""
        if how == "tty":
            return self.slave
        if how == "closed":
            return None
        if how == "null":
            src = os.open(os.devnull, os.O_RDWR)
        elif how == "pipe" and fd == 0:
            r, self.stdin_w = os.pipe()
            src = r
        elif how in ("pipe", "broken"):
            r, w = os.pipe()
            if fd == 0:
                raise ValueError("stdin as a broken pipe")
            if how == "broken":
                os.close(r)
            else:
                self._pipes[r] = self.out if fd == 1 else self.err
            src = w
        elif isinstance(how, bytes):
            assert fd == 0, "bytes only as standard input"
            r, w = os.pipe()
            os.write(w, how)  # small inputs only: must fit the pipe
            os.close(w)
            src = r
        else:
            flags = os.O_RDONLY if fd == 0 else os.O_WRONLY | os.O_CREAT | os.O_TRUNC
            src = os.open(how, flags, 0o644)
        close_after_fork.append(src)
        return src

    # -- the screen ------------------------------------------------------

    def local(self, data):
        """Feeds bytes to the screen as if the terminal had received them
        (for setting up a cursor, or writing after the program ended)."""
        assert self.emulate, "no screen without emulation"
        self.stream.feed(data)
        self.screen.replies.clear()

    def cell(self, col, row):
        """The cell at column `col`, row `row`, both from 1."""
        return Cell.from_pyte(self.screen.buffer[row - 1][col - 1])

    def row(self, row):
        """The text of row `row` (from 1), trailing blanks removed."""
        line = self.screen.buffer[row - 1]
        return "".join(line[x].data for x in range(self.width)).rstrip()

    def rows(self):
        return [self.row(r) for r in range(1, self.height + 1)]

    def cursor(self):
        """(column, row) of the cursor, from 1."""
        return self.screen.cursor.x + 1, self.screen.cursor.y + 1

    def attributes_now(self):
        """The attributes text written now would take, as a Cell holding a
        blank."""
        return Cell.from_pyte(self.screen.cursor.attrs._replace(data=" "))

    def find(self, text):
        """(column, row) where `text` starts on the screen, or None."""
        for r in range(1, self.height + 1):
            line = self.screen.buffer[r - 1]
            full = "".join(line[x].data for x in range(self.width))
            i = full.find(text)
            if i >= 0:
                return i + 1, r
        return None

    def dump(self):
        """The screen as text, for failure messages."""
        if not self.emulate:
            return "last bytes written: %r" % bytes(self.raw[-300:])
        lines = ["%2d|%s" % (r, self.row(r)) for r in range(1, self.height + 1)]
        col, row = self.cursor()
        return "\n".join(lines) + "\ncursor at column %d, row %d" % (col, row)

    # -- talking to the program ------------------------------------------

    def _pump(self, wait):
        """Reads what the program wrote within `wait` seconds; True if any."""
        fds = list(self._pipes)
        if self.master is not None:
            fds.append(self.master)
        if not fds:
            time.sleep(wait)
            return False
        ready, _, _ = select.select(fds, [], [], wait)
        got = False
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError as e:
                if e.errno != errno.EIO:  # EIO: no process has the pty open
                    raise
                data = b""
            if fd == self.master:
                if data:
                    self._feed(data)
                    got = True
                else:
                    time.sleep(wait)  # pty without a writer: don't spin
            elif data:
                self._pipes[fd] += data
                got = True
            else:
                del self._pipes[fd]
                os.close(fd)
        return got

    def _feed(self, data):
        self.raw += data
        if not self.emulate:
            queries = self.raw.count(b"\x1b[6n")
            while self.cpr_queries < queries:
                self.cpr_queries += 1
                if self.answer_cpr:
                    os.write(self.master, b"\x1b[1;1R")
            return
        # Fed in pieces cut after each RESTORE, so that the screen can be
        # kept as it stood right then (see rewind_to_restore).
        while self._fed < len(self.raw):
            at = self.raw.find(RESTORE, max(0, self._fed - len(RESTORE) + 1))
            while at >= 0 and at + len(RESTORE) <= self._fed:  # fed and kept before
                at = self.raw.find(RESTORE, at + 1)
            end = at + len(RESTORE) if at >= 0 else len(self.raw)
            self._feed_screen(bytes(self.raw[self._fed:end]))
            self._fed = end
            if at >= 0:
                self._given_back = (copy.deepcopy(self.screen.buffer),
                                    copy.deepcopy(self.screen.cursor))

    def _feed_screen(self, data):
        self.stream.feed(data)
        replies, self.screen.replies = self.screen.replies, []
        for reply in replies:
            if reply.endswith("R"):
                self.cpr_queries += 1
            if self.answer_cpr:
                os.write(self.master, reply.encode())

    def rewind_to_restore(self):
        """Puts the screen back as it stood when the program gave the
        terminal back (its last RESTORE), before the line end that follows
        when the program ended mid-line: the program's own last screen."""
        assert self._given_back is not None, "the terminal was never given back"
        self.screen.buffer = copy.deepcopy(self._given_back[0])
        self.screen.cursor = copy.deepcopy(self._given_back[1])

    def alive(self):
        if self.result is not None:
            return False
        self._reap(os.WNOHANG)
        return self.result is None

    def wait_for(self, predicate, what, timeout=None):
        """Reads output until `predicate()` holds; fails after the time-out
        or when the program ended without it holding."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            if predicate():
                return
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s\n%s" % (what, self.dump()))
            if not self._pump(0.05) and not self.alive():
                self._drain()
                if predicate():
                    return
                raise AssertionError("program ended (%s) before %s\n%s"
                                     % (self.result.returncode, what, self.dump()))

    def wait_a_while(self, predicate, seconds):
        """Reads output until `predicate()` holds or `seconds` have passed,
        failing neither way; returns whether it held."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if predicate():
                return True
            self.settle(quiet=0.05, limit=0.1)
        return predicate()

    def wait_text(self, text, timeout=None):
        """Waits until `text` is on the screen; returns where it starts."""
        self.wait_for(lambda: self.find(text) is not None, repr(text), timeout)
        return self.find(text)

    def raw_mode(self):
        """True while the pty has echo and line editing off (the program is
        reading keys)."""
        lflag = termios.tcgetattr(self.slave)[3]
        return not lflag & (termios.ICANON | termios.ECHO)

    def wait_raw(self, timeout=None):
        """Waits until the program has put the pty into key-reading mode and
        has stopped writing for a moment."""
        self.wait_for(self.raw_mode, "the terminal in raw mode", timeout)
        self.settle()

    def settle(self, quiet=0.15, limit=2.0):
        """Reads until the program has written nothing for `quiet` seconds."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self._pump(quiet):
            pass

    def send(self, keys):
        """Types `keys` (bytes) on the terminal in one write."""
        os.write(self.master, keys)

    def write_stdin(self, data):
        """Writes `data` to a standard input "pipe" (small amounts only)."""
        os.write(self.stdin_w, data)

    def close_stdin(self):
        """Closes the writing end of a standard input "pipe": its end."""
        if self.stdin_w is not None:
            os.close(self.stdin_w)
            self.stdin_w = None

    def _set_size(self):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", self.height, self.width, 0, 0))

    def resize(self, columns, rows):
        """Changes the terminal's size, as a window resize does (the
        program gets SIGWINCH)."""
        self.width, self.height = columns, rows
        if self.emulate:
            self.screen.resize(rows, columns)
        self._set_size()

    def signal(self, sig):
        os.kill(self.pid, sig)

    def hangup(self):
        """Closes the terminal's master side: the line hangs up."""
        os.close(self.master)
        self.master = None

    def _reap(self, flags):
        pid, status, rusage = os.wait4(self.pid, flags)
        if pid == 0:
            return
        sig = os.WTERMSIG(status) if os.WIFSIGNALED(status) else None
        code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else None
        try:
            after = termios.tcgetattr(self.slave)
        except termios.error:
            after = None
        self.result = Result(code, sig, os.WCOREDUMP(status), rusage, after, b"", b"", b"")

    def _drain(self):
        """After the exit: reads what is still on its way, bounded."""
        deadline = time.monotonic() + 2.0
        while time.monotonic() < deadline and self._pump(0.1):
            pass
        self.result.raw = bytes(self.raw)
        self.result.stdout = bytes(self.out)
        self.result.stderr = bytes(self.err)

    def wait_exit(self, timeout=None):
        """Waits for the program to end and returns its Result. A program
        still running after the time-out is killed and the wait fails."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while self.alive():
            if time.monotonic() > deadline:
                self.kill()
                raise AssertionError("%s did not end within %.1f s\n%s"
                                     % (self.argv, timeout or self.timeout, self.dump()))
            self._pump(0.05)
        self._drain()
        return self.result

    def kill(self):
        if self.result is None and self.pid:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._reap(0)

    def close(self):
        self.kill()
        if self.holder_pgrp is not None:
            if _session_of(self.holder_pgrp) == self.pid:  # still the holder, not a reused id
                try:
                    os.killpg(self.holder_pgrp, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.holder_pgrp = None
        for fd in list(self._pipes):
            os.close(fd)
        self._pipes.clear()
        self.close_stdin()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def termios_restored(before, after):
    """None when the terminal modes after the run equal those before it,
    otherwise a description of what differs."""
    if after is None:
        return "the terminal's modes could not be read after the run"
    names = ["iflag", "oflag", "cflag", "lflag", "ispeed", "ospeed", "cc"]
    diffs = [n for n, b, a in zip(names, before, after) if b != a]
    if not diffs:
        return None
    lflag = after[3]
    return "modes differ in %s (ECHO %s, ICANON %s, ISIG %s)" % (
        ", ".join(diffs), bool(lflag & termios.ECHO), bool(lflag & termios.ICANON),
        bool(lflag & termios.ISIG))


_SGR = re.compile(rb"\x1b\[([0-9;]*)m")


def sgr_params(raw):
    """The parameter strings of every SGR sequence in `raw`, in order
    ("" for a bare ESC [ m)."""
    return [m.group(1).decode() for m in _SGR.finditer(raw)]


def is_sgr_reset(params):
    """True for an SGR that puts every attribute back to the default."""
    return params in ("", "0")


def program(name):
    """Path of the built apnd, or of a driver, from the test environment."""
    if name == "apnd":
        path = os.environ.get("APND")
    else:
        path = os.path.join(os.environ.get("APND_DRIVERS", ""), name)
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("%s not found: run through ctest, or set APND and APND_DRIVERS" % name)
    return path


class TermTestCase(unittest.TestCase):
    """Starts programs on pseudo-terminals and checks what they leave."""

    def spawn(self, argv, **kwargs):
        term = Term(argv, **kwargs)
        self.addCleanup(term.close)
        return term

    def assertRestored(self, term, result):
        """The terminal is left as found: modes, colours, cursor shown."""
        self.assertIsNone(termios_restored(term.termios_before, result.termios_after))
        self.assertFalse(term.screen.cursor.hidden, "cursor left hidden")
        # Text written after the program ended comes out in the default
        # colours, without blink: the attributes a new character would take.
        self.assertEqual(term.attributes_now(), Cell(" ", None, None, False, False, False),
                         "attributes left set after the exit")

    def wait_report(self, term, text):
        """Waits until the program has reported `text` on standard error (a
        pipe)."""
        term.wait_for(lambda: text.encode() in term.err, "%r on standard error" % text)

    def type_keys(self, term, *keys):
        """Types each key in a write of its own, a moment apart, as a person
        does."""
        for key in keys:
            term.send(key)
            term.settle(quiet=0.05, limit=0.5)

    def assertCells(self, term, col, row, text, **attrs):
        """`text` stands from column `col` of row `row` on, and each of its
        cells has the given attributes (fg, bg, blink, bold)."""
        for i, ch in enumerate(text):
            c, r = col + i, row
            cell = term.cell(c, r)
            self.assertEqual(cell.char, ch, "column %d, row %d\n%s" % (c, r, term.dump()))
            for name, want in attrs.items():
                self.assertEqual(getattr(cell, name), want,
                                 "%s at column %d, row %d" % (name, c, r))
