# SPDX-License-Identifier: MIT
"""The console's cost against ncurses and termbox: the six workloads of
bench/console_workload.cpp, each drawn by the `subprog` link choice, by
`subprog-core`, by ncurses and by termbox (when it was built: Debian's
libtermbox-dev), on a fresh 80x25 pseudo-terminal whose
reader counts the bytes and answers cursor queries at once
(TERM=xterm-256color).

Rounds interleave the programs (the order turns each round); each run
gives its wall time, its CPU time (user + system, from wait4) and the
bytes it wrote. The tables show, per workload, the medians over the rounds
of the per-round ratios of subprog against ncurses and against termbox
(and of subprog-core against subprog), and the system calls per step from one run of each under strace
(not timed). One more run of each program feeds a pyte screen, and the
final screens are compared cell for cell (character, colours, blink).

  console_bench.py BUILD_DIR [ROUNDS]      default 9 rounds

BUILD_DIR holds bench/console_workload_{subprog,core,ncurses}, perhaps
bench/console_workload_termbox, and
bench/hello_{plain_iostream,plain,subprog,core} (make bench builds them).
Needs Debian's python3-pyte (for /usr/bin/python3) and strace; perf, when
installed, times the start-up runs.

The start-up table: a program that prints "hello" and ends, with each link
choice and without the library, its CPU time per run and its system calls
(strace -f -c), against the plain C++ hello (std::cout, no library).
"""

import fcntl
import os
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import ptyterm  # noqa: E402  (the pyte screen with the DOS colour mapping)

WORKLOADS = [
    ("a", "full redraw, new text each frame", 1000),
    ("s", "the same frame again, a counter changing", 1000),
    ("b", "single cells at random places", 100000),
    ("c", "console lines, scrolling", 100000),
    ("d", "printed lines, scrolling", 100000),
    ("e", "a 20-item menu's highlight moving", 10000),
]
PROGRAMS = ["subprog", "core", "ncurses"]
CPR = b"\x1b[6n"
TIMEOUT = 300


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith("SUBPROG_")}
    env["TERM"] = "xterm-256color"
    env["LC_ALL"] = "C.UTF-8"
    return env


def start(argv, env):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            for sig in (signal.SIGPIPE, signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                        signal.SIGXFSZ):
                signal.signal(sig, signal.SIG_DFL)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    os.close(slave)
    return pid, master


def read_some(master, wait):
    """What the pty's reader gets within `wait` seconds: b"" when nothing
    came, or when no writer is left."""
    ready, _, _ = select.select([master], [], [], wait)
    if not ready:
        return b""
    try:
        return os.read(master, 1 << 16)
    except OSError:
        return b""


def run(argv, env, feed=None):
    """Runs `argv` on a fresh pty; returns (wall s, cpu s, bytes). `feed`,
    when given, gets every byte (for the screen check)."""
    t0 = time.monotonic()
    pid, master = start(argv, env)
    total = 0
    tail = b""
    status = None
    deadline = t0 + TIMEOUT
    while True:
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            raise RuntimeError("%s did not end" % argv)
        data = read_some(master, 0.05)
        if data:
            total += len(data)
            if feed is not None:
                feed(data)
            seen = tail + data
            for _ in range(seen.count(CPR)):
                os.write(master, b"\x1b[1;1R")
            tail = seen[-3:]
            continue
        got, st, usage = os.wait4(pid, os.WNOHANG)
        if got == pid:
            status = st
            # What is still on its way.
            while data := read_some(master, 0.05):
                total += len(data)
                if feed is not None:
                    feed(data)
            break
    wall = time.monotonic() - t0
    os.close(master)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        raise RuntimeError("%s ended with status %r" % (argv, status))
    return wall, usage.ru_utime + usage.ru_stime, total


def system_calls(argv, env):
    """The system calls of one run, counted by strace (every thread)."""
    with tempfile.NamedTemporaryFile(prefix="console-bench-", suffix=".strace") as out:
        run(["/usr/bin/strace", "-f", "-c", "-q", "-o", out.name, *argv], env)
        text = open(out.name).read()
    for line in text.splitlines():
        fields = line.split()
        if fields and fields[-1] == "total":
            return int(fields[3])
    return -1


# Where each program starts to give the terminal back: the library's
# restore (colours reset, cursor shown), ncurses' leaving its alternate
# screen, termbox's showing the cursor (before it clears the screen). The
# screens are compared as they were before it, as the user saw the last
# frame.
GIVEN_BACK = [b"\x1b[0m\x1b[?25h", b"\x1b[?1049l", b"\x1b[?12l\x1b[?25h"]


def final_screen(argv, env):
    data = bytearray()
    run(argv, env, data.extend)
    cut = len(data)
    for marker in GIVEN_BACK:
        at = data.rfind(marker)
        if at >= 0:
            cut = min(cut, at)
    screen = ptyterm._Screen(80, 25)
    ptyterm.pyte.ByteStream(screen).feed(bytes(data[:cut]))
    cells = []
    for y in range(25):
        row = []
        for x in range(80):
            c = ptyterm.Cell.from_pyte(screen.buffer[y][x])
            row.append((c.char, c.fg, c.bg, c.blink))
        cells.append(row)
    return cells


