#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole check, as `make test` and CI run it: every stage below in turn,
# each with no standard input and its output kept in LOGS/NAME.log. A stage
# that passes prints one line (its time and its own closing count, where it
# prints one); a stage that fails prints its log. Every stage runs whatever
# happened to the ones before, and the last line is the verdict over all of
# them, "test: N passed, M failed"; the exit status is 1 when any failed.
#
#   scripts/test.sh [NAME...]      only the stages named; default every one
#
# BUILD, JOBS, CMAKE_FLAGS and LOGS come from the environment (the Makefile
# sets them).
set -uo pipefail
cd "$(dirname "$0")/.."

export BUILD=${BUILD:-build}
export JOBS=${JOBS:-$(nproc)}
export CMAKE_FLAGS=${CMAKE_FLAGS:-}
logs=${LOGS:-build-logs}
# The lines of a failed stage's log shown; the whole log stays on disk.
shown=${SHOWN_LINES:-400}

# One line a stage: a name, then the command with its arguments. Each stage
# is a script of its own (or one command), so adding one is adding a line.
stages() {
  stage deps      scripts/install-deps.sh
  stage build     scripts/build.sh
  stage ctest     ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$JOBS" --timeout 300
  stage package   scripts/package.sh check
  stage sanitize  scripts/sanitize.sh
  stage tsan      scripts/tsan.sh
  stage fuzz      scripts/fuzz.sh 15
  stage lint      scripts/lint.sh
  stage clang     scripts/clang.sh
  stage aarch64   scripts/aarch64.sh
}

wanted=("$@")
passed=0
failed=0
failed_names=()

is_wanted() {
  [ ${#wanted[@]} -eq 0 ] && return 0
  local w
  for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}

# stage NAME COMMAND...: runs the command, output to its log, and reports.
stage() {
  local name=$1
  shift
  is_wanted "$name" || return 0
  local log="$logs/$name.log" start=$SECONDS status
  "$@" </dev/null >"$log" 2>&1
  status=$?
  local took=$((SECONDS - start))
  # The stage's own closing count: the last line that says what passed.
  local count
  count=$(grep -E '[0-9]+%? (tests )?passed|[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    printf 'pass  %-10s %4d s  %s\n' "$name" "$took" "$count"
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    local lines
    lines=$(wc -l <"$log")
    printf '\nFAIL  %-10s %4d s  exit status %d; %s:\n' "$name" "$took" "$status" "$log"
    if [ "$lines" -gt "$shown" ]; then
      echo "... (the first $((lines - shown)) of $lines lines are in the log)"
    fi
    tail -n "$shown" "$log"
    printf 'FAIL  %s (end of its log)\n\n' "$name"
  fi
}

mkdir -p "$logs"
start=$SECONDS
stages
if [ $((passed + failed)) -eq 0 ]; then
  echo "test: no stage named ${wanted[*]}" >&2
  exit 2
fi
elapsed=$((SECONDS - start))
printf 'all stages: %d min %02d s' $((elapsed / 60)) $((elapsed % 60))
[ "$failed" -gt 0 ] && printf '; failed: %s' "${failed_names[*]}"
printf '\n'
echo "test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
