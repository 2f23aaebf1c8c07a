// SPDX-License-Identifier: MIT
// The public console operations, each under the console's lock.
#include "terminal/console.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <subprog/console.hpp>

#include "lib/cprintf.hpp"
#include "terminal/console_state.hpp"
#include "terminal/key_wait.hpp"

namespace subprog {

using platform::console_call;
using platform::cursor_use;
using platform::screen_model;

namespace {

// For the routines that depend on the cursor: the session, the window size
// afresh, and the cursor where the terminal has it now.
void locate_cursor(const console_call& call) {
  (void)call.session();
  platform::take_stale_cursor(call.state());
  platform::refresh_console(call.state());
}

// For the routines that set a colour: the model, its colours the DOS ones
// from now on.
screen_model& dos_colour_model(const console_call& call) {
  screen_model& model = call.session().model;
  model.use_dos_colours();
  return model;
}

}  // namespace

// ---- Colours ------------------------------------------------------------

void textcolor(int color) {
  const console_call call(cursor_use::none);
  dos_colour_model(call).textcolor(color);
}

void set_text_attribute(int attribute) {
  const console_call call(cursor_use::none);
  dos_colour_model(call).set_attr(
      platform::text_attr{static_cast<std::uint8_t>(attribute & 0xFF), false, false});
}

int text_attribute() {
  const console_call call(cursor_use::none);
  return call.session().model.attr().byte;
}

void set_background(int colour) {
  const console_call call(cursor_use::none);
  dos_colour_model(call).set_background(colour);
}

void set_intensity(int intensity) {
  using level = screen_model::intensity;
  if (intensity != SUBPROG_DIM && intensity != SUBPROG_NORMAL && intensity != SUBPROG_BRIGHT) {
    return;
  }
  const console_call call(cursor_use::none);
  dos_colour_model(call).set_intensity(intensity == SUBPROG_DIM      ? level::dim
                                       : intensity == SUBPROG_BRIGHT ? level::bright
                                                                     : level::normal);
}

// ---- The cursor and the window ------------------------------------------

void gotoxy(int x, int y) {
  const console_call call(cursor_use::sets);
  (void)platform::draw(call, [&](screen_model& model, std::string&) { model.gotoxy(x, y); });
}

int wherex() {
  const console_call call;
  locate_cursor(call);
  return call.session().model.x();
}

int wherey() {
  const console_call call;
  locate_cursor(call);
  return call.session().model.y();
}

void set_window(int left, int top, int right, int bottom) {
  const console_call call(cursor_use::sets);
  (void)platform::draw(call, [&](screen_model& model, std::string&) {
    (void)model.set_window(platform::screen_rect{left, top, right, bottom});
  });
}

void window_rect(int* left, int* top, int* right, int* bottom) {
  const console_call call(cursor_use::none);
  (void)call.session();
  platform::refresh_console(call.state());
  const platform::screen_rect& area = call.session().model.window();
  if (left != nullptr) *left = area.left;
  if (top != nullptr) *top = area.top;
  if (right != nullptr) *right = area.right;
  if (bottom != nullptr) *bottom = area.bottom;
}

int screen_columns() {
  const console_call call(cursor_use::none);
  (void)call.session();
  platform::read_terminal_size(call.state());
  return call.session().model.cols();
}

int screen_rows() {
  const console_call call(cursor_use::none);
  (void)call.session();
  platform::read_terminal_size(call.state());
  return call.session().model.rows();
}

bool choose_screen_size(int columns, int rows) {
  const bool terminal = columns == 0 && rows == 0;
  if (!terminal && !(columns == 80 && (rows == 25 || rows == 43 || rows == 50))) return false;
  platform::console_choose_screen(columns, rows);
  return true;
}

void set_cursor_look(int look) {
  using shape = screen_model::cursor_look;
  if (look != SUBPROG_CURSOR_HIDDEN && look != SUBPROG_CURSOR_LINE &&
      look != SUBPROG_CURSOR_BLOCK) {
    return;
  }
  const shape want = look == SUBPROG_CURSOR_HIDDEN ? shape::hidden
                     : look == SUBPROG_CURSOR_LINE ? shape::line
                                                   : shape::block;
  const console_call call(cursor_use::none);
  // The session first: it finds the terminal the look's undoing is for.
  (void)call.session();
  platform::console_keep_cursor_look(call.state());
  (void)platform::draw(call,
                       [&](screen_model& model, std::string&) { model.set_cursor_look(want); });
}

// ---- Writing --------------------------------------------------------------

namespace {

// Program text at the cursor, as cprintf writes it; draw_text finds where
// the cursor is first (not when re-entered by a signal handler).
void write_text(std::string_view text) {
  const console_call call;
  (void)platform::draw_text(call, text, false);
}

}  // namespace

// A short text is formatted on the stack, so that a cprintf from a signal
// handler allocates nothing.
int lib::write_formatted(const char* format, std::va_list args) {
  char small[256];
  std::string large;
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  std::string_view text(small, length > 0 ? static_cast<std::size_t>(length) : 0);
  if (length >= static_cast<int>(sizeof small)) {
    large.resize(static_cast<std::size_t>(length) + 1);
    // The same format and values: the same length as measured above.
    (void)std::vsnprintf(large.data(), large.size(), format, again);
    text = std::string_view(large.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  if (length < 0) return length;
  write_text(text);
  return length;
}

// The printf-style interface is the routine's own.
int cprintf(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  std::va_list args;
  va_start(args, format);
  const int length = lib::write_formatted(format, args);
  va_end(args);
  return length;
}

int put_char(int c) {
  const char byte = static_cast<char>(c & 0xFF);
  write_text(std::string_view(&byte, 1));
  return c & 0xFF;
}

int put_text(const char* text) {
  const std::string_view view(text);
  write_text(view);
  return static_cast<int>(view.size());
}

void clrscr() {
  const console_call call;
  (void)platform::draw(call, [](screen_model& model, std::string& out) { model.clrscr(out); });
}

void clear_to_row_end() {
  const console_call call;
  (void)platform::draw(call, [](screen_model& model, std::string&) { model.clear_to_row_end(); });
}

void insert_row() {
  const console_call call;
  (void)platform::draw(call, [](screen_model& model, std::string&) { model.insert_row(); });
}

void delete_row() {
  const console_call call;
  (void)platform::draw(call, [](screen_model& model, std::string&) { model.delete_row(); });
}

bool save_cells(int left, int top, int right, int bottom, void* cells) {
  const platform::screen_rect area{left, top, right, bottom};
  if (cells == nullptr || left > right || top > bottom) return false;
  const console_call call(cursor_use::none);
  (void)call.session();
  platform::refresh_console(call.state());
  std::vector<platform::screen_cell> taken(static_cast<std::size_t>(area.width()) * area.height());
  if (!call.session().model.copy_cells(area, taken)) return false;
  auto* bytes = static_cast<unsigned char*>(cells);
  for (const platform::screen_cell& cell : taken) {
    *bytes++ = cell.code;
    *bytes++ = cell.attr.byte;
  }
  return true;
}

bool restore_cells(int left, int top, int right, int bottom, const void* cells) {
  const platform::screen_rect area{left, top, right, bottom};
  if (cells == nullptr || left > right || top > bottom) return false;
  const console_call call;
  bool put = false;
  (void)platform::draw(call, [&](screen_model& model, std::string&) {
    if (area.left < 1 || area.top < 1 || area.right > model.cols() || area.bottom > model.rows())
      return;
    std::vector<platform::screen_cell> given(static_cast<std::size_t>(area.width()) *
                                             area.height());
    const auto* bytes = static_cast<const unsigned char*>(cells);
    auto cell = given.begin();
    for (int y = area.top; y <= area.bottom; ++y) {
      for (int x = area.left; x <= area.right; ++x, ++cell, bytes += 2) {
        // A cell that holds these bytes already stays as it is: one the
        // program never wrote still shows what the terminal had there,
        // one in the terminal's own colours keeps them.
        const platform::screen_cell& now = model.cell(x, y);
        if (now.code == bytes[0] && now.attr.byte == bytes[1]) {
          *cell = now;
          continue;
        }
        *cell = platform::screen_cell{bytes[0],
                                      platform::attr_of_byte(bytes[1], model.dos_colours()), true};
      }
    }
    put = model.put_cells(area, given);
  });
  return put;
}

void beep() {
  const console_call call(cursor_use::none);
  (void)platform::draw(call, [](screen_model&, std::string& out) { screen_model::beep(out); });
}

int getch() { return platform::read_key(); }

bool key_waiting() { return platform::key_is_waiting(); }

void wait_ms(int milliseconds) { platform::wait_for_ms(milliseconds); }

// ---- Code pages ---------------------------------------------------------

void screen_was_changed() {
  const console_call call(cursor_use::none);
  if (call.nested()) return;
  platform::forget_shown_screen(call.state());
}

bool choose_code_page(int code_page, int program_text) {
  if ((code_page != 866 && code_page != 437) ||
      (program_text != SUBPROG_TEXT_CODE_PAGE && program_text != SUBPROG_TEXT_UTF8)) {
    return false;
  }
  platform::console_choose_text(
      code_page == 437 ? platform::code_page::cp437 : platform::code_page::cp866,
      program_text == SUBPROG_TEXT_UTF8);
  return true;
}

}  // namespace subprog
