#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building, testing and benchmarking need,
# when any is missing. Runs apt-get update first on a machine that needs it.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 python3-pyte tmux mandoc
  strace  # delays a run's flock calls in the lock tests
  ncurses-term  # terminfo entries of the common terminal types, for the key tests
  clang libclang-rt-14-dev clang-tidy clang-format cppcheck
  llvm  # llvm-symbolizer: sanitizer and fuzzer reports with file and line
  g++-aarch64-linux-gnu qemu-user  # the aarch64 build and its emulated tests
  dpkg-dev file lintian  # the Debian package: its dependencies (dpkg-shlibdeps), its check
)
# The benchmarks: hyperfine times the appends, ncurses and termbox are the
# console's peers, linux-perf times the start-up runs (without it, wait4
# does).
[ "${1:-}" = "--bench" ] && packages+=(hyperfine libncurses-dev libtermbox-dev linux-perf util-linux)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
