#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project cross-built for aarch64 Linux (build-aarch64/) with Debian's
# g++-aarch64-linux-gnu and cmake/aarch64-linux-gnu.cmake, and its tests,
# unit and end-to-end, run under qemu's user-mode emulator (qemu-aarch64),
# which ctest puts in front of each test program; the end-to-end scripts
# reach the programs through launchers that do the same. GoogleTest is built
# for aarch64 first, from Debian's googletest sources (/usr/src/googletest),
# into build-aarch64/googletest/.
#
#   scripts/aarch64.sh          BUILD_AARCH64=dir  JOBS=n  to override
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh

build=${BUILD_AARCH64:-build-aarch64}
jobs=${JOBS:-$(nproc)}
toolchain=$PWD/cmake/aarch64-linux-gnu.cmake
gtest=$(realpath -m "$build/googletest")
logs=$build/stage-logs

for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  command -v "$tool" >/dev/null ||
    stage_fail aarch64 "$tool is missing (scripts/install-deps.sh installs it)"
done
[ -f /usr/src/googletest/CMakeLists.txt ] ||
  stage_fail aarch64 "no GoogleTest sources in /usr/src/googletest (package googletest)"

if [ ! -f "$gtest/prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  stage_step aarch64 "$logs/googletest-configure.log" \
    cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$gtest/prefix"
  stage_step aarch64 "$logs/googletest-build.log" cmake --build "$gtest/build" -j "$jobs"
  stage_step aarch64 "$logs/googletest-install.log" cmake --install "$gtest/build"
fi

# apnd with the shared runtime here: the end-to-end tests preload a library
# into the emulated programs for faults of qemu-user 7.2 (a replacement
# tcgetsid, no thread in a child forked beside other threads: see
# tests/e2e/emulated/), and a static program takes no preload.
stage_step aarch64 "$logs/configure.log" \
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DGTest_DIR="$gtest/prefix/lib/cmake/GTest" -DAPND_BUILD_TESTS=ON -DAPND_STATIC=OFF
stage_step aarch64 "$logs/build.log" cmake --build "$build" -j "$jobs"

# Left out under the emulator, each for its reason:
#  - CopyTextSignal, FileSizeLimitIsAWriteFailure and
#    SignalDuringThePutBackStillLeavesItPutBack: "threadsafe" death tests,
#    whose child re-executes the test program; the emulator runs a program's
#    own execve natively, and the kernel cannot start an aarch64 program (no
#    binfmt handler here). The signal and file-size paths are covered under
#    the emulator by e2e.test_signals and e2e.test_file_size_limit.
emulator_skips='^(Signals/CopyTextSignal\.|CopyText\.(FileSizeLimitIsAWriteFailure|SignalDuringThePutBackStillLeavesItPutBack)$)'
echo "aarch64: left out under the emulator: $emulator_skips"
stage_ctest aarch64 "$build" -j "$jobs" -E "$emulator_skips"
