#!/usr/bin/env bash
# The throughput comparison: makes the 1 GiB corpora (bench/corpus/, not
# committed) and times, side by side in one hyperfine run per corpus with the
# page cache warm, `cat SRC >> DST`, `apnd SRC DST` and the naive baseline
# (in a run of its own: it is some fifty times slower), then the start-up of
# `apnd` with no arguments against a trivial C++ program. Prints a table of
# MB/s and ratios to cat.
#   bench/compare.sh BUILD_DIR [SIZE_BYTES]
set -euo pipefail

build=${1:?usage: compare.sh BUILD_DIR [SIZE_BYTES]}
size=${2:-1073741824}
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

for kind in crlf lf random; do
  src="$corpus/$kind.txt"
  if [ ! -f "$src" ] || [ "$(stat -c %s "$src")" -ne "$size" ]; then
    echo "making $src"
    "$make_corpus" "$kind" "$size" "$src"
  fi
done

dst="$corpus/dst"
# No terminal for the command (setsid): its console output is dropped, as
# for cat. Standard input /dev/null: the start-up prompt goes on at once.
for kind in crlf lf random; do
  src="$corpus/$kind.txt"
  hyperfine --style basic --warmup 2 --runs "$runs" \
    --prepare "rm -f '$dst'" \
    --export-json "$results/$kind.json" \
    --command-name cat "cat '$src' >> '$dst'" \
    --command-name apnd "setsid -w '$apnd' '$src' '$dst' </dev/null >/dev/null"
  hyperfine --style basic --warmup 0 --runs "$naive_runs" \
    --prepare "rm -f '$dst'" \
    --export-json "$results/$kind-naive.json" \
    --command-name naive "'$naive' '$src' '$dst'"
done
rm -f "$dst"

# Start-up to the end of the usage path, both programs under setsid so
# that the command finds no terminal.
hyperfine --style basic -N --warmup 50 --runs 1000 \
  --export-json "$results/startup.json" \
  --command-name trivial "setsid -w $trivial" \
  --command-name "apnd (usage)" "setsid -w $apnd"

/usr/bin/python3 "$here/table.py" "$results" "$size"
