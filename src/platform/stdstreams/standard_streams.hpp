// SPDX-License-Identifier: MIT
// The standard streams of the `subprog` link choice: C stdio's stdout and
// std::cout as one DOS text-mode stream on descriptor 1, stderr kept in
// order with the console.
//
// Before any other static object of the program is constructed, stdout
// becomes a stream of the library's own that writes descriptor 1 in DOS
// text mode (each LF out as CR LF), and std::cout writes through stdout, so
// that printf, puts, putchar, fputs and fwrite on stdout, and every
// insertion into std::cout, go out through one buffer in program order,
// each call and each insertion whole (stdio's own lock serialises them).
// fileno(stdout) stays 1. Text for the console's terminal goes through the
// console, whose cursor follows it and which shows it as code page 866
// glyphs; the stream is unbuffered there, and otherwise collects its output,
// written when the buffer is full and at exit.
//
// Standard input, when it is a terminal at start-up, becomes a stream that
// reads the console's line input (terminal/line_input.cpp) on the console's
// terminal, and std::cin reads through it; fileno(stdin) stays 0. Input
// that is not a terminal is left as it is.
//
// Wide output on stdout (wprintf, fputws, ..., std::wcout) goes through the
// same stream, converted to multibyte text by the C library's current
// locale (wide_output.cpp wraps the C calls).
//
// fclose of stdout, stderr or stdin closes the C library's own stream in
// its place, and a freopen of one (reopen_calls.cpp) reopens the C
// library's own stream, so that what follows is as without the library.
//
// Standard error becomes a stream of the library's too, unbuffered as
// the C library's, that writes the program's bytes to descriptor 2 as they
// are, after what the console holds for the terminal, so that text to
// stderr (fprintf, perror, std::cerr, std::clog, their wide forms) comes
// out in program order with the console's drawing; fileno(stderr) stays 2.
//
// Not covered: a raw write(1, ...), write(2, ...) or read(0, ...),
// std::cout, std::cerr and std::cin after
// std::ios_base::sync_with_stdio(false), wide input.
#pragma once

#include <stdio.h>
#include <wchar.h>

#include <cstddef>

// The symbol the `subprog` link options name (-u subprog_standard_streams,
// in the CMake target and the pkg-config flags): it makes the linker take
// this unit from the archive for every program of that link choice,
// whichever routines the program names.
extern "C" void subprog_standard_streams() noexcept;

namespace subprog::platform {

// The library's stdout and stdin streams while they are stdout's and
// stdin's: null before the start-up, for a stdin that was no terminal then,
// and once the program closed or reopened them.
FILE* library_stdout() noexcept;
FILE* library_stdin() noexcept;

// Whether `stream` is the library's stdout or stderr, while it is.
bool is_library_output(const FILE* stream) noexcept;

// Before the program's freopen of the library's stdout or stderr (stdin):
// its held text written out, the console told
// (console_standard_stream_closing), and stdout or stderr (stdin) made the
// C library's own stream again, which is returned for the freopen to
// reopen. Any other stream is returned as it is.
FILE* step_aside_output(FILE* stream) noexcept;
FILE* step_aside_stdin() noexcept;

// The orientation of the library's stdout or stderr, as fwide(stream,
// mode) answers and sets it: bytes once byte output came first, wide once
// wide output (or fwide) did. The caller holds the stream's lock.
int library_output_orientation(FILE* stream, int mode) noexcept;

// What wide output does on a byte-oriented stream, as glibc's calls do:
// fputwc, fputws and the wprintf family refuse it; putwc and putwchar (and
// std::wcout, which writes through putwc) write each character's low byte.
enum class on_byte_stream { refuse, low_bytes };

// Wide output on the library's stdout or stderr: `n` characters converted
// as wcrtomb converts them in the current locale and written through the
// stream, in order with its byte output. The caller holds the stream's
// lock. Returns `n`, or -1 when nothing more could be written: a
// byte-oriented stream that refuses (errno as it was), a character the
// locale cannot write (EILSEQ, what came before it written), or a failed
// write.
long write_wide_output(FILE* stream, const wchar_t* text, std::size_t n,
                       on_byte_stream bytes) noexcept;

}  // namespace subprog::platform
