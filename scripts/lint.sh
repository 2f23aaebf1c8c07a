#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static checks: clang-tidy (.clang-tidy) and cppcheck over the library and
# the command (src/, with include/ through them), clang-format
# (.clang-format) over every C++ file of the project, which must need no
# change, and the include rule of the layers (no header reached by a
# relative path with "..", which would step round the include roots of
# src/CMakeLists.txt), and the licence line at the top of every source file
# of the project (the first line, or the second after a #! line). Any
# finding fails the run.
#
#   scripts/lint.sh [tidy|cppcheck|format|includes|licence]...  default: all five
#   scripts/lint.sh reformat                       rewrites the files instead
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_LINT:-build-lint}
jobs=${JOBS:-$(nproc)}
steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(tidy cppcheck format includes licence)

# The compile commands of the library and the command only, as clang sees them.
configure() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DAPND_BUILD_TESTS=OFF -DAPND_BUILD_EXAMPLES=OFF -DAPND_BUILD_BENCH=OFF \
    -DAPND_BUILD_FUZZ=OFF >/dev/null
}

cxx_files() {
  find src include tests bench fuzz examples -type f \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) 2>/dev/null | sort
}

# Every file of the project written in a language with comments: the C++,
# CMake, Python and shell sources, the build's templates and settings, the
# man pages. Texts, samples and the fuzzers' corpora are data.
source_files() {
  find . -path ./.git -prune -o -path './build*' -prune -o -path ./fuzz/corpus -prune \
    -o -path ./bench/corpus -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \
    -o -name '*.c' -o -name '*.py' -o -name '*.sh' -o -name '*.cmake' -o -name '*.in' \
    -o -name 'CMakeLists.txt' -o -name Makefile -o -name '*.supp' -o -name '.clang-*' \
    -o -name .gitignore -o -name '*.[1-9]' \) -print | sort
}

passed=0
failed=0
for step in "${steps[@]}"; do
  clean=1
  case "$step" in
    tidy)
      configure
      echo "== clang-tidy"
      # clang-tidy counts on standard error every warning it generated,
      # the suppressed ones in system headers included ("18381 warnings
      # generated."); with WarningsAsErrors a real finding is printed as an
      # error of its own, so the count lines say nothing and are dropped.
      find src -name '*.cpp' | sort |
        xargs -r -P "$jobs" -n 1 clang-tidy -p "$build" --quiet \
          2> >(grep -Ev '^[0-9]+ warnings? generated\.$' >&2) || clean=0
      ;;
    cppcheck)
      configure
      echo "== cppcheck"
      # Findings that are not faults, each kept to its file:
      #  - textmode_kernel.hpp: z_at is an out-parameter of convert_half, so
      #    the second test of it is not the first one again; cppcheck does
      #    not follow the reference through the template.
      #  - stdout.cpp: the encoded-output array is written by encode_text
      #    before anything reads it; clearing 8 KiB at start-up gains nothing.
      cppcheck --project="$build/compile_commands.json" --std=c++20 -q -j "$jobs" \
        --enable=warning,performance,portability --inline-suppr --error-exitcode=1 \
        --suppress=unmatchedSuppression \
        --suppress=identicalConditionAfterEarlyExit:*/textmode_kernel.hpp \
        --suppress=uninitMemberVar:*/stdstreams/stdout.cpp || clean=0
      ;;
    format)
      echo "== clang-format"
      cxx_files | xargs -r clang-format --dry-run -Werror || clean=0
      ;;
    includes)
      echo "== includes"
      if cxx_files | xargs -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[.][.]/'; then
        clean=0
      fi
      ;;
    licence)
      echo "== licence"
      source_files | while read -r file; do
        if ! head -n 2 "$file" | grep -Eq 'SPDX-License-Identifier: MIT( \*/)?$'; then
          echo "$file: no SPDX-License-Identifier: MIT line at its top"
        fi
      done | grep . && clean=0
      ;;
    reformat)
      cxx_files | xargs -r clang-format -i
      ;;
    *)
      echo "lint: unknown step $step (tidy, cppcheck, format, includes, licence, reformat)" >&2
      exit 2
      ;;
  esac
  if [ "$clean" -eq 1 ]; then
    passed=$((passed + 1))
  else
    echo "lint: $step found something" >&2
    failed=$((failed + 1))
  fi
done
echo "lint: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
