// SPDX-License-Identifier: MIT
// The console session: finds the terminal, keeps the screen model and the
// key decoder, takes and gives back the terminal, and takes standard
// output's text onto the screen.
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
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>

#include "sys/process.hpp"
#include "sys/signal_channel.hpp"
#include "sys/sysio.hpp"
#include "terminal/console.hpp"
#include "terminal/console_state.hpp"
#include "terminal/console_testing.hpp"
#include "terminal/terminal_encoding.hpp"
#include "terminal/tty.hpp"

namespace subprog::platform {
namespace {

constexpr char kRestoreBytes[] = "\x1b[0m\x1b[?25h";
constexpr char kCursorQuery[] = "\x1b[6n";
// How long to wait for the answer to the cursor query: a local terminal
// answers in under a millisecond (bench/README.md), a slow ssh link may take
// far longer. A terminal that never answers costs this much once.
constexpr int kCursorQueryTimeoutMs = 250;

std::atomic<bool> streams_attached{false};

// ---- The exit and the emergency ------------------------------------------------

// A fatal signal or a floating-point error: the terminal as found, by the
// process that took it only (a forked child's end leaves it alone).
void emergency_restore(void* context) noexcept {
  const auto* c = static_cast<const console_state*>(context);
  if (c->s.owner == ::getpid()) terminal_undo().drain();
}

void end_session(console_state& c, bool own_process) {
  console_session& s = c.s;
  const bool fresh_line = own_process && s.active && !c.shut_down && s.model.mid_line();
  if (own_process) {
    terminal_undo().drain();
  } else {
    while (terminal_undo().size() > 0) terminal_undo().forget_newest();
  }
  // The shell's prompt on a line of its own, the screen's text as it is: a
  // CR LF once the terminal has its own colours back, so that a row
  // scrolled in at the bottom is blank in them.
  if (fresh_line) (void)emit(c.d, "\r\n");
  remove_emergency(s.emergency_slot);
  s.emergency_slot = -1;
  s.model.forget_terminal();
  s.stops.reset();
  s.fatal.reset();
  s.restore_pushed = false;
  s.key_mode_users = 0;
}

void restore_at_exit() {
  // The standard output's last text lands before the colours reset.
  std::cout.flush();
  FILE* out = stdout;
  flockfile(out);
  (void)fflush_unlocked(out);
  console_state& c = the_console();
  {
    const std::lock_guard lock(c.mutex);
    end_session(c, c.s.owner == ::getpid() || !c.s.active);
    c.shut_down = true;
  }
  funlockfile(out);
}

// ---- The cursor ----------------------------------------------------------------

// Step 1: the terminal's keys raw, so the answer is neither echoed nor held
// for a line; Step 2: ask; Step 3: read until the answer or the time-out,
// keys typed meanwhile staying in the decoder; Step 4: the old mode back.
void ask_cursor(console_state& c) {
  const console_descriptors& d = c.d;
  console_session& s = c.s;
  if (s.query_unanswered) return;
  // Outside a session nothing else holds the terminal's restorers: they are
  // held for the question alone.
  std::optional<signal_hold> fatal;
  std::optional<signal_hold> stops;
  int slot = -1;
  if (!s.active) {
    fatal.emplace(fatal_signals());
    stops.emplace(kStopSignals, on_stop);
    s.owner = ::getpid();
    slot = add_emergency(emergency_restore, &c);
  }
  if (!take_key_mode(c, d.screen.fd)) {
    remove_emergency(slot);
    return;
  }
  s.decoder.expect_cursor_report();
  bool answered = false;
  if (sys_write_full(d.screen.fd, kCursorQuery, sizeof kCursorQuery - 1)) {
    const long until = monotonic_ms() + kCursorQueryTimeoutMs;
    int col = 0;
    int row = 0;
    for (;;) {
      const long now = monotonic_ms();
      if (now >= until) break;
      const int events = wait_input(d.screen.fd, static_cast<int>(until - now));
      if (events == kContinued) {
        retake_key_mode(c);
        continue;
      }
      if (events <= 0 || (events & POLLIN) == 0) break;
      char buf[64];
      const ssize_t n = sys_read(d.screen.fd, buf, sizeof buf);
      if (n <= 0) break;
      s.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
      if (s.decoder.take_cursor_report(col, row)) {
        s.model.place_cursor(col, row);
        answered = true;
        break;
      }
    }
  }
  s.query_unanswered = !answered;
  drop_key_mode(c);
  remove_emergency(slot);
  if (!d.key_is_screen) {
    while (s.decoder.has_key()) s.decoder.next_key();  // not the keyboard's
  }
}

// The model and decoder in the terminal's encoding, and where the cursor
// stands, asked of a terminal that may be taken over: once, at the first
// console routine or the first text standard output sends to the terminal.
void start_tracking(console_state& c) {
  console_session& s = c.s;
  if (s.tracking) return;
  // With no terminal at all the encoding shows nowhere (no output is drawn,
  // no terminal's keys decoded): the user's locale is not loaded for it.
  const bool terminal = c.d.screen.fd >= 0 || c.d.key_is_terminal;
  const encoding enc = terminal ? terminal_encoding() : encoding::utf8;
  s.model = screen_model(screen_model::kDefaultCols, screen_model::kDefaultRows, enc);
  s.decoder = key_decoder(enc);
  s.tracking = true;
  refresh_console(c);
  if (c.d.screen.fd >= 0 && !s.model.plain()) ask_cursor(c);
}

// The session's own key mode, with the `subprog` link choice and the keys
// on a terminal in the foreground: taken at the session's start, and again
// whenever the terminal has lost it (a stop, a child program). A background
// job takes it once it is brought to the foreground.
void keep_session_keys(console_state& c) {
  const console_descriptors& d = c.d;
  console_session& s = c.s;
  if (!streams_attached.load() || !d.key_is_terminal || s.owner != ::getpid()) return;
  if (!in_foreground(d.key_fd)) return;
  if (!s.session_keys) {
    s.session_keys = take_key_mode(c, d.key_fd);
  } else if (!in_key_mode(d.key_fd)) {
    // Something else had the terminal meanwhile (a child program started
    // by fork and exec gives it its own modes): where the cursor went is
    // asked again.
    reenter_key_mode();
    s.cursor_stale = true;
  }
}

// Step 1: the signal handlers, before anything on the terminal changes;
// Step 2: the session's key mode; Step 3: the model and the cursor
// (start_tracking).
void begin_session(console_state& c) {
  const console_descriptors& d = c.d;
  console_session& s = c.s;
  s.active = true;
  s.owner = ::getpid();
  if (d.screen.fd >= 0) {
    s.fatal.emplace(fatal_signals());
    s.stops.emplace(kStopSignals, on_stop);
    s.emergency_slot = add_emergency(emergency_restore, &c);
    static const bool registered = std::atexit(restore_at_exit) == 0;
    (void)registered;
  }
  keep_session_keys(c);
  start_tracking(c);
}

}  // namespace

// ---- State -------------------------------------------------------------------------

console_state& the_console() {
  static console_state state;
  return state;
}

console_descriptors& console_descriptors_of(console_state& c) {
  if (!c.d.found) find_console_descriptors(c.d);
  return c.d;
}

console_session& console_session_of(console_state& c) {
  (void)console_descriptors_of(c);
  console_session& s = c.s;
  if (!s.active) {
    begin_session(c);
    return s;
  }
  keep_session_keys(c);
  // With the stream path the model is the whole screen: after a stop
  // outside a key wait it is drawn again at the next routine (a key wait
  // does so itself).
  if (streams_attached.load() && s.session_keys && (take_signal_events() & kContinuedEvent) != 0) {
    refresh_console(c);
    std::string out;
    s.model.repaint(out);
    (void)emit(c.d, out);
  }
  if (s.cursor_stale) {
    s.cursor_stale = false;
    s.query_unanswered = false;
    refresh_console(c);
    if (c.d.screen.fd >= 0 && !s.model.plain()) ask_cursor(c);
  }
  return s;
}

void refresh_console(console_state& c) {
  const console_descriptors& d = c.d;
  console_session& s = c.s;
  s.model.forget_terminal();
  int cols = 0;
  int rows = 0;
  if (!window_size(d.screen.fd, cols, rows)) {
    cols = screen_model::kDefaultCols;
    rows = screen_model::kDefaultRows;
  }
  s.model.resize(cols, rows);
  // Plain text: see the top of this file.
  s.model.set_plain(d.screen.fd >= 0 && (!d.addressable || !in_foreground(d.screen.fd)));
  if (!s.model.plain() && d.screen.fd >= 0 && !s.restore_pushed) {
    s.restore_pushed =
        terminal_undo().push_bytes(d.screen.fd, kRestoreBytes, sizeof kRestoreBytes - 1);
  }
}

void refresh_cursor(console_state& c) {
  if (streams_attached.load() || c.d.screen.fd < 0 || c.s.model.plain()) return;
  ask_cursor(c);
}

bool emit(const console_descriptors& d, const std::string& bytes) {
  if (d.screen.fd < 0 || bytes.empty()) return true;
  return sys_write_full(d.screen.fd, bytes.data(), bytes.size());
}

bool take_key_mode(console_state& c, int fd) {
  if (c.s.key_mode_users > 0) {
    ++c.s.key_mode_users;
    return true;
  }
  if (!enter_key_mode(fd)) return false;
  c.s.key_mode_users = 1;
  return true;
}

void drop_key_mode(console_state& c) {
  if (c.s.key_mode_users == 0) return;
  if (--c.s.key_mode_users == 0) leave_key_mode();
}

void retake_key_mode(console_state& c) {
  if (c.s.key_mode_users > 0) reenter_key_mode();
}

void release_console(console_state& c) {
  end_session(c, true);
  if (c.d.screen.owned) {
    // A close error on a terminal loses no data: everything was written.
    (void)close(c.d.screen.fd);
  }
  c.d = console_descriptors{};
  c.s.active = false;
  c.s.tracking = false;
  c.s.input_ended = false;
  c.s.query_unanswered = false;
  c.s.session_keys = false;
  c.s.cursor_stale = false;
  c.s.owed_scan = -1;
  c.s.line.clear();
  c.s.line_read = 0;
  c.s.decoder = key_decoder();
  c.shut_down = false;
}

// ---- The lock of a routine ---------------------------------------------------------

console_call::console_call() : state_(the_console()), out_(stdout) {
  const bool attached = streams_attached.load();
  if (!attached) std::cout.flush();
  flockfile(out_);
  // The host's text goes first. With the stream path, standard output is
  // unbuffered on the terminal, and text held for a redirected one stays
  // held, to be written when the buffer fills or the program ends.
  if (!attached) (void)fflush_unlocked(out_);
  lock_ = std::unique_lock(state_.mutex);
}

console_call::~console_call() {
  lock_.unlock();
  funlockfile(out_);
}

// ---- The links ---------------------------------------------------------------------

void console_attach_standard_streams() noexcept { streams_attached.store(true); }

bool console_is_terminal(int fd) {
  console_state& c = the_console();
  const std::lock_guard lock(c.mutex);
  return is_console_screen(console_descriptors_of(c), fd);
}

bool console_write_stdout(const char* data, std::size_t size) {
  console_state& c = the_console();
  const std::lock_guard lock(c.mutex);
  (void)console_descriptors_of(c);
  if (c.shut_down) {
    // Given back at the exit: the text as it is, the terminal left alone.
    return c.d.screen.fd < 0 || sys_write_full(c.d.screen.fd, data, size);
  }
  start_tracking(c);
  refresh_console(c);
  std::string out;
  c.s.model.write_teletype(std::string_view(data, size), out);
  return emit(c.d, out);
}

void console_give_terminal_to_child() noexcept {
  console_state& c = the_console();
  const std::lock_guard lock(c.mutex);
  if (!c.s.active) return;
  if (c.s.key_mode_users > 0 && c.d.key_is_terminal && in_foreground(c.d.key_fd)) {
    terminal_undo().undo_all_kept();
  }
  c.s.cursor_stale = true;
}

void console_give_terminal_before_exec() noexcept {
  const console_state& c = the_console();
  if (c.s.active && c.s.key_mode_users > 0) terminal_undo().undo_all_kept();
}

void console_use_descriptors(int screen_fd, int key_fd) {
  console_state& c = the_console();
  const std::lock_guard lock(c.mutex);
  release_console(c);
  c.d.screen = terminal_fd{screen_fd, false};
  c.d.key_fd = key_fd;
  note_console_descriptors(c.d);
}

void console_release() {
  console_state& c = the_console();
  const std::lock_guard lock(c.mutex);
  release_console(c);
}

}  // namespace subprog::platform
