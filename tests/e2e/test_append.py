# SPDX-License-Identifier: MIT
"""The two-argument command end to end through pipes: no terminal (a session
of its own), standard input /dev/null (the start-up prompt gets key 26 and
goes on), standard output a pipe. The destination's bytes and the exit status
are checked for every case, and the redirected output holds the heading and,
on a failure, "error file" after it; standard error is empty, or on a failure
the one line "apnd: NAME: REASON".

Signal dispositions: SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ are at
their defaults in the command (default_signals), as a shell in the
foreground leaves them; the test that says so starts it with one ignored."""

import os
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from runs import TIMEOUT, converted, default_signals, finish, read, wait_for, write  # noqa: E402
from texts import HEADING_CP866  # noqa: E402

APND = os.environ["APND"]
ERROR_OUTPUT = HEADING_CP866 + b"error file"


def start(src, dst, stdout=subprocess.PIPE, ignored=()):
    return subprocess.Popen(
        [APND, src, dst],
        stdin=subprocess.DEVNULL,
        stdout=stdout,
        stderr=subprocess.PIPE,
        start_new_session=True,
        preexec_fn=default_signals(ignored),
    )


def run(src, dst):
    status, out, _ = finish(start(src, dst))
    return status, out


def said(name, reason):
    """The line on standard error for a file that failed."""
    return b"apnd: " + os.fsencode(name) + b": " + reason.encode() + b"\n"


class AppendCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


