/* SPDX-License-Identifier: MIT */
/* The routine library for C programs (C89/gnu89, C99 and later), and for
   C++ programs that want the C names: every routine of the C++ headers
   that C can call, under its C++ name where C and POSIX leave that name
   free. Each one calls the C++ routine and behaves as it does
   (doc/routines.md, "The C interface"):

   - a C++ `bool` result is an int here, 1 or 0;
   - a routine the C++ headers overload has one C name for each form, named
     for the form: sign_int and sign_double, abs1_int, abs1_double and
     abs1_long, swap_int and swap_double (by pointer), chr_int and
     chr_double, chr1_int and chr1_double, txt (a zero-terminated text) and
     txt_n (a pointer and a length);
   - pause(int) is pause_prompt here: pause is the POSIX call pause(2);
   - the seed source of chmn, the C++ variable subprog::mn, is reached
     through subprog_get_mn and subprog_set_mn, so that the library defines
     no C global a program's own `mn` could meet at link time;
   - number_text writes into the caller's buffer, as snprintf does;
   - the DOS text files are handles (text_fopen, text_fgetc, text_fputc,
     text_fputs, text_fclose) on the C++ streams, and copy_text takes two
     of them.

   Link as the C++ library links: pkg-config subprog (or subprog-core), or
   the CMake targets subprog::subprog (or subprog::core); both bring the C++
   runtime and the maths library the archives need. No C++ exception
   leaves a routine here: one that would (memory running out) ends the
   program through std::terminate, except where a routine reports it
   (text_fopen). */
#ifndef SUBPROG_SUBPROG_H
#define SUBPROG_SUBPROG_H

#include <stddef.h>

#include <subprog/constants.h>

/* C++ sees these as C functions that throw nothing. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define SUBPROG_NOEXCEPT noexcept
#elif defined(__cplusplus)
#define SUBPROG_NOEXCEPT throw()
#else
#define SUBPROG_NOEXCEPT
#endif

/* cprintf's arguments checked as printf's are, where the compiler can. */
#if defined(__GNUC__)
#define SUBPROG_PRINTF_FORMAT(string_index, first_to_check) \
  __attribute__((__format__(__printf__, string_index, first_to_check)))
#else
#define SUBPROG_PRINTF_FORMAT(string_index, first_to_check)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- command.hpp: a command-line program's own settings ---------------- */

void open_closed_standard_descriptors(void) SUBPROG_NOEXCEPT;
void pass_own_write_signals(void) SUBPROG_NOEXCEPT;
void keys_from_terminal_only(void) SUBPROG_NOEXCEPT;
/* A null name or reason is taken as empty. */
void report_failure(const char* name, const char* reason) SUBPROG_NOEXCEPT;

/* ---- console.hpp: the text console and the keyboard ---------------------- */

void textcolor(int color) SUBPROG_NOEXCEPT;
void set_text_attribute(int attribute) SUBPROG_NOEXCEPT;
int text_attribute(void) SUBPROG_NOEXCEPT;
void set_background(int colour) SUBPROG_NOEXCEPT;
void set_intensity(int intensity) SUBPROG_NOEXCEPT;

void gotoxy(int x, int y) SUBPROG_NOEXCEPT;
int wherex(void) SUBPROG_NOEXCEPT;
int wherey(void) SUBPROG_NOEXCEPT;
void set_window(int left, int top, int right, int bottom) SUBPROG_NOEXCEPT;
void window_rect(int* left, int* top, int* right, int* bottom) SUBPROG_NOEXCEPT;
int screen_columns(void) SUBPROG_NOEXCEPT;
int screen_rows(void) SUBPROG_NOEXCEPT;
int choose_screen_size(int columns, int rows) SUBPROG_NOEXCEPT;
void set_cursor_look(int look) SUBPROG_NOEXCEPT;

int cprintf(const char* format, ...) SUBPROG_NOEXCEPT SUBPROG_PRINTF_FORMAT(1, 2);
int put_char(int c) SUBPROG_NOEXCEPT;
int put_text(const char* text) SUBPROG_NOEXCEPT;
void clrscr(void) SUBPROG_NOEXCEPT;
void clear_to_row_end(void) SUBPROG_NOEXCEPT;
void insert_row(void) SUBPROG_NOEXCEPT;
void delete_row(void) SUBPROG_NOEXCEPT;
int save_cells(int left, int top, int right, int bottom, void* cells) SUBPROG_NOEXCEPT;
int restore_cells(int left, int top, int right, int bottom, const void* cells) SUBPROG_NOEXCEPT;
void beep(void) SUBPROG_NOEXCEPT;
void screen_was_changed(void) SUBPROG_NOEXCEPT;

