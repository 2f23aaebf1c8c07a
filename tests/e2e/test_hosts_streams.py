# SPDX-License-Identifier: MIT
"""Host programs that close, reopen, seek and write wide text on their
standard streams, each held against the same program built without the
library: fclose(stdout) and fclose(stdin), freopen of stdout and of a
terminal stdin, ftell, fseek and their kin on a redirected stdout, wprintf
and the other wide output calls.

What is compared: the exit status, the terminal's modes after the run, what
each host reports on standard error (results and errno of its calls), the
screen (where the library builds add the console's own lines, the test
names them) and what reached a redirected standard output: the `subprog`
build writes it in DOS text mode by design (each LF as CR LF), so its bytes
are held against the plain build's with that one change, and positions in
it are held against its own bytes.

Signal dispositions: ptyterm's (SIGPIPE, SIGINT, SIGTERM and SIGHUP at
their defaults, SIGXFSZ ignored as the Python running the tests has it);
none of these hosts raises a signal.
"""

import errno
import unittest

import hostprog
from hostprog import as_written

VARIANTS = hostprog.VARIANTS


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class StreamCase(hostprog.HostCase):
    def assertLikePlainWithConsole(self, outcome, plain, console_lines=()):
        """Status, modes and standard error as the plain build's, and its
        screen with the console's own lines (library builds only) added at
        the places `console_lines` gives: (index among the plain screen's
        lines, text)."""
        self.assertLikePlain(outcome, plain, screen=False)
        self.assertEqual(outcome.stderr, plain.stderr, "%s build" % outcome.variant)
        lines = plain.screen_text().split("\n") if plain.screen_text() else []
        for at, text in sorted(console_lines, reverse=True):
            lines.insert(at, text)
        self.assertEqual(outcome.screen_text(), "\n".join(lines), "%s build" % outcome.variant)


class CloseStdout(StreamCase):
    WRITTEN = b"written before the close\nand through std::cout\n"
    PLAIN_REPORT = (b"fclose 0 errno 0\nprintf -1 errno %d\nputs -1 errno %d\n"
                    b"std::cout failed\n" % (errno.EBADF, errno.EBADF))

    def test_fclose_of_stdout_closes_it_as_the_c_library_does(self):
        # (where standard output goes, whether the pty is the controlling
        # terminal, the host's arguments). Without one, the console draws
        # on descriptor 1 itself; once that is closed, it looks for its
        # terminal again as at the start, and finds the pty on descriptor 0.
        cases = [("tty", True, ()), ("tty", True, ("console",)), ("file", True, ()),
                 ("file", True, ("console",)), ("tty", False, ("console",))]
        for where, ctty, args in cases:
            with self.subTest(stdout=where, ctty=ctty, args=args):
                outcomes = {}
                paths = {}
                for variant in VARIANTS:
                    out = self.scratch("out") if where == "file" else "tty"
                    paths[variant] = out
                    outcomes[variant] = self.run_host("close_stdout", variant, *args,
                                                      stdout=out, stderr="pipe", ctty=ctty)
                plain = outcomes["plain"]
                self.assertEqual(plain.code, 0)
                self.assertTrue(plain.stderr.startswith(self.PLAIN_REPORT), plain.stderr)
                plain_lines = len(plain.screen_text().split("\n")) if where == "tty" else 0
                console = [(plain_lines, "console after the close")] if args else []
                for variant in hostprog.LIBRARY_VARIANTS:
                    self.assertLikePlainWithConsole(outcomes[variant], plain, console)
                if where == "file":
                    for variant in VARIANTS:
                        self.assertEqual(read_bytes(paths[variant]),
                                         as_written(variant, self.WRITTEN), variant)
                else:
                    self.assertEqual(plain.screen_text(), self.WRITTEN.decode().strip())