class Append(AppendCase):
    def test_texts(self):
        # (why, source, destination before or None for missing, bytes gained)
        over_512 = b"x" * 511 + b"\r\n" + b"y" * 600 + b"\r\n"
        rows = [
            ("missing destination is created", b"one\r\ntwo\r\n", None, b"one\r\ntwo\r\n"),
            ("existing destination kept", b"new\r\n", b"old\r\n", b"new\r\n"),
            ("Ctrl-Z at the end of the destination stays", b"more", b"old\x1a", b"more"),
            ("exactly six bytes", b"ab\r\ncd", b"", b"ab\r\ncd"),
            ("LF-only lines", b"a\nb\n", b"", b"a\r\nb\r\n"),
            ("lone CR dropped", b"a\rb", b"", b"ab"),
            ("CR CR LF", b"a\r\r\nb", b"", b"a\r\nb"),
            ("Ctrl-Z in the middle", b"ab\r\n\x1acd\r\n", b"", b"ab\r\n"),
            ("0xFF and NUL are data", b"\xff\x00\xff\r\n\x00", b"", b"\xff\x00\xff\r\n\x00"),
            ("CR LF across the 512-byte boundary", over_512, b"", over_512),
            ("empty source, existing destination", b"", b"keep", b""),
            ("empty source, missing destination", b"", None, b""),
            ("source starting with Ctrl-Z", b"\x1aall of it", b"keep", b""),
        ]
        for why, src, before, gained in rows:
            with self.subTest(why):
                write(self.path("src"), src)
                dst = self.path("dst")
                if os.path.exists(dst):
                    os.unlink(dst)
                if before is not None:
                    write(dst, before)
                status, out, err = finish(start(self.path("src"), dst))
                self.assertEqual(status, 0)
                self.assertEqual(out, HEADING_CP866)
                self.assertEqual(err, b"")
                self.assertEqual(read(dst), (before or b"") + gained)
                self.assertEqual(gained, converted(src))

    def test_crlf_split_at_every_offset_round_512(self):
        for at in range(505, 520):
            with self.subTest(cr_at=at):
                src = b"z" * at + b"\r\n" + b"w" * 40 + b"\n"
                write(self.path("src"), src)
                write(self.path("dst"), b"")
                self.assertEqual(run(self.path("src"), self.path("dst"))[0], 0)
                self.assertEqual(read(self.path("dst")), converted(src))

    def test_created_destination_mode(self):
        write(self.path("src"), b"x")
        old = os.umask(0o027)
        try:
            self.assertEqual(run(self.path("src"), self.path("new"))[0], 0)
        finally:
            os.umask(old)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("new")).st_mode), 0o640)

    def test_same_file_gains_one_copy(self):
        text = b"first\r\nsecond\n"
        write(self.path("f"), text)
        os.link(self.path("f"), self.path("link"))
        self.assertEqual(run(self.path("f"), self.path("link"))[0], 0)
        self.assertEqual(read(self.path("f")), text + converted(text))

    def test_dangling_symlink_destination(self):
        # The link's target is created, as `>>` creates it; the link stays.
        write(self.path("src"), b"a\nb")
        os.mkdir(self.path("logs"))
        os.symlink("logs/week.txt", self.path("link"))
        self.assertEqual(run(self.path("src"), self.path("link")), (0, HEADING_CP866))
        self.assertEqual(read(self.path("logs/week.txt")), b"a\r\nb")
        self.assertEqual(os.readlink(self.path("link")), "logs/week.txt")

    def test_standard_output_as_destination(self):
        # The heading, held for standard output, goes out before the copy:
        # written at the end through descriptor 1 it would land at that
        # descriptor's offset, over the text. Through `>` (offset 0), `>>`,
        # and `>>` onto the source itself, which gains one copy of what it
        # held once its lock was taken, the heading included.
        text = b"one\ntwo\r\n"
        rows = [
            # why, open flags of standard output, source, bytes before
            ("> FILE", os.O_TRUNC, "src", b""),
            (">> FILE", os.O_APPEND, "src", b"old\r\n"),
            (">> SOURCE", os.O_APPEND, "out", b"old\r\n"),
        ]
        for why, flags, src, before in rows:
            with self.subTest(why):
                write(self.path("src"), text)
                write(self.path("out"), before)
                fd = os.open(self.path("out"), os.O_WRONLY | flags)
                try:
                    status, _, err = finish(start(self.path(src), "/dev/stdout", stdout=fd))
                finally:
                    os.close(fd)
                self.assertEqual((status, err), (0, b""))
                if src == "src":
                    self.assertEqual(read(self.path("out")), before + HEADING_CP866 + converted(text))
                else:
                    found = before + HEADING_CP866
                    self.assertEqual(read(self.path("out")), found + converted(found))

    def test_standard_output_whose_reader_has_gone(self):
        # The heading's write at the end fails (EPIPE: the program's own
        # SIGPIPE does not end it): the append stays and the status is 0.
        write(self.path("src"), b"text\n")
        r, w = os.pipe()
        os.close(r)
        try:
            status, _, err = finish(start(self.path("src"), self.path("dst"), stdout=w))
        finally:
            os.close(w)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(read(self.path("dst")), b"text\r\n")

    def test_non_regular_destinations(self):
        write(self.path("src"), b"a\nb")
        self.assertEqual(run(self.path("src"), "/dev/null"), (0, HEADING_CP866))
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        got = []

        def reader():
            with open(fifo, "rb") as f:
                got.append(f.read())

        t = threading.Thread(target=reader, daemon=True)
        t.start()
        self.assertEqual(run(self.path("src"), fifo)[0], 0)
        t.join(TIMEOUT)
        self.assertEqual(got, [b"a\r\nb"])


class Failures(AppendCase):
    def test_open_failures(self):
        write(self.path("src"), b"text\r\n")
        write(self.path("ro"), b"read-only\r\n")
        os.chmod(self.path("ro"), 0o444)
        os.mkdir(self.path("sub"))
        retitle = self.path("x\x1b]0;owned\x07")
        # (why, source, destination, the file named on standard error, the
        # reason, destination's bytes after or None)
        rows = [
            ("missing source: destination not created", self.path("none"), self.path("dst"),
             self.path("none"), "No such file or directory", None),
            ("read-only destination unchanged (refused even to root)", self.path("src"),
             self.path("ro"), self.path("ro"), "read-only file", b"read-only\r\n"),
            ("directory as source", self.path("sub"), self.path("dst"),
             self.path("sub"), "Is a directory", None),
            ("directory as destination", self.path("src"), self.path("sub"),
             self.path("sub"), "Is a directory", None),
            ("destination in a missing folder", self.path("src"), self.path("no/dst"),
             self.path("no/dst"), "No such file or directory", None),
            ("a name that would retitle the terminal, escaped", retitle, self.path("dst"),
             self.path("x\\033]0;owned\\a"), "No such file or directory", None),
        ]
        for why, src, dst, named, reason, after in rows:
            with self.subTest(why):
                status, out, err = finish(start(src, dst))
                self.assertEqual(status, 1)
                self.assertEqual(out, ERROR_OUTPUT)
                self.assertEqual(err, said(named, reason))
                if after is None:
                    self.assertFalse(os.path.isfile(dst))
                else:
                    self.assertEqual(read(dst), after)

    def test_full_device(self):
        write(self.path("src"), b"text\r\n" * 1000)
        status, out, err = finish(start(self.path("src"), "/dev/full"))
        self.assertEqual((status, out), (1, ERROR_OUTPUT))
        self.assertEqual(err, said("/dev/full", "No space left on device"))


