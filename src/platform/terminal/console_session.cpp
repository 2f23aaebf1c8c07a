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

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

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
// DECSCUSR 0: the terminal's own cursor look (after the program chose one).
constexpr char kLookRestoreBytes[] = "\x1b[0 q";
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
  const auto* console = static_cast<const console_state*>(context);
  if (console->session.owner == ::getpid()) terminal_undo().drain();
}

void end_session(console_state& console, bool own_process) {
  console_session& session = console.session;
  const bool fresh_line =
      own_process && session.active && !console.shut_down && session.model.mid_line();
  if (own_process) {
    terminal_undo().drain();
  } else {
    while (terminal_undo().size() > 0) terminal_undo().forget_newest();
  }
  // The shell's prompt on a line of its own, the screen's text as it is: a
  // CR LF once the terminal has its own colours back, so that a row
  // scrolled in at the bottom is blank in them.
  if (fresh_line) (void)emit(console.descriptors, "\r\n");
  remove_emergency(session.emergency_slot);
  session.emergency_slot = -1;
  session.view.forget_cursor_and_colours();
  session.stops.reset();
  session.fatal.reset();
  session.restore_pushed = false;
  session.look_restore_pushed = false;
  session.key_mode_users = 0;
}

void restore_at_exit() {
  // The standard output's last text lands before the colours reset.
  std::cout.flush();
  FILE* out = stdout;
  flockfile(out);
  (void)fflush_unlocked(out);
  console_state& console = the_console();
  {
    const std::lock_guard lock(console.mutex);
    end_session(console, console.session.owner == ::getpid() || !console.session.active);
    console.shut_down = true;
  }
  funlockfile(out);
}

// ---- The cursor ----------------------------------------------------------------

// Asks the terminal where its cursor is, with its keys raw so that the
// answer is neither echoed nor held for a line, and reads until the answer
// or the time-out, keys typed meanwhile staying in the decoder.
void ask_cursor(console_state& console) {
  const console_descriptors& descriptors = console.descriptors;
  console_session& session = console.session;
  if (session.query_unanswered) return;
  // Outside a session nothing else holds the terminal's restorers: they are
  // held for the question alone.
  std::optional<signal_hold> fatal;
  std::optional<signal_hold> stops;
  int slot = -1;
  if (!session.active) {
    fatal.emplace(fatal_signals());
    stops.emplace(kStopSignals, on_stop);
    session.owner = ::getpid();
    slot = add_emergency(emergency_restore, &console);
  }
  if (!take_key_mode(console, descriptors.screen.fd)) {
    remove_emergency(slot);
    return;
  }
  session.decoder.expect_cursor_report();
  bool answered = false;
  if (sys_write_full(descriptors.screen.fd, kCursorQuery, sizeof kCursorQuery - 1)) {
    const long until = monotonic_ms() + kCursorQueryTimeoutMs;
    int col = 0;
    int row = 0;
    for (;;) {
      const long now = monotonic_ms();
      if (now >= until) break;
      const int events = wait_input(descriptors.screen.fd, static_cast<int>(until - now));
      if (events == kContinued) {
        retake_key_mode(console);
        continue;
      }
      if (events <= 0 || (events & POLLIN) == 0) break;
      char buf[64];
      const ssize_t n = sys_read(descriptors.screen.fd, buf, sizeof buf);
      if (n <= 0) break;
      session.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
      if (session.decoder.take_cursor_report(col, row)) {
        session.model.place_cursor(col, row);
        session.view.set_cursor(col, row);
        answered = true;
        break;
      }
    }
  }
  session.query_unanswered = !answered;
  drop_key_mode(console);
  remove_emergency(slot);
  if (!descriptors.key_is_screen) {
    while (session.decoder.has_key()) session.decoder.next_key();  // not the keyboard's
  }
}

// What SUBPROG_CODE_PAGE (866 or 437) and SUBPROG_TEXT (utf8 or
// code-page) say; anything else leaves the default, 866 and text in it.
text_choice text_choice_from_environment() {
  text_choice choice;
  if (const char* page = std::getenv("SUBPROG_CODE_PAGE")) {
    const std::string_view name = page;
    if (name == "437" || name == "cp437") choice.page = code_page::cp437;
  }
  if (const char* form = std::getenv("SUBPROG_TEXT")) {
    const std::string_view name = form;
    choice.utf8 = name == "utf8" || name == "utf-8" || name == "UTF-8";
  }
  return choice;
}

// What SUBPROG_SCREEN says: 80x25, 80x43 or 80x50 for a DOS screen of that
// size, anything else the terminal's own.
screen_choice screen_choice_from_environment() {
  screen_choice choice;
  if (const char* size = std::getenv("SUBPROG_SCREEN")) {
    const std::string_view name = size;
    for (const int rows : {25, 43, 50}) {
      if (name == "80x" + std::to_string(rows)) choice = screen_choice{80, rows, false};
    }
  }
  return choice;
}

