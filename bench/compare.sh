#!/usr/bin/env bash
# The comparison with cat: makes the corpora (bench/corpus/, not committed)
# and times with hyperfine, page cache warm:
#   1. throughput: `cat SRC >> DST`, `apnd SRC DST` and the machine's
#      write-only limit (`dd` of SIZE zero bytes from /dev/zero onto DST)
#      side by side in one run per corpus of SIZE bytes (CR LF text, LF
#      text, random bytes), the naive baseline in a run of its own (it is
#      some fifty times slower), and apnd's peak RSS on each corpus;
#   2. a small file: the same two appending a 1 KiB CR LF text, many runs,
#      where start-up is nearly all the time;
#   3. start-up to the end of the usage path against a trivial C++ program.
# Prints the tables of medians, MB/s and ratios to cat.
#
#   bench/compare.sh BUILD_DIR [SIZE]     SIZE in bytes or with K, M, G
#                                          (powers of 1024); default 1G
#
# Disk: the three corpora of SIZE each, and the destination, removed before
# each run, which grows to about SIZE. RUNS, NAIVE_RUNS and SMALL_RUNS set
# the number of timed runs of each kind.
set -euo pipefail

build=${1:?usage: compare.sh BUILD_DIR [SIZE]}
size=$(numfmt --from=iec "${2:-1G}") || {
  echo "compare.sh: SIZE is a byte count, or one with K, M or G: $2" >&2
  exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
corpus="$here/corpus"
results="$corpus/results"
mkdir -p "$corpus" "$results"

apnd="$build/src/apnd"
naive="$build/bench/naive_tool"
trivial="$build/bench/trivial_tool"
make_corpus="$build/bench/corpus_tool"
runs=${RUNS:-10}
naive_runs=${NAIVE_RUNS:-2}
small_runs=${SMALL_RUNS:-1000}

# hyperfine in a session of its own, with no controlling terminal, so that
# the command finds no terminal to draw its prompt on (its console output is
# dropped, as for cat) and no run pays for a wrapper such as setsid. Standard
# input /dev/null: the start-up prompt goes on at once. An interrupt of this
# script ends the detached run too.
timing=
trap '[ -n "$timing" ] && kill -- "-$timing" 2>/dev/null; exit 130' INT TERM
detached() {
  setsid hyperfine --style basic "$@" </dev/null &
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
  detached --warmup 2 --runs "$runs" \
    --prepare "rm -f '$dst'" \
    --export-json "$results/$kind.json" \
    --command-name cat "cat '$src' >> '$dst'" \
    --command-name apnd "'$apnd' '$src' '$dst'" \
    --command-name "write only" "dd if=/dev/zero of='$dst' bs=1M count=$size iflag=count_bytes status=none"
  rm -f "$dst"
  # Peak RSS of one run, in KiB, as the kernel counts it for a waited child.
  setsid /usr/bin/python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$apnd" "$src" "$dst" </dev/null >"$results/$kind-rss.txt"
  detached --warmup 0 --runs "$naive_runs" \
    --prepare "rm -f '$dst'" \
    --export-json "$results/$kind-naive.json" \
    --command-name naive "'$naive' '$src' '$dst'"
done

# The small file goes on being appended to one destination, as a log
# grows; the destination is emptied once before each program's runs.
src="$corpus/small.txt"
detached --warmup 50 --runs "$small_runs" \
  --setup "rm -f '$dst'" \
  --export-json "$results/small.json" \
  --command-name cat "cat '$src' >> '$dst'" \
  --command-name apnd "'$apnd' '$src' '$dst'"
rm -f "$dst"

detached -N --warmup 50 --runs 1000 \
  --export-json "$results/startup.json" \
  --command-name trivial "$trivial" \
  --command-name "apnd (usage)" "$apnd"

/usr/bin/python3 "$here/table.py" "$results" "$size"
