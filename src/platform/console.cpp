// The console shell: finds the terminal, keeps the screen model and the key
// decoder, and moves bytes between them and the descriptors.
//
// Escape sequences written here (the screen model writes the rest, see
// screen.cpp):
//   ESC [ 6 n        DSR   ask for the cursor position; the terminal answers
//                          ESC [ row ; col R on its input
//   ESC [ 0 m        SGR   colours back to the terminal's defaults (at exit)
//   ESC [ ? 25 h     DECTCEM  cursor visible (at exit)
#include "platform/console.hpp"

#include <errno.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <string>

#include "platform/cp866.hpp"
#include "platform/key_decoder.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"
#include "platform/sysio.hpp"
#include "platform/tty.hpp"
#include "subprog/console.hpp"

namespace subprog::platform {
namespace {

constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h";
constexpr char kCursorQuery[] = "\x1b[6n";
// How long to wait for the answer to the cursor query. A local terminal
// answers in well under a millisecond (tmux 3.3a: 0.39-0.43 ms from query to
// answer read, three runs); 250 ms leaves room for a slow ssh link. A
// terminal that never answers costs this much once, at the first console
// operation.
constexpr int kCursorQueryTimeoutMs = 250;
// getch's answer once redirected input has run out: Ctrl-Z, the DOS end of
// a text file.
constexpr int kEndOfInputKey = 26;

struct Console;
Console& started();

struct Console {
  bool located = false;  // descriptors known
  bool started = false;  // model set up, cursor asked, restorers registered
  TerminalFd screen;
  bool have_rdev = false;
  dev_t rdev = 0;
  int key_fd = 0;
  bool key_is_terminal = false;
  bool key_is_screen = false;  // the keys come from the screen's terminal
  bool input_ended = false;
  Screen model;
  KeyDecoder decoder;
};

Console& console() {
  static Console state;
  return state;
}

bool same_device(int fd, dev_t rdev) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev;
}

// Whether `fd` is the terminal the console draws on.
bool is_screen(const Console& c, int fd) {
  if (c.screen.fd < 0) return false;
  if (c.screen.owned) return is_controlling_terminal(fd);  // opened as /dev/tty
  return c.have_rdev && same_device(fd, c.rdev);
}

void note_descriptors(Console& c) {
  struct stat st {};
  c.have_rdev = c.screen.fd >= 0 && fstat(c.screen.fd, &st) == 0 && S_ISCHR(st.st_mode);
  c.rdev = c.have_rdev ? st.st_rdev : 0;
  c.key_is_terminal = isatty(c.key_fd) == 1;
  c.key_is_screen = c.key_is_terminal && is_screen(c, c.key_fd);
  c.located = true;
}

void locate(Console& c) {
  if (c.located) return;
  c.screen = open_terminal();
  c.key_fd = 0;
  note_descriptors(c);
}

// The encoding the terminal expects, from the locale the user set (the
// program's own locale is left as it was).
Encoding terminal_encoding() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) return encoding_for_locale(nullptr, nullptr);
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  std::string codeset;
  const bool loaded = std::setlocale(LC_CTYPE, "") != nullptr;
  if (loaded) codeset = nl_langinfo(CODESET);
  // Back to the name it had a moment ago: this cannot fail.
  (void)std::setlocale(LC_CTYPE, saved.c_str());
  return encoding_for_locale(name, loaded ? codeset.c_str() : nullptr);
}

// Before each operation: the window size afresh, and the terminal's cursor
// and colours taken as unknown, since other writers (standard error, a
// shell job) may have moved them since.
void refresh_size(Console& c) {
  c.model.forget_terminal();
  int cols = 0;
  int rows = 0;
  if (!window_size(c.screen.fd, cols, rows)) {
    cols = Screen::kDefaultCols;
    rows = Screen::kDefaultRows;
  }
  if (cols != c.model.cols() || rows != c.model.rows()) c.model.resize(cols, rows);
}

bool emit(Console& c, const std::string& bytes) {
  if (c.screen.fd < 0 || bytes.empty()) return true;
  return sys_write_full(c.screen.fd, bytes.data(), bytes.size());
}

// One drawing operation: the window size afresh, the model's change, and the
// bytes that show it in one write.
template <class Change>
bool draw(Change change) {
  Console& c = started();
  refresh_size(c);
  std::string out;
  change(c.model, out);
  return emit(c, out);
}

void emergency_restore() noexcept { terminal_undo().drain(); }

void restore_at_exit() {
  // The standard output stream's last text lands before the colours reset.
  std::cout.flush();
  terminal_undo().drain();
  remove_emergency(emergency_restore);
  console().model.forget_terminal();
}

