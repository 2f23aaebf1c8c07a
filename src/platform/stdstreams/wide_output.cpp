// SPDX-License-Identifier: MIT
// Wide output on the library's stdout and stderr, for the `subprog` link
// choice: the C library's wide functions cannot write a stream made by
// fopencookie (it is byte-oriented), so the link options wrap them
// (--wrap=fwprintf and the others below). On the library's streams each
// call converts its text to multibyte as wcrtomb does in the current
// locale and writes it through the stream, in order with the byte output; on every other stream it
// is the C library's own call. As in glibc, a stream whose first output was bytes refuses fputwc,
// fputws and the wprintf family there (WEOF or -1), while putwc and putwchar write each character's
// low byte. A program's own calls are wrapped; a library the program uses, linked elsewhere, calls
// the C library directly.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "stdstreams/standard_streams.hpp"

using subprog::platform::is_library_output;
using subprog::platform::library_output_orientation;
using subprog::platform::write_wide_output;

// The names are the linker's: --wrap=f sends the program's calls of f to
// __wrap_f and gives the C library's f the name __real_f.
// NOLINTBEGIN(readability-identifier-naming, bugprone-reserved-identifier, cert-dcl50-cpp)

extern "C" {

int __real_fwide(FILE* stream, int mode);
wint_t __real_fputwc(wchar_t wc, FILE* stream);
wint_t __real_fputwc_unlocked(wchar_t wc, FILE* stream);
wint_t __real_putwc(wchar_t wc, FILE* stream);
wint_t __real_putwc_unlocked(wchar_t wc, FILE* stream);
wint_t __real_putwchar(wchar_t wc);
wint_t __real_putwchar_unlocked(wchar_t wc);
int __real_fputws(const wchar_t* ws, FILE* stream);
int __real_fputws_unlocked(const wchar_t* ws, FILE* stream);
int __real_vfwprintf(FILE* stream, const wchar_t* format, va_list args);
int __real_vwprintf(const wchar_t* format, va_list args);
int __real___vfwprintf_chk(FILE* stream, int flag, const wchar_t* format, va_list args);
int __real___vwprintf_chk(int flag, const wchar_t* format, va_list args);

}  // extern "C"

namespace {

// Whether `stream` is the library's stdout or stderr.
bool is_text(FILE* stream) { return is_library_output(stream); }

using subprog::platform::on_byte_stream;

// Writes `n` characters to the library's stream as one call, under its lock.
long write_wide(FILE* text, const wchar_t* s, std::size_t n,
                on_byte_stream bytes = on_byte_stream::refuse) {
  flockfile(text);
  const long written = write_wide_output(text, s, n, bytes);
  funlockfile(text);
  return written;
}

// fputwc: WEOF on a byte-oriented stream.
wint_t put_wide(wchar_t wc, FILE* text) { return write_wide(text, &wc, 1) < 0 ? WEOF : wc; }

// putwc and putwchar: on a byte-oriented stream glibc's write the low byte
// and answer it.
wint_t put_wide_anyway(wchar_t wc, FILE* text) {
  flockfile(text);
  const bool as_byte = library_output_orientation(text, 1) < 0;
  const long written = write_wide_output(text, &wc, 1, on_byte_stream::low_bytes);
  funlockfile(text);
  if (written < 0) return WEOF;
  return as_byte ? static_cast<unsigned char>(wc) : static_cast<wint_t>(wc);
}

int put_wide_string(const wchar_t* ws, FILE* text) {
  return write_wide(text, ws, wcslen(ws)) < 0 ? -1 : 1;
}

// A formatted call on the library's stream: the text formatted by the C
// library's own function into a wide memory stream (the same result, the
// same count, the same failures), then written as one call.
template <class Format>
int print_wide(FILE* text, Format format) {
  wchar_t* formatted = nullptr;
  std::size_t length = 0;
  FILE* memory = open_wmemstream(&formatted, &length);
  if (memory == nullptr) return -1;
  const int count = format(memory);
  const int format_errno = errno;
  const bool made = fclose(memory) == 0;
  long written = -1;
  if (made) written = write_wide(text, formatted, length);
  free(formatted);
  if (count < 0) {
    errno = format_errno;
    return -1;
  }
  return made && written >= 0 ? count : -1;
}

}  // namespace