int getch(void) SUBPROG_NOEXCEPT;
int key_waiting(void) SUBPROG_NOEXCEPT;
void wait_ms(int milliseconds) SUBPROG_NOEXCEPT;

int choose_code_page(int code_page, int program_text) SUBPROG_NOEXCEPT;

/* ---- pause.hpp: key-wait prompts ------------------------------------------ */

/* The C++ pause(int): the prompt through the standard output stream. */
void pause_prompt(int p) SUBPROG_NOEXCEPT;
void pausec(int p) SUBPROG_NOEXCEPT;

/* ---- txt.hpp: a centred line ---------------------------------------------- */

/* The C++ txt(const char*, int). */
void txt(const char* text, int col) SUBPROG_NOEXCEPT;
/* The C++ txt(std::string_view, int): `length` bytes from `text`, a NUL
   among them shown as a blank. */
void txt_n(const char* text, size_t length, int col) SUBPROG_NOEXCEPT;

/* ---- random.hpp: the generators ------------------------------------------- */

double ch(void) SUBPROG_NOEXCEPT;
int chr_int(int max, int min) SUBPROG_NOEXCEPT;
double chr_double(double max, double min) SUBPROG_NOEXCEPT;
int chr1_int(int max, int min) SUBPROG_NOEXCEPT;
double chr1_double(double max, double min) SUBPROG_NOEXCEPT;
double chmn(void) SUBPROG_NOEXCEPT;
/* The C++ variable subprog::mn, read and assigned: the seed chmn copies at
   its first call. */
double subprog_get_mn(void) SUBPROG_NOEXCEPT;
void subprog_set_mn(double seed) SUBPROG_NOEXCEPT;

/* ---- grad.hpp: angles and the number text --------------------------------- */

void grad(double z, char mark) SUBPROG_NOEXCEPT;
/* The number text of `value` in `buffer`: at most size - 1 bytes of it and
   a terminating NUL (nothing for a size of 0, where `buffer` may be null).
   Returns the length of the whole text, as snprintf does: the text was cut
   when that is `size` or more. */
int number_text(double value, char* buffer, size_t size) SUBPROG_NOEXCEPT;

/* ---- numeric.hpp ------------------------------------------------------------ */

int sign_int(int a) SUBPROG_NOEXCEPT;
int sign_double(double a) SUBPROG_NOEXCEPT;
int abs1_int(int i) SUBPROG_NOEXCEPT;
double abs1_double(double a) SUBPROG_NOEXCEPT;
long abs1_long(long i) SUBPROG_NOEXCEPT;
void swap_int(int* x, int* y) SUBPROG_NOEXCEPT;
void swap_double(double* x, double* y) SUBPROG_NOEXCEPT;
double fact(int m) SUBPROG_NOEXCEPT;

/* ---- fstream.hpp: DOS text files ------------------------------------------ */

/* A DOS text file open for reading, writing or both, on the C++ streams:
   reading drops every CR byte and ends at the first Ctrl-Z, writing sends
   each LF as CR LF. */
typedef struct subprog_text_file subprog_text_file; /* NOLINT(modernize-use-using): C */

/* Opens `name` with a mode as fopen takes it: "r" (an ifstream), "w" or "a"
   (an ofstream, emptied, or appended to and never emptied), "r+", "w+" or
   "a+" (an fstream); a "t" may follow, as DOS writes text mode, and a "b"
   is refused (EINVAL): these files are text. Null, errno set, on failure. */
subprog_text_file* text_fopen(const char* name, const char* mode) SUBPROG_NOEXCEPT;
/* The next character, 0-255, or EOF at the end of the text or on a read
   error. */
int text_fgetc(subprog_text_file* file) SUBPROG_NOEXCEPT;
/* Writes the byte of `c`; returns it, or EOF on a write error. */
int text_fputc(int c, subprog_text_file* file) SUBPROG_NOEXCEPT;
/* Writes the zero-terminated `text`; 0, or EOF on a write error. */
int text_fputs(const char* text, subprog_text_file* file) SUBPROG_NOEXCEPT;
/* Writes what is held, closes the file and frees the handle: 0 when every
   read and write of the handle and the close succeeded, else EOF with errno
   telling the first failure's reason. A read or write error stays with the
   handle: its later calls fail too. */
int text_fclose(subprog_text_file* file) SUBPROG_NOEXCEPT;
/* The C++ copy_text: appends the text of `r` (opened "r") to `w` (opened
   "w" or "a") as one transaction, under the same locks. 0 when copied;
   -1 with errno set when not: EBADF for handles of other modes, the first
   failure's reason for a handle that failed before, and the reason of a
   failed copy, after which `w`'s file is as it was found. */
int copy_text(subprog_text_file* r, subprog_text_file* w) SUBPROG_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SUBPROG_SUBPROG_H */
