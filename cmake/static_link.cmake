# SPDX-License-Identifier: MIT
# apnd_link_statically(TARGET): links an executable with its runtime inside,
# the first of these that this toolchain builds and that keeps working:
#
#   1. -static-pie: the C library, the C++ runtime and the program in one
#      position-independent file (the address layout is still randomised);
#   2. -static: the same at a fixed address, for a toolchain without 1;
#   3. -static-libstdc++ -static-libgcc: only the C++ runtime inside, the C
#      library still shared, where no static C library is installed;
#   4. the toolchain's default, shared, when none of these links.
#
# Why: start-up. Most of a small append's time is the dynamic loader mapping
# and relocating the shared C++ runtime. Measured with hyperfine (page cache
# warm, hyperfine itself under setsid so that no run has a terminal, 1000
# runs, medians) appending a 1023-byte file, x86-64, g++ 12, glibc 2.36:
#
#   cat SRC >> DST                         0.62 ms
#   apnd, shared C++ runtime               1.10 ms
#   apnd, -static-libstdc++ -static-libgcc 0.61 ms
#   apnd, -static-pie                      0.44 ms
#   apnd, -static                          0.35 ms
#
# Only 1 and 2 come in below cat with a margin; 1 is preferred for keeping
# address randomisation at 0.09 ms. A static C library still reads the
# user's locale: setlocale loads the compiled locales from the system's
# locale directory (or LOCPATH) as the shared one does, and nl_langinfo
# needs no loadable module, so the console's choice of terminal encoding is
# the same (tests/e2e/test_terminal_encoding.py checks it on this apnd).
#
# Threads in a static program need glibc 2.34 or later (the thread library
# merged into the C library); with an older glibc only 3 is tried. The
# sanitizers need their shared runtimes: with -fsanitize in the flags the
# option defaults to OFF.
include(CheckCXXSourceCompiles)

set(apnd_static_default ON)
if("${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-fsanitize")
  set(apnd_static_default OFF)
endif()
option(APND_STATIC "Link the apnd command with its runtime inside (faster start-up)"
  ${apnd_static_default})

# What the probes link: a thread, the locale calls, the C++ runtime.
set(apnd_static_probe [=[
#include <langinfo.h>
#include <clocale>
#include <cstdio>
#include <thread>
#if defined(APND_NEED_PIE) && !defined(__PIE__)
#error objects are not compiled position-independent
#endif
#if defined(APND_NEED_STATIC_THREADS) && defined(__GLIBC__)
#if __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
#error threads in a static program need glibc 2.34
#endif
#endif
int main() {
  std::thread t([] { std::setlocale(LC_CTYPE, ""); });
  t.join();
  std::puts(nl_langinfo(CODESET));
}
]=])

function(apnd_link_statically target)
  if(NOT APND_STATIC)
    message(STATUS "${target}: shared runtime (APND_STATIC=OFF)")
    return()
  endif()
  set(CMAKE_REQUIRED_LIBRARIES Threads::Threads)
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_DEFINITIONS -DAPND_NEED_PIE -DAPND_NEED_STATIC_THREADS)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("${apnd_static_probe}" APND_LINKS_STATIC_PIE)
  set(CMAKE_REQUIRED_DEFINITIONS -DAPND_NEED_STATIC_THREADS)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_compiles("${apnd_static_probe}" APND_LINKS_STATIC)
  set(CMAKE_REQUIRED_DEFINITIONS)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  check_cxx_source_compiles("${apnd_static_probe}" APND_LINKS_STATIC_RUNTIME)

  if(APND_LINKS_STATIC_PIE)
    set(options -static-pie)
  elseif(APND_LINKS_STATIC)
    set(options -static)
  elseif(APND_LINKS_STATIC_RUNTIME)
    set(options -static-libstdc++ -static-libgcc)
  else()
    message(STATUS "${target}: shared runtime (no static link works here)")
    return()
  endif()
  target_link_options(${target} PRIVATE ${options})
  message(STATUS "${target}: linked with ${options}")
endfunction()
