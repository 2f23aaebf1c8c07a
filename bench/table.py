"""Prints the comparison tables from compare.sh's hyperfine results.

Every figure comes from the medians: on a shared machine a neighbour's burst
lands in a run or two, and moves a mean far more. "x cat" is cat's median
time over the program's, so above 1 is faster than cat.
"""

import json
import os
import sys


def load(path):
    """The runs of one hyperfine export by command name; the spread of a
    single run is taken as 0."""
    with open(path) as f:
        runs = {r["command"]: r for r in json.load(f)["results"]}
    for r in runs.values():
        r["stddev"] = r.get("stddev") or 0.0
    return runs


def throughput(results, size):
    mb = size / 1e6
    print("| corpus | program | median s | mean s | stddev s | user s | system s | MB/s | x cat |")
    print("|---|---|---|---|---|---|---|---|---|")
    rss = {}
    for kind in ("crlf", "lf", "random"):
        runs = load(os.path.join(results, kind + ".json"))
        runs.update(load(os.path.join(results, kind + "-naive.json")))
        cat = runs["cat"]["median"]
        for name in ("cat", "apnd", "write only", "naive"):
            r = runs[name]
            print("| %s | %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.0f | %.2f |" % (
                kind, name, r["median"], r["mean"], r["stddev"], r["user"], r["system"],
                mb / r["median"], cat / r["median"]))
        with open(os.path.join(results, kind + "-rss.txt")) as f:
            rss[kind] = int(f.read().split()[-1])
    print()
    print("apnd peak RSS (KiB): " + ", ".join("%s %d" % (k, v) for k, v in rss.items()))


def small_file(results):
    runs = load(os.path.join(results, "small.json"))
    cat = runs["cat"]["median"]
    print("| 1 KiB append | median ms | mean ms | stddev ms | runs | x cat |")
    print("|---|---|---|---|---|---|")
    for name in ("cat", "apnd"):
        r = runs[name]
        print("| %s | %.3f | %.3f | %.3f | %d | %.2f |" % (
            name, 1000 * r["median"], 1000 * r["mean"], 1000 * r["stddev"],
            len(r["times"]), cat / r["median"]))


def startup(results):
    start = load(os.path.join(results, "startup.json"))
    print("| start-up | median ms | mean ms | stddev ms |")
    print("|---|---|---|---|")
    for name, r in start.items():
        print("| %s | %.3f | %.3f | %.3f |" % (
            name, 1000 * r["median"], 1000 * r["mean"], 1000 * r["stddev"]))
    names = list(start)
    if len(names) == 2:
        diff = 1000 * (start[names[1]]["median"] - start[names[0]]["median"])
        print("\n%s minus %s (medians): %.3f ms" % (names[1], names[0], diff))


def main():
    results, size = sys.argv[1], int(sys.argv[2])
    for table in (lambda: throughput(results, size), lambda: small_file(results),
                  lambda: startup(results)):
        print()
        table()


if __name__ == "__main__":
    main()
