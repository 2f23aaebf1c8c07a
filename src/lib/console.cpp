// SPDX-License-Identifier: MIT
// The public console operations, each under the console's lock.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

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
  platform::take_stale_cursor(call.state());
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
  (void)platform::draw(call,
                       [&](screen_model& model, std::string& out) { model.gotoxy(x, y, out); });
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

// The printf-style interface is the routine's own. A short text is
// formatted on the stack, so that a cprintf from a signal handler
// allocates nothing.
int cprintf(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  char small[256];
  std::string large;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string_view text(small, length > 0 ? static_cast<std::size_t>(length) : 0);
  if (length >= static_cast<int>(sizeof small)) {
    large.resize(static_cast<std::size_t>(length) + 1);
    // The same format and values: the same length as measured above.
    (void)std::vsnprintf(large.data(), large.size(), format, again);
    text = std::string_view(large.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  if (length < 0) return length;
  const console_call call;
  // Re-entered by a signal handler, the cursor is not asked (draw_text).
  if (!call.nested()) locate_cursor(call);
  (void)platform::draw_text(call, text, false);
  return length;
}

void clrscr() {
  const console_call call;
  (void)platform::draw(call, [](screen_model& model, std::string& out) { model.clrscr(out); });
}

int getch() { return platform::read_key(); }

}  // namespace subprog
