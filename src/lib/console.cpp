// SPDX-License-Identifier: MIT
// The public console operations, each under the console's lock.
#include "terminal/console.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

#include <subprog/console.hpp>

#include "terminal/console_state.hpp"
#include "terminal/key_wait.hpp"

namespace subprog {

using platform::console_call;
using platform::screen_model;

namespace {

// For the routines that depend on the cursor: the session, the window size
// afresh, and the cursor where the terminal has it now.
void locate_cursor(const console_call& call) {
  (void)call.session();
  platform::refresh_console(call.state());
  platform::refresh_cursor(call.state());
}

}  // namespace

void textcolor(int color) {
  const console_call call;
  call.session().model.textcolor(color);
}

void gotoxy(int x, int y) {
  const console_call call;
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

// The printf-style interface is the routine's own.
int cprintf(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  std::string text;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    // The same format and values: the same length as measured above.
    (void)std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  if (length < 0) return length;
  const console_call call;
  locate_cursor(call);
  (void)platform::draw(call, [&](screen_model&, std::string& out) {
    platform::write_program_text(call.session(), text, out);
  });
  return length;
}

void clrscr() {
  const console_call call;
  (void)platform::draw(call, [](screen_model& model, std::string& out) { model.clrscr(out); });
}

int getch() { return platform::read_key(); }

bool choose_code_page(int code_page, int program_text) {
  if ((code_page != 866 && code_page != 437) ||
      (program_text != text_in_code_page && program_text != text_in_utf8)) {
    return false;
  }
  platform::console_choose_text(
      code_page == 437 ? platform::code_page::cp437 : platform::code_page::cp866,
      program_text == text_in_utf8);
  return true;
}

}  // namespace subprog