// The model and decoder in the terminal's encoding, and where the cursor
// stands, asked of a terminal that may be taken over: once, at the first
// console routine or the first text standard output sends to the terminal.
void start_tracking(console_state& console) {
  console_session& session = console.session;
  if (session.tracking) return;
  // With no terminal at all the encoding shows nowhere (no output is drawn,
  // no terminal's keys decoded): the user's locale is not loaded for it.
  const bool terminal = console.descriptors.screen.fd >= 0 || console.descriptors.key_is_terminal;
  const encoding enc = terminal ? terminal_encoding() : encoding::utf8;
  if (!console.text.chosen) console.text = text_choice_from_environment();
  const code_page page = console.text.page;
  session.model = screen_model(screen_model::kDefaultCols, screen_model::kDefaultRows, enc, page);
  session.view = terminal_view();
  session.decoder = key_decoder(enc, page);
  session.console_text = program_text_decoder(console.text.utf8, page);
  session.stdout_text = program_text_decoder(console.text.utf8, page);
  session.tracking = true;
  refresh_console(console);
  if (console.descriptors.screen.fd >= 0 && !session.model.plain()) ask_cursor(console);
}

// The session's own key mode, with the `subprog` link choice and the keys
// on a terminal in the foreground: taken at the session's start, and again
// whenever the terminal has lost it (a stop, a child program). A background
// job takes it once it is brought to the foreground.
void keep_session_keys(console_state& console) {
  const console_descriptors& descriptors = console.descriptors;
  console_session& session = console.session;
  if (!streams_attached.load() || !descriptors.key_is_terminal || session.owner != ::getpid())
    return;
  if (!in_foreground(descriptors.key_fd)) return;
  if (!session.session_keys) {
    session.session_keys = take_key_mode(console, descriptors.key_fd);
  } else if (!in_key_mode(descriptors.key_fd)) {
    // Something else had the terminal meanwhile (a child program started
    // by fork and exec gives it its own modes): where the cursor went is
    // asked again.
    reenter_key_mode();
    session.cursor_stale = true;
  }
}

// The signal handlers go in before anything on the terminal changes, then
// the session takes its key mode, then the model and the cursor
// (start_tracking).
void begin_session(console_state& console) {
  const console_descriptors& descriptors = console.descriptors;
  console_session& session = console.session;
  session.active = true;
  session.owner = ::getpid();
  if (descriptors.screen.fd >= 0) {
    session.fatal.emplace(fatal_signals());
    session.stops.emplace(kStopSignals, on_stop);
    session.emergency_slot = add_emergency(emergency_restore, &console);
    static const bool registered = std::atexit(restore_at_exit) == 0;
    (void)registered;
  }
  keep_session_keys(console);
  start_tracking(console);
}

}  // namespace

// ---- State -------------------------------------------------------------------------

console_state& the_console() {
  static console_state state;
  return state;
}

console_descriptors& console_descriptors_of(console_state& console) {
  if (!console.descriptors.found) find_console_descriptors(console.descriptors);
  return console.descriptors;
}

console_session& console_session_of(console_state& console) {
  (void)console_descriptors_of(console);
  console_session& session = console.session;
  if (!session.active) {
    begin_session(console);
    return session;
  }
  keep_session_keys(console);
  // With the stream path the model is the whole screen: after a stop
  // outside a key wait it is drawn again at the next routine (a key wait
  // does so itself).
  if (streams_attached.load() && session.session_keys &&
      (take_signal_events() & kContinuedEvent) != 0) {
    refresh_console(console);
    session.model.take_whole_screen();
    session.view.forget();
    std::string out;
    render(session.model, session.view, out);
    (void)emit(console.descriptors, out);
  }
  if (session.cursor_stale) {
    session.cursor_stale = false;
    session.query_unanswered = false;
    refresh_console(console);
    if (console.descriptors.screen.fd >= 0 && !session.model.plain()) ask_cursor(console);
  }
  return session;
}

void refresh_console(console_state& console) {
  const console_descriptors& descriptors = console.descriptors;
  console_session& session = console.session;
  session.view.forget_cursor_and_colours();
  int cols = 0;
  int rows = 0;
  if (!window_size(descriptors.screen.fd, cols, rows)) {
    cols = screen_model::kDefaultCols;
    rows = screen_model::kDefaultRows;
  }
  // The view need not hold rows and columns past the model's largest
  // screen: one row more tells that the terminal is taller.
  session.view.set_terminal_size(std::min(cols, screen_model::kMaxCols),
                                 std::min(rows, screen_model::kMaxRows + 1));
  if (!console.screen.chosen) console.screen = screen_choice_from_environment();
  if (console.screen.cols > 0) {
    // A DOS screen of its own size, drawn at the terminal's top left.
    session.model.resize(console.screen.cols, console.screen.rows);
  } else {
    session.model.resize(cols, rows);
  }
  // Plain text: see the top of this file.
  session.model.set_plain(descriptors.screen.fd >= 0 &&
                          (!descriptors.addressable || !in_foreground(descriptors.screen.fd)));
  if (!session.model.plain() && descriptors.screen.fd >= 0 && !session.restore_pushed) {
    session.restore_pushed =
        terminal_undo().push_bytes(descriptors.screen.fd, kRestoreBytes, sizeof kRestoreBytes - 1);
  }
}

