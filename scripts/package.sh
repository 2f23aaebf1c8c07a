#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages of the command and the library: configures a tree of
# its own (build-package/: the install prefix /usr, no tests), builds it
# and has CPack make, in BUILD (default build/), apnd_VERSION_ARCH.deb (the
# command) and libsubprog-dev_VERSION_ARCH.deb (the library's development
# files).
#
#   scripts/package.sh          the packages (make package)
#   scripts/package.sh check    the packages, then tests/package/test_deb.py
#                               on them: their fields and files (dpkg-deb),
#                               lintian, the command and the library taken
#                               out of them, and both installed with
#                               apt-get, used and purged again (the
#                               `package` stage)
#
# Every step is bounded in time (timeout(1)).
# BUILD, BUILD_PACKAGE, JOBS and CMAKE_FLAGS come from the environment.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh

build=${BUILD:-build}
tree=${BUILD_PACKAGE:-build-package}
jobs=${JOBS:-$(nproc)}
read -r -a flags <<<"${CMAKE_FLAGS:-}"
mode=${1:-package}

# The packages, one a component of the install (cmake/package.cmake).
packages=(apnd libsubprog-dev)

# make_package OUT: the tree configured and built, the packages in OUT.
make_package() {
  local out=$1 package
  stage_step package "$tree/stage-logs/configure.log" \
    timeout 600 cmake -S . -B "$tree" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr \
    -DAPND_DEBIAN_PACKAGE=ON -DAPND_BUILD_COMMAND=ON -DAPND_INSTALL=ON \
    -DAPND_BUILD_TESTS=OFF -DAPND_BUILD_EXAMPLES=OFF "${flags[@]}"
  stage_step package "$tree/stage-logs/build.log" timeout 1800 cmake --build "$tree" -j "$jobs"
  mkdir -p "$out"
  for package in "${packages[@]}"; do rm -f "$out/${package}"_*.deb; done
  stage_step package "$tree/stage-logs/cpack.log" \
    timeout 900 cpack --config "$tree/CPackConfig.cmake" -B "$(realpath "$out")"
}

# the_package NAME: the one NAME_*.deb in BUILD, in $deb.
the_package() {
  local debs=("$build/$1"_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] ||
    stage_fail package "not one $1 package in $build: ${debs[*]}"
  deb=${debs[0]}
}

case "$mode" in
  package)
    make_package "$build"
    for package in "${packages[@]}"; do
      the_package "$package"
      echo "$deb"
    done
    ;;
  check)
    make_package "$build"
    the_package apnd
    command_deb=$deb
    the_package libsubprog-dev
    dev_deb=$deb
    APND_DEB=$command_deb SUBPROG_DEB=$dev_deb APND_PACKAGE_BUILD=$tree \
      PYTHONDONTWRITEBYTECODE=1 timeout 1800 /usr/bin/python3 tests/package/test_deb.py
    ;;
  *)
    echo "usage: scripts/package.sh [check]" >&2
    exit 2
    ;;
esac
