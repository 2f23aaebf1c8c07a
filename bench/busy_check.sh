#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The busy-machine check: the CPU time (user and system) of apnd copying
# SOURCE with every processor kept busy by other processes, against its CPU
# time on an otherwise idle machine. The copy's workers spin only briefly for
# their turn before they sleep, so that on a busy machine they do not burn
# the time the others need; the goal is at most twice the idle CPU time.
#
#   bench/busy_check.sh BUILD_DIR SOURCE      BUSY_ROUNDS runs of each (5)
#
# Each run starts as compare.sh's do (the destination removed, its bytes
# written and removed first). The busy processes are shell loops, one per
# processor, at the same priority as the copy. Prints the medians and the
# ratio.
set -euo pipefail

build=${1:?usage: busy_check.sh BUILD_DIR SOURCE}
src=${2:?usage: busy_check.sh BUILD_DIR SOURCE}
apnd="$build/src/apnd"
usage="$build/bench/usage_tool"
rounds=${BUSY_ROUNDS:-5}
dst="$(dirname "$src")/busy-dst"

rm -f "$dst"
setsid "$usage" "$apnd" "$src" "$dst" </dev/null >/dev/null
out=$(stat -c %s "$dst")

runs() {  # LABEL: one line "LABEL PEAK_RSS USER SYSTEM WALL" a run
  for ((round = 0; round < rounds; round++)); do
    rm -f "$dst"
    dd if=/dev/zero of="$dst.prep" bs=1M count=$((out + (64 << 20))) iflag=count_bytes status=none
    rm -f "$dst.prep"
    echo "$1 $(setsid "$usage" "$apnd" "$src" "$dst" </dev/null)"
  done
}

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy=()
}
trap 'stop_busy; rm -f "$dst" "$dst.prep"' EXIT

{
  runs idle
  for ((k = 0; k < $(nproc); k++)); do
    sh -c 'while :; do :; done' &
    busy+=($!)
  done
  runs busy
  stop_busy
} | /usr/bin/python3 -c '
import statistics, sys
rows = {}
for line in sys.stdin:
    label, _rss, user, system, wall = line.split()
    rows.setdefault(label, []).append((float(user) + float(system), float(wall)))
cpu = {k: statistics.median(c for c, _ in v) for k, v in rows.items()}
wall = {k: statistics.median(w for _, w in v) for k, v in rows.items()}
for k in ("idle", "busy"):
    print("%s: CPU %.3f s, wall %.3f s (medians of %d runs)" % (k, cpu[k], wall[k], len(rows[k])))
print("busy CPU / idle CPU: %.2f" % (cpu["busy"] / cpu["idle"]))
'
