// The console shell: finds the terminal, keeps the screen model and the key
// decoder, and moves bytes between them and the descriptors.
//
// Escape sequences written here (the screen model writes the rest, see
// screen.cpp):
//   ESC [ 6 n        DSR   ask for the cursor position; the terminal answers
//                          ESC [ row ; col R on its input
//   ESC [ 0 m        SGR   colours back to the terminal's defaults (at exit)
//   ESC [ ? 25 h     DECTCEM  cursor visible (at exit)
// None of them, and none of the model's, go to a terminal in plain mode:
// one that cannot place its cursor, or one whose foreground belongs to
// another process group (this program runs as a background job there, and
// must neither change its modes nor paint over what the foreground job
// shows).
#include "terminal/console.hpp"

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
#include <optional>
#include <string>

#include "subprog/console.hpp"
#include "sys/process.hpp"
#include "sys/signals.hpp"
#include "sys/sysio.hpp"
#include "terminal/cp866.hpp"
#include "terminal/key_decoder.hpp"
#include "terminal/screen.hpp"
#include "terminal/terminfo.hpp"
#include "terminal/tty.hpp"

namespace subprog::platform {
namespace {

constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h";
constexpr char kCursorQuery[] = "\x1b[6n";
// How long to wait for the answer to the cursor query: a local terminal
// answers in under a millisecond (bench/README.md), a slow ssh link may take
// far longer. A terminal that never answers costs this much once.
constexpr int kCursorQueryTimeoutMs = 250;
// getch's answer once redirected input has run out: Ctrl-Z, the DOS end of
// a text file.
constexpr int kEndOfInputKey = 26;

// ---- What is found once: the descriptors --------------------------------------

struct console_descriptors {
  bool found = false;
  terminal_fd screen;
  bool have_rdev = false;
  dev_t rdev = 0;
  int key_fd = 0;
  bool key_is_terminal = false;
  bool key_is_screen = false;  // the keys come from the screen's terminal
  // The terminal can place its cursor; otherwise (TERM=dumb and the like)
  // it gets plain text. Unknown types are taken as ECMA-48 terminals.
  bool addressable = true;
};

console_descriptors& descriptors_state() {
  static console_descriptors state;
  return state;
}

bool same_device(int fd, dev_t rdev) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev;
}

// Whether `fd` is the terminal the console draws on.
bool is_screen(const console_descriptors& d, int fd) {
  if (d.screen.fd < 0) return false;
  if (d.screen.owned) return is_controlling_terminal(fd);  // opened as /dev/tty
  return d.have_rdev && same_device(fd, d.rdev);
}

void note_descriptors(console_descriptors& d) {
  struct stat st {};
  d.have_rdev = d.screen.fd >= 0 && fstat(d.screen.fd, &st) == 0 && S_ISCHR(st.st_mode);
  d.rdev = d.have_rdev ? st.st_rdev : 0;
  d.key_is_terminal = isatty(d.key_fd) == 1;
  d.key_is_screen = d.key_is_terminal && is_screen(d, d.key_fd);
  d.addressable = d.screen.fd < 0 || terminal_cursor_addressing() != cursor_placement::no;
  d.found = true;
}

console_descriptors& descriptors() {
  console_descriptors& d = descriptors_state();
  if (!d.found) {
    d.screen = open_terminal();
    d.key_fd = 0;
    note_descriptors(d);
  }
  return d;
}

// ---- What a run holds: the session ---------------------------------------------

struct console_session {
  bool active = false;
  screen_model model;
  key_decoder decoder;
  bool input_ended = false;
  bool restore_pushed = false;  // the exit's colour reset is on the undo stack
  // While the session has a terminal: the fatal signals put it back before
  // the program ends, and a stop gives it back to the shell.
  std::optional<signal_hold> fatal;
  std::optional<signal_hold> stops;
  int emergency_slot = -1;
};

console_session& session_state() {
  static console_session state;
  return state;
}

// The encoding the terminal expects, from the locale the user set (the
// program's own locale is left as it was).
encoding terminal_encoding() {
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

// Before each operation: the window size afresh, plain mode or not, and
// the terminal's cursor and colours taken as unknown, since other writers
// (standard error, a shell job) may have moved them since.
void refresh(const console_descriptors& d, console_session& s) {
  s.model.forget_terminal();
  int cols = 0;
  int rows = 0;
  if (!window_size(d.screen.fd, cols, rows)) {
    cols = screen_model::kDefaultCols;
    rows = screen_model::kDefaultRows;
  }
  s.model.resize(cols, rows);
  s.model.set_plain(d.screen.fd >= 0 && (!d.addressable || !in_foreground(d.screen.fd)));
  if (!s.model.plain() && d.screen.fd >= 0 && !s.restore_pushed) {
    s.restore_pushed =
        terminal_undo().push_bytes(d.screen.fd, kRestoreBytes, sizeof kRestoreBytes - 1);
  }
}

bool emit(const console_descriptors& d, const std::string& bytes) {
  if (d.screen.fd < 0 || bytes.empty()) return true;
  return sys_write_full(d.screen.fd, bytes.data(), bytes.size());
}

void emergency_restore(void* /*context*/) noexcept { terminal_undo().drain(); }

void end_session(console_session& s) {
  terminal_undo().drain();
  remove_emergency(s.emergency_slot);
  s.emergency_slot = -1;
  s.model.forget_terminal();
  s.stops.reset();
  s.fatal.reset();
  s.restore_pushed = false;
}

void restore_at_exit() {
  // The standard output stream's last text lands before the colours reset.
  std::cout.flush();
  end_session(session_state());
}

// Step 1: the terminal's keys raw, so the answer is neither echoed nor held
// for a line; Step 2: ask; Step 3: read until the answer or the time-out,
// keys typed meanwhile staying in the decoder; Step 4: the old mode back.
void ask_cursor(const console_descriptors& d, console_session& s) {
  if (!enter_key_mode(d.screen.fd)) return;
  s.decoder.expect_cursor_report();
  if (sys_write_full(d.screen.fd, kCursorQuery, sizeof kCursorQuery - 1)) {
    const long until = monotonic_ms() + kCursorQueryTimeoutMs;
    int col = 0;
    int row = 0;
    for (;;) {
      const long now = monotonic_ms();
      if (now >= until) break;
      const int events = wait_input(d.screen.fd, static_cast<int>(until - now));
      if (events <= 0 || (events & POLLIN) == 0) break;
      char buf[64];
      const ssize_t n = sys_read(d.screen.fd, buf, sizeof buf);
      if (n <= 0) break;
      s.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
      if (s.decoder.take_cursor_report(col, row)) {
        s.model.place_cursor(col, row);
        break;
      }
    }
  }
  // The modes found on entry, also after a stop: the next wait takes key
  // mode afresh from what the terminal has then.
  leave_key_mode();
  if (!d.key_is_screen) {
    while (s.decoder.has_key()) s.decoder.next_key();  // not the keyboard's
  }
}

// Step 1: the signal handlers, before anything on the terminal changes;
// Step 2: the model and decoder in the terminal's encoding; Step 3: where
// the cursor stands, asked of a terminal that may be taken over.
void begin_session(const console_descriptors& d, console_session& s) {
  s.active = true;
  if (d.screen.fd >= 0) {
    s.fatal.emplace(fatal_signals());
    s.stops.emplace(kStopSignals, on_stop);
    s.emergency_slot = add_emergency(emergency_restore, nullptr);
    static const bool registered = std::atexit(restore_at_exit) == 0;
    (void)registered;
  }
  const encoding enc = terminal_encoding();
  s.model = screen_model(screen_model::kDefaultCols, screen_model::kDefaultRows, enc);
  s.decoder = key_decoder(enc);
  refresh(d, s);
  if (d.screen.fd >= 0 && !s.model.plain()) ask_cursor(d, s);
}

console_session& session() {
  const console_descriptors& d = descriptors();
  console_session& s = session_state();
  if (!s.active) begin_session(d, s);
  return s;
}

// One drawing operation: the window size afresh, the model's change, and the
// bytes that show it in one write.
template <class Change>
bool draw(Change change) {
  console_session& s = session();
  const console_descriptors& d = descriptors();
  refresh(d, s);
  std::string out;
  change(s.model, out);
  return emit(d, out);
}

// The program cannot go on once its terminal has hung up: restore what can
// be restored and end as the hangup signal would have ended it.
[[noreturn]] void hang_up() {
  run_emergency();
  die_by_signal(SIGHUP);
}

int read_redirected_key(const console_descriptors& d, console_session& s) {
  if (s.input_ended) return kEndOfInputKey;
  // No handlers of its own: with a terminal the session holds them, and
  // without one there is nothing to put back.
  char byte = 0;
  if (sys_read(d.key_fd, &byte, 1) != 1) {
    s.input_ended = true;  // the end, or a read error: no more keys either way
    return kEndOfInputKey;
  }
  return static_cast<unsigned char>(byte);
}

// Waits, with the terminal in key mode, until the decoder has a key (0) or
// the process was stopped and continued meanwhile (kContinued).
int wait_for_key(const console_descriptors& d, console_session& s) {
  while (!s.decoder.has_key()) {
    const long deadline = s.decoder.deadline();
    int timeout = -1;
    if (deadline >= 0) {
      const long left = deadline - monotonic_ms();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    const int events = wait_input(d.key_fd, timeout);
    if (events == kContinued) return kContinued;
    if (events < 0) hang_up();
    if (events == 0) {
      s.decoder.advance(monotonic_ms());
      continue;
    }
    if ((events & POLLIN) == 0) hang_up();  // POLLHUP or POLLERR alone
    char buf[64];
    const ssize_t n = sys_read(d.key_fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;  // poll again
    if (n <= 0) hang_up();  // 0 or EIO after a hangup; any other error alike
    s.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
  }
  return 0;
}

// A key from the terminal. A background job reads its keys as from any
// other input; in the foreground the terminal is in key mode for the wait.
// After a stop (the suspend key) the screen is drawn again and the wait
// goes on.
int read_terminal_key(const console_descriptors& d, console_session& s) {
  // The handlers go in before the mode changes, so that a signal at any
  // moment of the wait finds the terminal's restorer in place.
  const signal_hold fatal(fatal_signals());
  const signal_hold stops(kStopSignals, on_stop);
  for (;;) {
    if (!in_foreground(d.key_fd) || !enter_key_mode(d.key_fd)) return read_redirected_key(d, s);
    const int waited = wait_for_key(d, s);
    leave_key_mode();
    if (waited != kContinued) return s.decoder.next_key();
    draw([](screen_model& model, std::string& out) { model.repaint(out); });
  }
}

}  // namespace

bool console_is_terminal(int fd) { return is_screen(descriptors(), fd); }

bool console_write_stdout(const char* data, std::size_t size) {
  return draw([&](screen_model& model, std::string& out) {
    model.write_teletype(std::string_view(data, size), out);
  });
}

void console_use_descriptors(int screen_fd, int key_fd) {
  console_release();
  console_descriptors& d = descriptors_state();
  d.screen = terminal_fd{screen_fd, false};
  d.key_fd = key_fd;
  note_descriptors(d);
}

void console_release() {
  console_descriptors& d = descriptors_state();
  console_session& s = session_state();
  end_session(s);
  if (d.screen.owned) {
    // A close error on a terminal loses no data: everything was written.
    (void)close(d.screen.fd);
  }
  d = console_descriptors{};
  s.active = false;
  s.input_ended = false;
  s.decoder = key_decoder();
}

}  // namespace subprog::platform

// ---- The public console operations -------------------------------------------

namespace subprog {

using platform::session;

void textcolor(int color) { session().model.textcolor(color); }

void gotoxy(int x, int y) {
  platform::draw([&](platform::screen_model& model, std::string& out) { model.gotoxy(x, y, out); });
}

int wherex() {
  auto& s = session();
  platform::refresh(platform::descriptors(), s);
  return s.model.x();
}

int wherey() {
  auto& s = session();
  platform::refresh(platform::descriptors(), s);
  return s.model.y();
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
      [&](platform::screen_model& model, std::string& out) { model.write_console(text, out); });
  return length;
}

void clrscr() {
  platform::draw([](platform::screen_model& model, std::string& out) { model.clrscr(out); });
}

int getch() {
  auto& s = session();
  const auto& d = platform::descriptors();
  if (s.decoder.has_key()) return s.decoder.next_key();
  if (!d.key_is_terminal) return platform::read_redirected_key(d, s);
  return platform::read_terminal_key(d, s);
}

}  // namespace subprog