class CloseStdin(StreamCase):
    def test_fclose_of_a_terminal_stdin_closes_it_as_the_c_library_does(self):
        for args in ((), ("console",)):
            with self.subTest(args=args):
                outcomes = self.run_all("close_stdin", *args, stderr="pipe")
                plain = outcomes["plain"]
                self.assertEqual(plain.code, 0)
                self.assertEqual(plain.stderr,
                                 b"fclose 0 errno 0\ngetchar -1 errno %d\nfgets null errno %d\n"
                                 b"std::cin failed\n" % (errno.EBADF, errno.EBADF))
                self.assertEqual(plain.screen_text(), "done")
                # With the console: its line, and getch after the close gives
                # the end of input (26), as for redirected input that ran out.
                console = [(0, "console before the close"), (0, "getch 26")] if args else []
                for variant in hostprog.LIBRARY_VARIANTS:
                    self.assertLikePlainWithConsole(outcomes[variant], plain, console)


class ReopenStdout(StreamCase):
    IN_FILE = b"printf in the file\nstd::cout in the file\nx\n"

    def run_reopen(self, stdout, target):
        """Each build with standard output `stdout` ("tty" or "file"),
        reopened to `target(variant)`; the outcomes and the paths used."""
        outcomes, firsts, targets = {}, {}, {}
        for variant in VARIANTS:
            firsts[variant] = self.scratch("first") if stdout == "file" else "tty"
            targets[variant] = target(variant)
            outcomes[variant] = self.run_host("reopen_stdout", variant, targets[variant],
                                              stdout=firsts[variant], stderr="pipe")
        return outcomes, firsts, targets

    def test_freopen_of_stdout_reopens_the_programs_own_stream(self):
        for stdout in ("tty", "file"):
            with self.subTest(stdout=stdout):
                outcomes, firsts, targets = self.run_reopen(stdout,
                                                            lambda v: self.scratch("reopened"))
                plain = outcomes["plain"]
                self.assertEqual(plain.code, 0)
                self.assertEqual(plain.stderr, b"freopen stdout errno 0\nprintf 19 errno 0\n"
                                 b"std::cout good\nfileno 1\n")
                console = [(1 if stdout == "tty" else 0, "console before"),
                           (2 if stdout == "tty" else 1, "console after")]
                for variant in hostprog.LIBRARY_VARIANTS:
                    self.assertLikePlainWithConsole(outcomes[variant], plain, console)
                for variant in VARIANTS:
                    # The reopened file is the program's own: no CR LF.
                    self.assertEqual(read_bytes(targets[variant]), self.IN_FILE, variant)
                    if stdout == "file":
                        self.assertEqual(read_bytes(firsts[variant]),
                                         as_written(variant, b"on the terminal\n"), variant)

    def test_a_failed_freopen_leaves_stdout_closed(self):
        outcomes, _, _ = self.run_reopen("tty", lambda v: self.scratch("missing/file"))
        plain = outcomes["plain"]
        self.assertEqual(plain.code, 0)
        self.assertEqual(plain.stderr, b"freopen null errno %d\nprintf -1 errno %d\n"
                         b"std::cout failed\nfileno -1\n" % (errno.ENOENT, errno.EBADF))
        for variant in hostprog.LIBRARY_VARIANTS:
            self.assertLikePlainWithConsole(outcomes[variant], plain,
                                            [(1, "console before"), (2, "console after")])


class ReopenStdin(StreamCase):
    def test_freopen_of_a_terminal_stdin_reads_the_file(self):
        for args in ((), ("console",)):
            with self.subTest(args=args):
                outcomes = {}
                for variant in VARIANTS:
                    source = self.scratch("input")
                    with open(source, "wb") as f:
                        f.write(b"first line\nsecond word\n")
                    outcomes[variant] = self.run_host("reopen_stdin", variant, source, *args,
                                                      stderr="pipe")
                plain = outcomes["plain"]
                self.assertEqual(plain.code, 0)
                self.assertEqual(plain.stderr, b"freopen stdin errno 0\nfileno 0\n")
                self.assertEqual(plain.screen_text(), "fgets: first line\nstd::cin: second")
                console = [(0, "console first")] if args else []
                for variant in hostprog.LIBRARY_VARIANTS:
                    self.assertLikePlainWithConsole(outcomes[variant], plain, console)


