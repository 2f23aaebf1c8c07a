// SPDX-License-Identifier: MIT
// The C interface (<subprog/subprog.h>) of console.hpp: each function the
// C++ routine of its name, a bool result as 1 or 0.
#include <cstdarg>

#include <subprog/console.hpp>
#include <subprog/subprog.h>

#include "lib/cprintf.hpp"

extern "C" {

void textcolor(int color) noexcept { subprog::textcolor(color); }

void set_text_attribute(int attribute) noexcept { subprog::set_text_attribute(attribute); }

int text_attribute(void) noexcept { return subprog::text_attribute(); }

void set_background(int colour) noexcept { subprog::set_background(colour); }

void set_intensity(int intensity) noexcept { subprog::set_intensity(intensity); }

void gotoxy(int x, int y) noexcept { subprog::gotoxy(x, y); }

int wherex(void) noexcept { return subprog::wherex(); }

int wherey(void) noexcept { return subprog::wherey(); }

void set_window(int left, int top, int right, int bottom) noexcept {
  subprog::set_window(left, top, right, bottom);
}

void window_rect(int* left, int* top, int* right, int* bottom) noexcept {
  subprog::window_rect(left, top, right, bottom);
}

int screen_columns(void) noexcept { return subprog::screen_columns(); }

int screen_rows(void) noexcept { return subprog::screen_rows(); }

int choose_screen_size(int columns, int rows) noexcept {
  return subprog::choose_screen_size(columns, rows) ? 1 : 0;
}

void set_cursor_look(int look) noexcept { subprog::set_cursor_look(look); }

// The C++ cprintf's own formatting and writing (lib/cprintf.hpp).
int cprintf(const char* format, ...) noexcept {  // NOLINT(cert-dcl50-cpp)
  std::va_list args;
  va_start(args, format);
  const int length = subprog::lib::write_formatted(format, args);
  va_end(args);
  return length;
}

int put_char(int c) noexcept { return subprog::put_char(c); }

int put_text(const char* text) noexcept { return subprog::put_text(text); }

void clrscr(void) noexcept { subprog::clrscr(); }

void clear_to_row_end(void) noexcept { subprog::clear_to_row_end(); }

void insert_row(void) noexcept { subprog::insert_row(); }

void delete_row(void) noexcept { subprog::delete_row(); }

int save_cells(int left, int top, int right, int bottom, void* cells) noexcept {
  return subprog::save_cells(left, top, right, bottom, cells) ? 1 : 0;
}

int restore_cells(int left, int top, int right, int bottom, const void* cells) noexcept {
  return subprog::restore_cells(left, top, right, bottom, cells) ? 1 : 0;
}

void beep(void) noexcept { subprog::beep(); }

void screen_was_changed(void) noexcept { subprog::screen_was_changed(); }

int getch(void) noexcept { return subprog::getch(); }

int key_waiting(void) noexcept { return subprog::key_waiting() ? 1 : 0; }

void wait_ms(int milliseconds) noexcept { subprog::wait_ms(milliseconds); }

int choose_code_page(int code_page, int program_text) noexcept {
  return subprog::choose_code_page(code_page, program_text) ? 1 : 0;
}

}  // extern "C"
