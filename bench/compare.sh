#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The throughput table: makes the corpora (bench/corpus/, not committed) and
# times with hyperfine, page cache warm:
#   1. for each corpus of SIZE bytes (CR LF text, LF text, random bytes):
#      `cat SRC >> DST`, the machine's write-only figure (`dd` from
#      /dev/zero of as many bytes as apnd writes, 1 MiB writes with O_APPEND,
#      onto a destination prepared the same way) and `apnd SRC DST`, one run
#      of each per round in alternating rounds (the order turns each round),
#      after one round that is not counted; apnd's peak RSS in a run of its
#      own (bench/usage_tool);
#   2. a small file: cat and apnd appending a 1 KiB CR LF text, rounds of
#      many runs, the order turning each round, where start-up is nearly all
#      the time;
#   3. start-up to the end of the usage path against a trivial C++ program;
#   4. the busy-machine check (bench/busy_check.sh).
# Prints the tables (bench/table.py).
#
#   bench/compare.sh BUILD_DIR [SIZE]     SIZE in bytes or with K, M, G
#                                          (powers of 1024); default 1G
#
# Each timed run of step 1 starts from the same state: the destination
# removed, and as many bytes as it will hold written in 1 MiB writes to a
# file that is then removed. Where the page cache's pages come from matters
# on a virtual machine: measured here, dd's 1 GiB took 0.3 s after a run of
# dd and 1.35-1.8 s after a run of cat (bench/README.md); without the common
# start each program would be timed after whichever ran before it.
#
# Disk: the three corpora of SIZE each; the destination and the preparing
# file, removed after each run, about SIZE each. ROUNDS, SMALL_ROUNDS and
# SMALL_RUNS (runs of each program per small round) set how much is timed.
set -euo pipefail

build=${1:?usage: compare.sh BUILD_DIR [SIZE]}
size=$(numfmt --from=iec "${2:-1G}") || {
  echo "compare.sh: SIZE is a byte count, or one with K, M or G: $2" >&2
  exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
corpus="$here/corpus"
results="$corpus/results"
rm -rf "$results"
mkdir -p "$corpus" "$results"

cmake --build "$build" --target usage_tool >/dev/null
apnd="$build/src/apnd"
usage="$build/bench/usage_tool"
trivial="$build/bench/trivial_tool"
make_corpus="$build/bench/corpus_tool"
rounds=${ROUNDS:-11}
small_rounds=${SMALL_ROUNDS:-10}
small_runs=${SMALL_RUNS:-100}

# hyperfine in a session of its own, with no controlling terminal, so that
# the command finds no terminal to draw its prompt on (its console output is
# dropped, as for cat) and no run pays for a wrapper such as setsid. Standard
# input /dev/null: the start-up prompt goes on at once. An interrupt of this
# script ends the detached run too.
timing=
trap '[ -n "$timing" ] && kill -- "-$timing" 2>/dev/null; exit 130' INT TERM
# hyperfine's warning that runs under 5 ms are hard to time through a shell
# is dropped: the small file's runs are, and are timed many times over.
detached() {
  setsid hyperfine --style none "$@" </dev/null 2> >(grep -v -e "less than 5 ms" -e '^ *$' >&2) &
  timing=$!
  wait "$timing"
  timing=
}

make_source() {  # KIND BYTES PATH: made when missing or of another size
  if [ ! -f "$3" ] || [ "$(stat -c %s "$3")" -ne "$2" ]; then
    echo "making $3"
    "$make_corpus" "$1" "$2" "$3"
  fi
}

for kind in crlf lf random; do
  make_source "$kind" "$size" "$corpus/$kind.txt"
done
make_source crlf 1024 "$corpus/small.txt"

dst="$corpus/dst"
for kind in crlf lf random; do
  src="$corpus/$kind.txt"
  echo "timing $kind"
  # Step 1: how much apnd writes, and its peak RSS, in a run of its own.
  rm -f "$dst"
  setsid "$usage" "$apnd" "$src" "$dst" </dev/null >"$results/$kind-usage.txt"
  out=$(stat -c %s "$dst")
  echo "$out" >"$results/$kind-bytes.txt"
  prepare="rm -f '$dst'; dd if=/dev/zero of='$dst.prep' bs=1M count=$((out + (64 << 20))) iflag=count_bytes status=none; rm -f '$dst.prep'"
  names=(cat "write only" apnd)
  commands=("cat '$src' >> '$dst'"
    "dd if=/dev/zero of='$dst' bs=1M oflag=append conv=notrunc count=$out iflag=count_bytes status=none"
    "'$apnd' '$src' '$dst'")
  # Step 2: the rounds; round 0 is not counted.
  for ((round = 0; round <= rounds; round++)); do
    args=()
    for ((k = 0; k < 3; k++)); do
      i=$(((k + round) % 3))
      args+=(--command-name "${names[$i]}" "${commands[$i]}")
    done
    detached --runs 1 --prepare "$prepare" --export-json "$results/$kind-round-$round.json" "${args[@]}"
  done
  rm -f "$dst"
done

# The small file goes on being appended to one destination, as a log
# grows; the destination is emptied before each program's runs.
src="$corpus/small.txt"
echo "timing the 1 KiB append"
for ((round = 1; round <= small_rounds; round++)); do
  first=(--command-name cat "cat '$src' >> '$dst'")
  second=(--command-name apnd "'$apnd' '$src' '$dst'")
  if ((round % 2 == 0)); then
    detached --warmup 10 --runs "$small_runs" --setup "rm -f '$dst'" \
      --export-json "$results/small-$round.json" "${second[@]}" "${first[@]}"
  else
    detached --warmup 10 --runs "$small_runs" --setup "rm -f '$dst'" \
      --export-json "$results/small-$round.json" "${first[@]}" "${second[@]}"
  fi
done
rm -f "$dst"

echo "timing start-up"
detached -N --warmup 50 --runs 1000 \
  --export-json "$results/startup.json" \
  --command-name trivial "$trivial" \
  --command-name "apnd (usage)" "$apnd"

"$here/busy_check.sh" "$build" "$corpus/lf.txt" >"$results/busy.txt"

/usr/bin/python3 "$here/table.py" "$results" "$size" "$rounds"
