# SPDX-License-Identifier: MIT
# The platforms the project builds for: Linux on x86-64 or aarch64 (64-bit,
# little-endian), with g++ 12 or later or clang++ 14 or later, whose C++ has
# `unsigned __int128`. Anything else stops here, at configure time, with a
# message that says what is missing, rather than with a compile error deep
# inside a unit. What is checked is what the compiler targets (its predefined
# macros), which is right for native and cross builds alike.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

set(apnd_platform_help
  "Supported: Linux on x86-64 or aarch64 with g++ 12+ or clang++ 14+ (see doc/building.md).")

set(apnd_compiler "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(apnd_compiler_min 12)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(apnd_compiler_min 14)
else()
  message(FATAL_ERROR "Unsupported C++ compiler ${apnd_compiler} (${CMAKE_CXX_COMPILER}): "
    "g++ or clang++ is needed. ${apnd_platform_help}")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS apnd_compiler_min)
  message(FATAL_ERROR "C++ compiler too old: ${apnd_compiler} (${CMAKE_CXX_COMPILER}); "
    "version ${apnd_compiler_min} or later is needed. ${apnd_platform_help}")
endif()

# apnd_require(VAR MESSAGE SOURCE): SOURCE must compile, else MESSAGE.
function(apnd_require var what source)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("${source}" ${var})
  cmake_pop_check_state()
  if(NOT ${var})
    message(FATAL_ERROR "Unsupported target: ${what} "
      "(compiler ${apnd_compiler}, CMAKE_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}, "
      "CMAKE_SYSTEM_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR}). ${apnd_platform_help}")
  endif()
endfunction()

apnd_require(APND_TARGET_IS_LINUX "the operating system is not Linux" [[
#if !defined(__linux__)
#error not Linux
#endif
int main() { return 0; }
]])
apnd_require(APND_TARGET_IS_X86_64_OR_AARCH64
  "the processor is neither x86-64 nor aarch64" [[
#if !defined(__x86_64__) && !defined(__aarch64__)
#error neither x86-64 nor aarch64
#endif
int main() { return 0; }
]])
apnd_require(APND_TARGET_IS_LP64_LITTLE_ENDIAN
  "not a 64-bit little-endian target (a 32-bit, x32, ILP32 or big-endian build)" [[
#if !defined(__LP64__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error not LP64 little-endian
#endif
int main() { return 0; }
]])
apnd_require(APND_HAVE_UNSIGNED_INT128 "the compiler has no unsigned __int128" [[
unsigned __int128 wide(unsigned long long a, unsigned long long b) {
  return static_cast<unsigned __int128>(a) * b;
}
int main() { return static_cast<int>(wide(3, 5) >> 64); }
]])
