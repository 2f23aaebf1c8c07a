"""Prints the comparison table from compare.sh's hyperfine results."""

import json
import os
import sys


def load(path):
    with open(path) as f:
        return {r["command"]: r for r in json.load(f)["results"]}


def main():
    results, size = sys.argv[1], int(sys.argv[2])
    mb = size / 1e6
    print()
    # MB/s and the ratios come from the medians: on a shared machine a
    # neighbour's burst lands in a run or two, and moves a mean far more.
    print("| corpus | program | median s | mean s | stddev s | user s | system s | MB/s | x cat |")
    print("|---|---|---|---|---|---|---|---|---|")
    for kind in ("crlf", "lf", "random"):
        runs = load(os.path.join(results, kind + ".json"))
        runs.update(load(os.path.join(results, kind + "-naive.json")))
        cat = runs["cat"]["median"]
        for name in ("cat", "apnd", "naive"):
            r = runs[name]
            print("| %s | %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.0f | %.2f |" % (
                kind, name, r["median"], r["mean"], r["stddev"], r["user"], r["system"],
                mb / r["median"], cat / r["median"]))
    start = load(os.path.join(results, "startup.json"))
    print()
    print("| start-up | median ms | mean ms | stddev ms |")
    print("|---|---|---|---|")
    for name, r in start.items():
        print("| %s | %.3f | %.3f | %.3f |" % (
            name, 1000 * r["median"], 1000 * r["mean"], 1000 * r["stddev"]))
    names = list(start)
    if len(names) == 2:
        diff = 1000 * (start[names[1]]["median"] - start[names[0]]["median"])
        print("\n%s minus %s (medians): %.3f ms" % (names[1], names[0], diff))


if __name__ == "__main__":
    main()