// Step 1: the terminal's keys raw, so the answer is neither echoed nor held
// for a line; Step 2: ask; Step 3: read until the answer or the time-out,
// keys typed meanwhile staying in the decoder; Step 4: the old mode back.
void ask_cursor(Console& c) {
  // A fatal signal during the short wait still leaves the modes as found.
  const WaitSignalScope signals;
  if (!enter_key_mode(c.screen.fd)) return;
  c.decoder.expect_cursor_report();
  if (sys_write_full(c.screen.fd, kCursorQuery, sizeof kCursorQuery - 1)) {
    const long until = monotonic_ms() + kCursorQueryTimeoutMs;
    int col = 0;
    int row = 0;
    for (;;) {
      const long now = monotonic_ms();
      if (now >= until) break;
      const int events = wait_input(c.screen.fd, static_cast<int>(until - now));
      if (events <= 0 || (events & POLLIN) == 0) break;
      char buf[64];
      const ssize_t n = sys_read(c.screen.fd, buf, sizeof buf);
      if (n <= 0) break;
      c.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
      if (c.decoder.take_cursor_report(col, row)) {
        c.model.place_cursor(col, row);
        break;
      }
    }
  }
  leave_key_mode();
  if (!c.key_is_screen) {
    while (c.decoder.has_key()) c.decoder.next_key();  // not the keyboard's
  }
}

Console& started() {
  Console& c = console();
  locate(c);
  if (c.started) return c;
  c.started = true;
  const Encoding enc = terminal_encoding();
  c.model = Screen(Screen::kDefaultCols, Screen::kDefaultRows, enc);
  c.decoder = KeyDecoder(enc);
  refresh_size(c);
  if (c.screen.fd >= 0) {
    terminal_undo().push_bytes(c.screen.fd, kRestoreBytes, sizeof kRestoreBytes - 1);
    add_emergency(emergency_restore);
    static const bool registered = std::atexit(restore_at_exit) == 0;
    (void)registered;
    ask_cursor(c);
  }
  return c;
}

// The program cannot go on once its terminal has hung up: restore what can
// be restored and end as the hangup signal would have ended it.
[[noreturn]] void hang_up() {
  run_emergency();
  die_by_signal(SIGHUP);
}

int read_redirected_key(Console& c) {
  if (c.input_ended) return kEndOfInputKey;
  char byte = 0;
  const WaitSignalScope signals;
  if (sys_read(c.key_fd, &byte, 1) != 1) {
    c.input_ended = true;  // the end, or a read error: no more keys either way
    return kEndOfInputKey;
  }
  return static_cast<unsigned char>(byte);
}

// Waits for the decoder to produce a key, with the terminal in key mode.
int read_terminal_key(Console& c) {
  // The handlers go in before the mode changes, so that a signal at any
  // moment of the wait finds the terminal's restorer in place.
  const WaitSignalScope signals;
  if (!enter_key_mode(c.key_fd)) return read_redirected_key(c);
  while (!c.decoder.has_key()) {
    const long deadline = c.decoder.deadline();
    int timeout = -1;
    if (deadline >= 0) {
      const long left = deadline - monotonic_ms();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    const int events = wait_input(c.key_fd, timeout);
    if (events < 0) hang_up();
    if (events == 0) {
      c.decoder.advance(monotonic_ms());
      continue;
    }
    if ((events & POLLIN) == 0) hang_up();  // POLLHUP or POLLERR alone
    char buf[64];
    const ssize_t n = sys_read(c.key_fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;  // poll again
    if (n <= 0) hang_up();  // 0 or EIO after a hangup; any other error alike
    c.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
  }
  leave_key_mode();
  return c.decoder.next_key();
}

}  // namespace

bool console_is_terminal(int fd) {
  Console& c = console();
  locate(c);
  return is_screen(c, fd);
}

bool console_write_stdout(const char* data, std::size_t size) {
  return draw([&](Screen& model, std::string& out) {
    model.write_teletype(std::string_view(data, size), out);
  });
}

void console_use_descriptors(int screen_fd, int key_fd) {
  console_release();
  Console& c = console();
  c.screen = TerminalFd{screen_fd, false};
  c.key_fd = key_fd;
  note_descriptors(c);
}

void console_release() {
  Console& c = console();
  terminal_undo().drain();
  remove_emergency(emergency_restore);
  if (c.screen.owned) {
    // A close error on a terminal loses no data: everything was written.
    (void)close(c.screen.fd);
  }
  c.screen = TerminalFd{};
  c.located = false;
  c.started = false;
  c.input_ended = false;
  c.decoder = KeyDecoder();
}

}  // namespace subprog::platform

// ---- The public console operations -------------------------------------------

namespace subprog {

using platform::started;

void textcolor(int color) { started().model.textcolor(color); }

void gotoxy(int x, int y) {
  platform::draw([&](platform::Screen& model, std::string& out) { model.gotoxy(x, y, out); });
}

int wherex() {
  auto& c = started();
  platform::refresh_size(c);
  return c.model.x();
}

int wherey() {
  auto& c = started();
  platform::refresh_size(c);
  return c.model.y();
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
  platform::draw(
      [&](platform::Screen& model, std::string& out) { model.write_console(text, out); });
  return length;
}

void clrscr() {
  platform::draw([](platform::Screen& model, std::string& out) { model.clrscr(out); });
}

int getch() {
  auto& c = started();
  if (c.decoder.has_key()) return c.decoder.next_key();
  if (!c.key_is_terminal) return platform::read_redirected_key(c);
  return platform::read_terminal_key(c);
}

}  // namespace subprog
