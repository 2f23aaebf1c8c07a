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
    print("| corpus | program | mean s | stddev s | user s | system s | MB/s | x cat |")
    print("|---|---|---|---|---|---|---|---|")
    for kind in ("crlf", "lf", "random"):
        runs = load(os.path.join(results, kind + ".json"))
        runs.update(load(os.path.join(results, kind + "-naive.json")))
        cat = runs["cat"]["mean"]
        for name in ("cat", "apnd", "naive"):
            r = runs[name]
            print("| %s | %s | %.3f | %.3f | %.3f | %.3f | %.0f | %.2f |" % (
                kind, name, r["mean"], r["stddev"], r["user"], r["system"],
                mb / r["mean"], cat / r["mean"]))
    start = load(os.path.join(results, "startup.json"))
    print()
    print("| start-up | mean ms | stddev ms |")
    print("|---|---|---|")
    for name, r in start.items():
        print("| %s | %.3f | %.3f |" % (name, 1000 * r["mean"], 1000 * r["stddev"]))
    names = list(start)
    if len(names) == 2:
        diff = 1000 * (start[names[1]]["mean"] - start[names[0]]["mean"])
        print("\n%s minus %s: %.3f ms" % (names[1], names[0], diff))


if __name__ == "__main__":
    main()
