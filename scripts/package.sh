#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package of the command and the library: configures a tree of
# its own (build-package/: the install prefix /usr, no tests), builds it
# and has CPack make BUILD/apnd_VERSION_ARCH.deb (BUILD default build/).
#
#   scripts/package.sh          the package (make package)
#   scripts/package.sh check    the package, then tests/package/test_deb.py
#                               on it: its fields and files (dpkg-deb),
#                               lintian, and the command and the library
#                               taken out of it (the `package` stage)
#
# BUILD, BUILD_PACKAGE, JOBS and CMAKE_FLAGS come from the environment.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh

build=${BUILD:-build}
tree=${BUILD_PACKAGE:-build-package}
jobs=${JOBS:-$(nproc)}
read -r -a flags <<<"${CMAKE_FLAGS:-}"
mode=${1:-package}

# make_package OUT: the tree configured and built, the package in OUT.
make_package() {
  local out=$1
  stage_step package "$tree/stage-logs/configure.log" \
    cmake -S . -B "$tree" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DAPND_DEBIAN_PACKAGE=ON \
    -DAPND_BUILD_TESTS=OFF -DAPND_BUILD_EXAMPLES=OFF "${flags[@]}"
  stage_step package "$tree/stage-logs/build.log" cmake --build "$tree" -j "$jobs"
  mkdir -p "$out"
  rm -f "$out"/apnd_*.deb
  stage_step package "$tree/stage-logs/cpack.log" \
    cpack --config "$tree/CPackConfig.cmake" -B "$(realpath "$out")"
}

case "$mode" in
  package)
    make_package "$build"
    ls "$build"/apnd_*.deb
    ;;
  check)
    make_package "$build"
    debs=("$build"/apnd_*.deb)
    [ ${#debs[@]} -eq 1 ] || stage_fail package "not one package in $build: ${debs[*]}"
    APND_DEB=${debs[0]} APND_PACKAGE_BUILD=$tree PYTHONDONTWRITEBYTECODE=1 \
      /usr/bin/python3 tests/package/test_deb.py
    ;;
  *)
    echo "usage: scripts/package.sh [check]" >&2
    exit 2
    ;;
esac
