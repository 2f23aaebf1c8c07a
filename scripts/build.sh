#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures (CMake, Ninja) and builds the project in BUILD (default build/),
# with CMAKE_FLAGS added to the configure line and JOBS parallel jobs.
#
#   BUILD=dir JOBS=n CMAKE_FLAGS='-DX=Y' scripts/build.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
jobs=${JOBS:-$(nproc)}
# CMAKE_FLAGS is a list of words, split as the Makefile gives it.
read -r -a flags <<<"${CMAKE_FLAGS:-}"
cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build" -j "$jobs"