void refresh_cursor(console_state& console) {
  if (streams_attached.load() || console.descriptors.screen.fd < 0 || console.session.model.plain())
    return;
  ask_cursor(console);
}

void console_keep_cursor_look(console_state& console) {
  console_session& session = console.session;
  const int fd = console.descriptors.screen.fd;
  if (session.look_restore_pushed || fd < 0) return;
  session.look_restore_pushed =
      terminal_undo().push_bytes(fd, kLookRestoreBytes, sizeof kLookRestoreBytes - 1);
}

void write_program_text(console_session& session, std::string_view text, std::string& out) {
  if (!session.console_text.utf8()) {
    session.model.write_console(text, out);
    return;
  }
  std::vector<std::uint16_t> units;
  session.console_text.decode(text, units);
  session.model.write_console(units, out);
}

void console_choose_screen(int cols, int rows) {
  console_state& console = the_console();
  const std::lock_guard lock(console.mutex);
  console.screen = screen_choice{cols, rows, true};
  if (console.session.tracking) {
    refresh_console(console);
    screen_model& model = console.session.model;
    (void)model.set_window(screen_rect{1, 1, model.cols(), model.rows()});
  }
}

void console_choose_text(code_page page, bool utf8) {
  console_state& console = the_console();
  const std::lock_guard lock(console.mutex);
  console.text = text_choice{page, utf8, true};
  // A session begun already takes the choice for what it draws from now on.
  if (console.session.tracking) {
    console.session.console_text = program_text_decoder(utf8, page);
    console.session.stdout_text = program_text_decoder(utf8, page);
  }
}

bool emit(const console_descriptors& descriptors, const std::string& bytes) {
  if (descriptors.screen.fd < 0 || bytes.empty()) return true;
  return sys_write_full(descriptors.screen.fd, bytes.data(), bytes.size());
}

bool take_key_mode(console_state& console, int fd) {
  if (console.session.key_mode_users > 0) {
    ++console.session.key_mode_users;
    return true;
  }
  if (!enter_key_mode(fd)) return false;
  console.session.key_mode_users = 1;
  return true;
}

void drop_key_mode(console_state& console) {
  if (console.session.key_mode_users == 0) return;
  if (--console.session.key_mode_users == 0) leave_key_mode();
}

void retake_key_mode(console_state& console) {
  if (console.session.key_mode_users > 0) reenter_key_mode();
}

void release_console(console_state& console) {
  end_session(console, true);
  if (console.descriptors.screen.owned) {
    // A close error on a terminal loses no data: everything was written.
    (void)close(console.descriptors.screen.fd);
  }
  console.descriptors = console_descriptors{};
  console.session.active = false;
  console.session.tracking = false;
  console.session.input_ended = false;
  console.session.query_unanswered = false;
  console.session.session_keys = false;
  console.session.cursor_stale = false;
  console.session.owed_scan = -1;
  console.session.line.clear();
  console.session.line_read = 0;
  console.session.decoder = key_decoder();
  console.shut_down = false;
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
  console_state& console = the_console();
  const std::lock_guard lock(console.mutex);
  return is_console_screen(console_descriptors_of(console), fd);
}

bool console_write_stdout(const char* data, std::size_t size) {
  console_state& console = the_console();
  const std::lock_guard lock(console.mutex);
  (void)console_descriptors_of(console);
  if (console.shut_down) {
    // Given back at the exit: the text as it is, the terminal left alone.
    return console.descriptors.screen.fd < 0 ||
           sys_write_full(console.descriptors.screen.fd, data, size);
  }
  start_tracking(console);
  refresh_console(console);
  std::string out;
  console_session& session = console.session;
  if (session.stdout_text.utf8()) {
    std::vector<std::uint16_t> units;
    session.stdout_text.decode(std::string_view(data, size), units);
    session.model.write_teletype(units, out);
  } else {
    session.model.write_teletype(std::string_view(data, size), out);
  }
  render(console.session.model, console.session.view, out);
  return emit(console.descriptors, out);
}

void console_give_terminal_to_child() noexcept {
  console_state& console = the_console();
  const std::lock_guard lock(console.mutex);
  if (!console.session.active) return;
  if (console.session.key_mode_users > 0 && console.descriptors.key_is_terminal &&
      in_foreground(console.descriptors.key_fd)) {
    terminal_undo().undo_all_kept();
  }
  console.session.cursor_stale = true;
}

void console_give_terminal_before_exec() noexcept {
  const console_state& console = the_console();
  if (console.session.active && console.session.key_mode_users > 0) terminal_undo().undo_all_kept();
}

void console_use_descriptors(int screen_fd, int key_fd) {
  console_state& console = the_console();
  const std::lock_guard lock(console.mutex);
  release_console(console);
  console.descriptors.screen = terminal_fd{screen_fd, false};
  console.descriptors.key_fd = key_fd;
  note_console_descriptors(console.descriptors);
}

void console_release() {
  console_state& console = the_console();
  const std::lock_guard lock(console.mutex);
  release_console(console);
}

}  // namespace subprog::platform
