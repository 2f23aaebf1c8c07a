# SPDX-License-Identifier: MIT
# Shared by the test stages that build a tree of their own and run ctest in
# it (scripts/clang.sh, scripts/aarch64.sh). Sourced, not run. Each step's
# output goes to a log, shown only when the step fails; the stage ends with
# one line "NAME: P passed, F failed" over its tests (a step that fails
# before the tests counts as one failure; a test that skips itself is
# neither, and is named on a line of its own before) and a nonzero exit on
# any failure.

# stage_fail NAME WHY: ends the stage before its tests, as one failure.
stage_fail() {
  echo "$1: $2" >&2
  echo "$1: 0 passed, 1 failed"
  exit 1
}

# stage_step NAME LOG COMMAND...: runs COMMAND with its output in LOG.
stage_step() {
  local name=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  if ! "$@" </dev/null >"$log" 2>&1; then
    tail -n 100 "$log"
    stage_fail "$name" "failed: $*"
  fi
}

# stage_ctest NAME BUILD [CTEST ARGUMENT...]: the tests of BUILD, and the
# closing line.
stage_ctest() {
  local name=$1 build=$2
  shift 2
  local log="$build/stage-logs/ctest.log"
  mkdir -p "$build/stage-logs"
  local status=0
  ctest --test-dir "$build" --output-on-failure --timeout 300 "$@" </dev/null >"$log" 2>&1 ||
    status=$?
  local counts total failed
  counts=$(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -n 1)
  read -r failed total <<<"${counts:-0 0}"
  if [ "$total" -eq 0 ]; then
    tail -n 100 "$log"
    stage_fail "$name" "ctest ran no test"
  fi
  if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
    # The failing tests' output, then ctest's list of them.
    grep -a -v -E '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)' "$log" | tail -n 400
    [ "$failed" -eq 0 ] && failed=1
  fi
  # ctest counts the tests that skipped themselves among those that passed.
  local skipped
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  local nskipped=0
  if [ -n "$skipped" ]; then
    nskipped=$(wc -l <<<"$skipped")
    echo "$name: $nskipped skipped: $(paste -sd ' ' <<<"$skipped")"
  fi
  echo "$name: $((total - failed - nskipped)) passed, $failed failed"
  [ "$failed" -eq 0 ]
}