HELLOS = [
    ("plain_iostream", "plain C++ hello (std::cout), no library"),
    ("plain", "printf hello, no library"),
    ("subprog", "printf hello, subprog"),
    ("core", "printf hello, subprog-core"),
]
HELLO_RUNS = 25


def task_clock_ms(argv, env, runs):
    """CPU time of one run of `argv` on a fresh answering pty, averaged
    over `runs` by perf stat (task-clock), or by wait4 without perf."""
    if shutil.which("perf") is None:
        return sum(run(argv, env)[1] for _ in range(runs)) / runs * 1000
    with tempfile.NamedTemporaryFile(prefix="console-bench-", suffix=".perf") as out:
        run([shutil.which("perf"), "stat", "-r", str(runs), "-x", ",", "-o", out.name, "-e", "task-clock",
             *argv], env)
        for line in open(out.name):
            fields = line.split(",")
            if len(fields) > 2 and fields[2].startswith("task-clock"):
                return float(fields[0])
    raise RuntimeError("perf stat gave no task-clock for %s" % argv)


def startup(build, rounds, env):
    binaries = {h: os.path.join(build, "bench", "hello_" + h) for h, _ in HELLOS}
    names = [h for h, _ in HELLOS]
    cpu = {h: [] for h in names}
    for r in range(rounds):
        for h in names[r % len(names):] + names[:r % len(names)]:
            cpu[h].append(task_clock_ms([binaries[h]], env, HELLO_RUNS))
    calls = {h: system_calls([binaries[h]], env) for h in names}
    base = "plain_iostream"
    print()
    print("Start-up: a program that prints \"hello\" on the same answering pty; %d rounds of"
          " %d runs each, CPU by %s." % (rounds, HELLO_RUNS,
                                          "perf stat (task-clock)" if shutil.which("perf")
                                          else "wait4"))
    print()
    print("| program | CPU per run (ms) | CPU / plain C++ hello | system calls | calls beyond"
          " the plain C++ hello |")
    print("|---|---|---|---|---|")
    for h, what in HELLOS:
        ratio = statistics.median(cpu[h][i] / cpu[base][i] for i in range(rounds))
        print("| %s | %.2f | %.2f | %d | %+d |" % (what, statistics.median(cpu[h]), ratio,
                                                  calls[h], calls[h] - calls[base]))
    sys.stdout.flush()


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    env = environment()
    programs = list(PROGRAMS)
    if os.access(os.path.join(build, "bench", "console_workload_termbox"), os.X_OK):
        programs.append("termbox")
    binaries = {p: os.path.join(build, "bench", "console_workload_" + p) for p in programs}
    for p, path in binaries.items():
        if not os.access(path, os.X_OK):
            print("console_bench: %s not built" % path, file=sys.stderr)
            return 2
    if shutil.which("strace") is None:
        print("console_bench: strace is not installed", file=sys.stderr)
        return 2
    print("Console workloads on an 80x25 pty, TERM=xterm-256color; %d rounds, medians of"
          " per-round ratios." % rounds)
    print()
    header = ("workload", "CPU/nc", "wall/nc", "bytes/nc", "CPU/tb", "wall/tb", "bytes/tb",
              "core CPU/sub", "core wall/sub", "calls/step sub:core:nc:tb", "screens")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for mode, what, steps in WORKLOADS:
        results = {p: [] for p in programs}
        for r in range(rounds):
            turn = r % len(programs)
            order = programs[turn:] + programs[:turn]
            for p in order:
                results[p].append(run([binaries[p], mode], env))

        def ratio(p, q, k):
            return statistics.median(results[p][i][k] / results[q][i][k] for i in range(rounds))

        # Under strace every call costs far more: a twentieth of the steps.
        counted = max(steps // 20, 50)
        calls = {p: system_calls([binaries[p], mode, str(counted)], env) / counted
                 for p in programs}
        screens = {p: final_screen([binaries[p], mode], env) for p in programs}
        same = all(screens[p] == screens["ncurses"] for p in programs)
        termbox = "termbox" in programs
        against_tb = ["%.2f" % ratio("subprog", "termbox", k) if termbox else "-"
                      for k in (1, 0, 2)]
        print("| %s: %s | %.2f | %.2f | %.2f | %s | %s | %s | %.2f | %.2f | %.1f : %.1f : %.1f : %s"
              " | %s |" % (
                  mode, what, ratio("subprog", "ncurses", 1), ratio("subprog", "ncurses", 0),
                  ratio("subprog", "ncurses", 2), *against_tb, ratio("core", "subprog", 1),
                  ratio("core", "subprog", 0), calls["subprog"], calls["core"],
                  calls["ncurses"], "%.1f" % calls["termbox"] if termbox else "-",
                  "equal" if same else "DIFFER"))
        sys.stdout.flush()
    startup(build, rounds, env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
