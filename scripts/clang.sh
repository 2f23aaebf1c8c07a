#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project built a second time with clang++ (build-clang/), its C
# example programs with clang, and its tests, unit and end-to-end, run
# there; `make test` builds with g++ (and cc).
# The configure checks are left to the g++ tree, which runs them for both
# compilers.
#
#   scripts/clang.sh            BUILD_CLANG=dir  JOBS=n  to override
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh

build=${BUILD_CLANG:-build-clang}
jobs=${JOBS:-$(nproc)}

stage_step clang "$build/stage-logs/configure.log" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DAPND_BUILD_TESTS=ON
stage_step clang "$build/stage-logs/build.log" cmake --build "$build" -j "$jobs"
stage_ctest clang "$build" -j "$jobs" -E '^configure\.'
