#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the whole project a second time under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, Debug) and runs every ctest test
# there, unit and end-to-end; the end-to-end tests pick up that tree's apnd
# and drivers through their environment. The first report ends the run.
#
#   scripts/sanitize.sh            BUILD_ASAN=dir  JOBS=n  to override
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_ASAN:-build-asan}
jobs=${JOBS:-$(nproc)}

# g++ with its own sanitizer runtimes: GoogleTest from Debian is built with
# g++ against libstdc++, and links cleanly into a g++ sanitized build.
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DAPND_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
# Leaks of the C library itself, each with its reason, in the file.
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The floating-point error tests run here too: the library's arithmetic is
# integer arithmetic, and its report ends the process with _exit.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 300 </dev/null