def reports(stderr):
    """The host's "name value errno e" lines, by name: (value, errno)."""
    found = {}
    for line in stderr.decode().splitlines():
        name, value, _, err = line.split()
        found[name] = (int(value), int(err))
    return found


class SeekStdout(StreamCase):
    CALLS = ("fflush", "fgetpos", "fseek_set", "fsetpos", "fseeko_end", "fseek_back")

    def test_positions_on_a_redirected_stdout_are_offsets_in_the_file(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                path = self.scratch("out")
                outcome = self.run_host("seek_stdout", variant, stdout=path, stderr="pipe")
                self.assertEqual(outcome.code, 0)
                data = read_bytes(path)
                self.assertEqual(data, as_written(variant, b"alpha\nBeta\nGamma\nome") +
                                 (b"*a\n" if variant != "subprog" else b"g*\r\n"))
                found = reports(outcome.stderr)
                for call in self.CALLS:
                    self.assertEqual(found[call], (0, 0), call)
                # Taken with "alpha\n" still held, used to overwrite "beta".
                self.assertEqual(found["ftell_held"], (data.index(b"Beta"), 0))
                # After a flush; fgetpos there, fsetpos back to it for "gamma".
                self.assertEqual(found["ftello_flushed"], (data.index(b"Gamma"), 0))
                self.assertEqual(found["ftell_end"], (data.index(b"ome"), 0))
                # With "omega\n" held, and three bytes back from there.
                self.assertEqual(found["ftell_last"], (len(data), 0))
                self.assertEqual(found["ftell_back"], (len(data) - 3, 0))
                self.assertEqual(data[len(data) - 3:len(data) - 2], b"*")

    def test_a_pipe_cannot_seek_with_or_without_the_library(self):
        outcomes = self.run_all("seek_stdout", stdout="pipe", stderr="pipe")
        plain = outcomes["plain"]
        self.assertEqual(reports(plain.stderr)["ftell_held"], (-1, errno.ESPIPE))
        for variant in hostprog.LIBRARY_VARIANTS:
            outcome = outcomes[variant]
            self.assertLikePlain(outcome, plain, screen=False)
            self.assertEqual(outcome.stderr, plain.stderr, variant)
            self.assertEqual(outcome.stdout, as_written(variant, plain.stdout), variant)


class WideStdout(StreamCase):
    def test_wide_output_on_the_terminal(self):
        outcomes = self.run_all("wide_stdout", stderr="pipe")
        plain = outcomes["plain"]
        self.assertEqual(plain.code, 0)
        self.assertEqual(plain.screen_text(), "wprintf 1\nfwprintf two\n3\n4\nfputws five\n"
                         "vwprintf six\nstd::wcout 7")
        self.assertIn(b"fwide before 0\n", plain.stderr)
        self.assertIn(b"fwide after 1\n", plain.stderr)
        for variant in hostprog.LIBRARY_VARIANTS:
            self.assertLikePlainWithConsole(outcomes[variant], plain)

    def test_wide_output_redirected(self):
        # "accents": characters beyond ASCII, written in the locale's UTF-8;
        # "bytes-first": a byte line first, after which glibc refuses
        # fwprintf and its kin and writes putwchar's and std::wcout's low
        # bytes.
        for how in ("accents", "bytes-first"):
            with self.subTest(how=how):
                outcomes, paths = {}, {}
                for variant in VARIANTS:
                    paths[variant] = self.scratch("out")
                    outcomes[variant] = self.run_host("wide_stdout", variant, how,
                                                      stdout=paths[variant], stderr="pipe")
                plain = outcomes["plain"]
                written = read_bytes(paths["plain"])
                if how == "accents":
                    self.assertIn("accents \u00e9\u00e8 \u20ac \u0416\n".encode(), written)
                else:
                    self.assertEqual(written, b"bytes first\n3\nstd::wcout 7\n")
                for variant in hostprog.LIBRARY_VARIANTS:
                    self.assertLikePlainWithConsole(outcomes[variant], plain)
                    self.assertEqual(read_bytes(paths[variant]), as_written(variant, written),
                                     variant)


if __name__ == "__main__":
    unittest.main()
