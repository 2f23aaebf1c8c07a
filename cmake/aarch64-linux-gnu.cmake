# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), whose libraries and headers lie under
# /usr/aarch64-linux-gnu. The programs built here run on this machine under
# qemu's user-mode emulator (qemu-aarch64, package qemu-user), which ctest
# puts in front of every test program:
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# scripts/aarch64.sh does it all, GoogleTest built for aarch64 first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(APND_CROSS_TRIPLE aarch64-linux-gnu)
set(APND_CROSS_SYSROOT /usr/${APND_CROSS_TRIPLE} CACHE PATH
    "Where the cross packages put the target's libraries")

set(CMAKE_C_COMPILER ${APND_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${APND_CROSS_TRIPLE}-g++)

# Libraries, headers and packages of the target only (under the sysroot and
# any root given with -DCMAKE_FIND_ROOT_PATH); programs of this machine.
list(APPEND CMAKE_FIND_ROOT_PATH ${APND_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(APND_QEMU_AARCH64 qemu-aarch64)
if(APND_QEMU_AARCH64)
  # -L: the target's dynamic loader and shared libraries.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${APND_QEMU_AARCH64} -L ${APND_CROSS_SYSROOT})
endif()