extern "C" {

int __wrap_fwide(FILE* stream, int mode) {
  if (!is_text(stream)) return __real_fwide(stream, mode);
  flockfile(stream);
  const int orientation = library_output_orientation(stream, mode);
  funlockfile(stream);
  return orientation;
}

wint_t __wrap_fputwc(wchar_t wc, FILE* stream) {
  return is_text(stream) ? put_wide(wc, stream) : __real_fputwc(wc, stream);
}

wint_t __wrap_fputwc_unlocked(wchar_t wc, FILE* stream) {
  return is_text(stream) ? put_wide(wc, stream) : __real_fputwc_unlocked(wc, stream);
}

wint_t __wrap_putwc(wchar_t wc, FILE* stream) {
  return is_text(stream) ? put_wide_anyway(wc, stream) : __real_putwc(wc, stream);
}

wint_t __wrap_putwc_unlocked(wchar_t wc, FILE* stream) {
  return is_text(stream) ? put_wide_anyway(wc, stream) : __real_putwc_unlocked(wc, stream);
}

wint_t __wrap_putwchar(wchar_t wc) {
  return is_text(stdout) ? put_wide_anyway(wc, stdout) : __real_putwchar(wc);
}

wint_t __wrap_putwchar_unlocked(wchar_t wc) {
  return is_text(stdout) ? put_wide_anyway(wc, stdout) : __real_putwchar_unlocked(wc);
}

int __wrap_fputws(const wchar_t* ws, FILE* stream) {
  return is_text(stream) ? put_wide_string(ws, stream) : __real_fputws(ws, stream);
}

int __wrap_fputws_unlocked(const wchar_t* ws, FILE* stream) {
  return is_text(stream) ? put_wide_string(ws, stream) : __real_fputws_unlocked(ws, stream);
}

int __wrap_vfwprintf(FILE* stream, const wchar_t* format, va_list args) {
  if (!is_text(stream)) return __real_vfwprintf(stream, format, args);
  return print_wide(stream, [&](FILE* memory) { return __real_vfwprintf(memory, format, args); });
}

int __wrap_vwprintf(const wchar_t* format, va_list args) {
  if (!is_text(stdout)) return __real_vwprintf(format, args);
  return print_wide(stdout, [&](FILE* memory) { return __real_vfwprintf(memory, format, args); });
}

int __wrap_fwprintf(FILE* stream, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = __wrap_vfwprintf(stream, format, args);
  va_end(args);
  return count;
}

int __wrap_wprintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = __wrap_vfwprintf(stdout, format, args);
  va_end(args);
  return count;
}

// The fortified forms (_FORTIFY_SOURCE), with their checks kept.

int __wrap___vfwprintf_chk(FILE* stream, int flag, const wchar_t* format, va_list args) {
  if (!is_text(stream)) return __real___vfwprintf_chk(stream, flag, format, args);
  return print_wide(
      stream, [&](FILE* memory) { return __real___vfwprintf_chk(memory, flag, format, args); });
}

int __wrap___vwprintf_chk(int flag, const wchar_t* format, va_list args) {
  if (!is_text(stdout)) return __real___vwprintf_chk(flag, format, args);
  return __wrap___vfwprintf_chk(stdout, flag, format, args);
}

int __wrap___fwprintf_chk(FILE* stream, int flag, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = __wrap___vfwprintf_chk(stream, flag, format, args);
  va_end(args);
  return count;
}

int __wrap___wprintf_chk(int flag, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = __wrap___vfwprintf_chk(stdout, flag, format, args);
  va_end(args);
  return count;
}

}  // extern "C"

// NOLINTEND(readability-identifier-naming, bugprone-reserved-identifier, cert-dcl50-cpp)
