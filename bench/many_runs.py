#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Many appends at once: N runs of apnd started together (1, 4, 16, 64),
each appending the same source, against the same N runs of `cat SRC >>
DST`; every run to a destination of its own, or all to one shared
destination (cat then under `flock DST`, so that its appends do not
interleave, as apnd's never do). Sources of 1 KiB and 10 MiB of CR LF text.

A batch's wall time runs from the first start to the last end; its CPU time
is the sum of the runs' user and system time (wait4). Rounds alternate the
two programs (the order turns each round); the table gives, per case, the
medians over the rounds of the per-round ratios: throughput (cat's wall
time over apnd's, so more is better) and CPU (apnd's over cat's).

  many_runs.py BUILD_DIR [ROUNDS]       default 5 rounds

apnd runs with standard input, output and error on /dev/null, so that its
key wait ends at once (end of input) and it appends.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

COUNTS = (1, 4, 16, 64)
SIZES = (("1 KiB", 1024), ("10 MiB", 10 * 1024 * 1024))


def make_source(path, size):
    line = b"The quick brown fox jumps over the lazy dog, line of CR LF text.\r\n"
    with open(path, "wb") as f:
        f.write((line * (size // len(line) + 1))[:size])


def batch(commands):
    """Starts every (argv, stdout path or None) at once; returns (wall s,
    CPU s) of the whole batch."""
    start = time.monotonic()
    # The Popen objects are kept: one dropped early is reaped by the next
    # start, and wait4 below would lose its usage.
    procs = []
    for argv, out in commands:
        stdout = open(out, "ab") if out else subprocess.DEVNULL
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=subprocess.DEVNULL)
        if out:
            stdout.close()
        procs.append(p)
    cpu = 0.0
    for p in procs:
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            raise RuntimeError("a run ended with status %r" % status)
        cpu += usage.ru_utime + usage.ru_stime
    return time.monotonic() - start, cpu


def commands(program, apnd, src, dsts):
    if program == "apnd":
        return [([apnd, src, dst], None) for dst in dsts]
    shared = len(set(dsts)) == 1 and len(dsts) > 1
    flock = shutil.which("flock")
    if shared:
        return [([flock, dst, "cat", src], dst) for dst in dsts]
    return [(["cat", src], dst) for dst in dsts]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    apnd = os.path.join(sys.argv[1], "src", "apnd")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not os.access(apnd, os.X_OK):
        print("many_runs: %s not built" % apnd, file=sys.stderr)
        return 2
    if shutil.which("flock") is None:
        print("many_runs: flock (util-linux) is not installed", file=sys.stderr)
        return 2
    print("Many appends at once, %d processors; %d rounds, medians of per-round ratios"
          " against the same runs of cat (under flock where they share one destination)."
          % (os.cpu_count(), rounds))
    print()
    print("| source | runs | destination | throughput / cat's | CPU / cat's |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="apnd-many-") as folder:
        for label, size in SIZES:
            src = os.path.join(folder, "source")
            make_source(src, size)
            for count in COUNTS:
                for where in ("own", "shared"):
                    if where == "shared" and count == 1:
                        continue
                    if where == "own":
                        dsts = [os.path.join(folder, "dst%d" % k) for k in range(count)]
                    else:
                        dsts = [os.path.join(folder, "shared")] * count
                    results = {"apnd": [], "cat": []}
                    for r in range(rounds + 1):  # the first round is not counted
                        order = ("apnd", "cat") if r % 2 == 0 else ("cat", "apnd")
                        for program in order:
                            for dst in set(dsts):
                                if os.path.exists(dst):
                                    os.unlink(dst)
                            got = batch(commands(program, apnd, src, dsts))
                            if r > 0:
                                results[program].append(got)
                    throughput = statistics.median(
                        results["cat"][i][0] / results["apnd"][i][0] for i in range(rounds))
                    cpu = statistics.median(
                        results["apnd"][i][1] / max(results["cat"][i][1], 1e-6)
                        for i in range(rounds))
                    print("| %s | %d | %s | %.2f | %.2f |" % (
                        label, count, "own" if where == "own" else "one, shared",
                        throughput, cpu))
                    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
