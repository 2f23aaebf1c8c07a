# SPDX-License-Identifier: MIT
"""Prints the tables from compare.sh's results.

Throughput: each corpus's rounds, one run of cat, of the write-only figure
(dd) and of apnd in each; every figure is a median over the rounds (on a
shared machine a neighbour's burst lands in a round or two, and moves a mean
far more). "of write only" is, round by round, dd's time over apnd's: 1.00
is the machine's write-only speed; "x cat" likewise cat's time over apnd's.
apnd's CPU seconds are user plus system, its peak RSS from a run of its own.
"""

import json
import os
import statistics
import sys


def load(path):
    """The runs of one hyperfine export, by command name."""
    with open(path) as f:
        return {r["command"]: r for r in json.load(f)["results"]}


def rounds_of(results, kind, rounds):
    """Round 1 to `rounds` of a corpus (round 0 is not counted)."""
    return [load(os.path.join(results, "%s-round-%d.json" % (kind, r))) for r in range(1, rounds + 1)]


def throughput(results, size, rounds):
    names = {"crlf": "CR LF text", "lf": "LF text", "random": "random bytes"}
    print("| corpus | cat s | write only s | apnd s | apnd MB/s | of write only | x cat "
          "| apnd CPU s | apnd peak RSS KiB |")
    print("|---|---|---|---|---|---|---|---|---|")
    for kind in ("crlf", "lf", "random"):
        runs = rounds_of(results, kind, rounds)
        time = {n: [r[n]["median"] for r in runs] for n in ("cat", "write only", "apnd")}
        of_dd = [d / a for d, a in zip(time["write only"], time["apnd"])]
        of_cat = [c / a for c, a in zip(time["cat"], time["apnd"])]
        cpu = [r["apnd"]["user"] + r["apnd"]["system"] for r in runs]
        with open(os.path.join(results, kind + "-usage.txt")) as f:
            rss = int(f.read().split()[0])
        with open(os.path.join(results, kind + "-bytes.txt")) as f:
            out = int(f.read())
        m = {n: statistics.median(t) for n, t in time.items()}
        print("| %s | %.3f | %.3f | %.3f | %.0f | %.2f | %.2f | %.2f | %d |" % (
            names[kind], m["cat"], m["write only"], m["apnd"], out / 1e6 / m["apnd"],
            statistics.median(of_dd), statistics.median(of_cat), statistics.median(cpu), rss))
    print("\n%d rounds, corpora of %d bytes; write only writes as many bytes as apnd." % (
        rounds, size))


def small_file(results):
    times = {"cat": [], "apnd": []}
    k = 1
    while os.path.exists(os.path.join(results, "small-%d.json" % k)):
        runs = load(os.path.join(results, "small-%d.json" % k))
        for name in times:
            times[name] += runs[name]["times"]
        k += 1
    cat, apnd = statistics.median(times["cat"]), statistics.median(times["apnd"])
    print("| 1 KiB append | cat ms | apnd ms | runs each | apnd / cat |")
    print("|---|---|---|---|---|")
    print("| median | %.3f | %.3f | %d | %.2f |" % (1000 * cat, 1000 * apnd, len(times["apnd"]),
                                                  apnd / cat))


def startup(results):
    start = load(os.path.join(results, "startup.json"))
    print("| start-up | median ms | mean ms | stddev ms |")
    print("|---|---|---|---|")
    for name, r in start.items():
        print("| %s | %.3f | %.3f | %.3f |" % (
            name, 1000 * r["median"], 1000 * r["mean"], 1000 * (r.get("stddev") or 0.0)))
    names = list(start)
    if len(names) == 2:
        diff = 1000 * (start[names[1]]["median"] - start[names[0]]["median"])
        print("\n%s minus %s (medians): %.3f ms" % (names[1], names[0], diff))


def busy(results):
    with open(os.path.join(results, "busy.txt")) as f:
        print("Busy machine (apnd on LF text):\n" + f.read().rstrip())


def main():
    results, size, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    for table in (lambda: throughput(results, size, rounds), lambda: small_file(results),
                  lambda: startup(results), lambda: busy(results)):
        print()
        table()


if __name__ == "__main__":
    main()
