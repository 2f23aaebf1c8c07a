// SPDX-License-Identifier: MIT
// freopen on the library's stdout, stderr or stdin, for the `subprog` link
// choice: the C library's freopen cannot reopen a stream made by
// fopencookie, so the link options wrap it (--wrap=freopen,
// --wrap=freopen64). On the library's stream the library steps aside first
// (its held text written out, as it was written, the console told), and
// the C library's own stream, which stdout (stderr, stdin) then is again,
// is reopened as without the library: what the program writes there is its
// own, unconverted, std::cout and std::wcout follow stdout, std::cerr and
// std::clog follow stderr, std::cin follows stdin. Every other stream is the C library's own call.
// A program's own calls are wrapped; one the C library makes inside, or a library the program uses
// that was linked elsewhere, calls the C library directly.
#include <stdio.h>

#include "stdstreams/standard_streams.hpp"

using subprog::platform::is_library_output;
using subprog::platform::library_stdin;
using subprog::platform::step_aside_output;
using subprog::platform::step_aside_stdin;

namespace {

// The stream freopen reopens: the C library's own in place of the
// library's.
FILE* reopened(FILE* stream) {
  if (stream == nullptr) return stream;
  if (is_library_output(stream)) return step_aside_output(stream);
  if (stream == library_stdin()) return step_aside_stdin();
  return stream;
}

}  // namespace

// The names are the linker's: --wrap=f sends the program's calls of f to
// __wrap_f and gives the C library's f the name __real_f.
// NOLINTBEGIN(readability-identifier-naming, bugprone-reserved-identifier)

extern "C" {

FILE* __real_freopen(const char* path, const char* mode, FILE* stream);
FILE* __real_freopen64(const char* path, const char* mode, FILE* stream);

FILE* __wrap_freopen(const char* path, const char* mode, FILE* stream) {
  return __real_freopen(path, mode, reopened(stream));
}

FILE* __wrap_freopen64(const char* path, const char* mode, FILE* stream) {
  return __real_freopen64(path, mode, reopened(stream));
}

}  // extern "C"

// NOLINTEND(readability-identifier-naming, bugprone-reserved-identifier)
