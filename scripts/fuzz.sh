#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang++ (build-fuzz/, Debug so that the
# assertions stay in, at -O1) and runs each for a bounded time, starting from
# its seed corpus in fuzz/corpus/NAME/. The targets run side by side, so the
# run takes SECONDS however many there are. New inputs go to
# fuzz/corpus-run/NAME/ (not committed), crashes and each target's log to
# build-fuzz/artifacts/. Prints the executions per second that each target
# reached.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     default 300 s, every target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
shift || true
build=${BUILD_FUZZ:-build-fuzz}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DAPND_BUILD_FUZZ=ON -DAPND_BUILD_TESTS=OFF -DAPND_BUILD_EXAMPLES=OFF

# Every fuzz/*_fuzz.cpp, unless some are named; one that this processor
# cannot run (fuzz/CMakeLists.txt leaves it out) is reported as skipped.
targets=("$@")
skipped=()
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    target=$(basename "$source" .cpp)
    if grep -qx "$target" "$build/fuzz/targets.txt"; then
      targets+=("$target")
    else
      skipped+=("$target")
    fi
  done
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

mkdir -p "$build/artifacts"

# Every target at the same time, each on one core, each for the whole time.
# -timeout: an input that takes 5 s counts as a hang; -rss_limit_mb bounds
# memory.
pids=()
for target in "${targets[@]}"; do
  run_corpus="fuzz/corpus-run/$target"
  mkdir -p "$run_corpus" "fuzz/corpus/$target"
  "$build/fuzz/$target" \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$run_corpus" "fuzz/corpus/$target" </dev/null >"$build/artifacts/$target.log" 2>&1 &
  pids+=($!)
done
echo "fuzz: ${#targets[@]} targets for $seconds s at once"

summary=()
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/artifacts/$target.log"
  if ! wait "${pids[$i]}"; then
    tail -n 60 "$log"
    echo "fuzz: $target failed; the input is under $build/artifacts/" >&2
    summary+=("$target: FAILED")
    failed=$((failed + 1))
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  summary+=("$target: ${runs:-?} runs, ${rate:-?} exec/s")
done
for target in "${skipped[@]}"; do
  summary+=("$target: skipped, not built for this processor")
done
printf 'fuzz: %s\n' "${summary[@]}"
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
