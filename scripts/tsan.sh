#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the unit tests of the copy (the bulk copy engine, whose workers read,
# convert and write large sources and pass the turn to write among
# themselves, and the append through the file streams) under
# ThreadSanitizer (build-tsan/, g++, -O1 with debug information) and runs
# them through ctest. A data race or a lock-order inversion fails its test.
#
#   scripts/tsan.sh [TEST_EXECUTABLE...]     default: the bulk copy, the copy,
#                                            the standard streams, the console,
#                                            the signals, the terminal's undo
#                                            stack
#                                            BUILD_TSAN=dir  JOBS=n
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_TSAN:-build-tsan}
jobs=${JOBS:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(bulk_copy_test copy_text_test standard_streams_test console_test
  signals_test tty_test)

flags="-fsanitize=thread -O1 -g -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DAPND_BUILD_TESTS=ON -DAPND_BUILD_EXAMPLES=OFF
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# halt_on_error: the first report ends the test, which then fails, rather
# than a report scrolling by in a test that passes.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
labels=$(IFS='|'; echo "^(${targets[*]})\$")
# Left out: a test that stops its child inside a blocking read and goes on
# with SIGCONT; ThreadSanitizer holds a signal back until the program reaches
# one of its own points, which a stopped read never does, so the child never
# stops there. The test is about the terminal's modes, not about threads.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 300 \
  -L "$labels" -E '^ConsoleSignals\.StopOutsideAWait' </dev/null