class Signals(AppendCase):
    """A signal while the copy waits on a slow source: the destination is put
    back as found, and the status is that of the signal."""

    def interrupt(self, sig, before, ignored=()):
        fifo = self.path("slow")
        dst = self.path("dst")
        for name in (fifo, dst):
            if os.path.lexists(name):
                os.unlink(name)
        os.mkfifo(fifo)
        if before is not None:
            write(dst, before)
        proc = start(fifo, dst, ignored=ignored)
        try:
            fd = None
            deadline = time.monotonic() + TIMEOUT
            while fd is None:
                try:
                    fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    if time.monotonic() > deadline or proc.poll() is not None:
                        raise
                    time.sleep(0.01)
            os.set_blocking(fd, True)
            text = b"some text\n" * 2000
            os.write(fd, text)
            grown = len(before or b"") + 1
            wait_for(lambda: os.path.exists(dst) and os.path.getsize(dst) >= grown, "the copy")
            proc.send_signal(sig)
            if ignored:
                # An ignored signal is dropped as it is sent: the end of
                # the source, written after it, finds the run going on.
                os.write(fd, b"the end\n")
                os.close(fd)
                fd = None
            _, err = proc.communicate(timeout=TIMEOUT)
        finally:
            if fd is not None:
                os.close(fd)
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        if ignored:
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(read(dst), (before or b"") + converted(text + b"the end\n"))
        elif before is None:
            self.assertEqual(proc.returncode, -sig, err)
            self.assertFalse(os.path.exists(dst))
        else:
            self.assertEqual(proc.returncode, -sig, err)
            self.assertEqual(read(dst), before)

    def test_existing_destination_put_back(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.interrupt(sig, b"before\x1a")

    def test_created_destination_removed(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.interrupt(sig, None)

    def test_pipe_and_file_size_signals_sent_by_kill(self):
        # Raised by the program's own write, these two fail the write; sent
        # from outside they end the run like any other ending signal.
        for sig in (signal.SIGPIPE, signal.SIGXFSZ):
            for before in (b"before\r\n", None):
                with self.subTest(signal=sig.name, created=not before):
                    self.interrupt(sig, before)

    def test_signal_ignored_at_the_start_stays_ignored(self):
        # As under nohup: the run goes on to the end and keeps its text.
        for sig in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.interrupt(sig, b"before\r\n", ignored=(sig,))


class Concurrent(AppendCase):
    def test_each_text_whole_and_contiguous(self):
        # Texts of several copy buffers each, so that unlocked appends would
        # interleave; LF lines so each one is converted on the way.
        count = 4
        texts = []
        for k in range(count):
            line = (chr(ord("a") + k) * 60 + "\n").encode()
            texts.append(line * (16 * 1024 * 1024 // len(line)))
        for k, t in enumerate(texts):
            write(self.path("src%d" % k), t)
        dst = self.path("dst")
        write(dst, b"head\r\n")
        procs = [start(self.path("src%d" % k), dst) for k in range(count)]
        for p in procs:
            p.communicate(timeout=TIMEOUT)
            self.assertEqual(p.returncode, 0)
        data = read(dst)
        self.assertTrue(data.startswith(b"head\r\n"))
        pos = len(b"head\r\n")
        seen = []
        while pos < len(data):
            k = data[pos] - ord("a")
            self.assertTrue(0 <= k < count and k not in seen, "interleaved at %d" % pos)
            want = converted(texts[k])
            self.assertEqual(data[pos:pos + len(want)], want, "text %d not contiguous" % k)
            seen.append(k)
            pos += len(want)
        self.assertEqual(sorted(seen), list(range(count)))


if __name__ == "__main__":
    unittest.main()
