// SPDX-License-Identifier: MIT
// The console session: finds the terminal, keeps the screen model and the
// key decoder, takes and gives back the terminal, and takes standard
// output's text onto the screen.
//
// Escape sequences written here (the screen model writes the rest, see
// screen.cpp):
//   ESC [ 6 n        DSR   ask for the cursor position; the terminal answers
//                          ESC [ row ; col R on its input
//   ESC [ 0 m        SGR   colours back to the terminal's defaults (at exit,
//                          and after each drawing once the exit restore ran)
//   ESC [ ? 25 h     DECTCEM  cursor visible (at exit)
// None of them, and none of the model's, go to a terminal in plain mode:
// one that cannot place its cursor, or one whose foreground belongs to
// another process group (this program runs as a background job there, and
// must neither change its modes nor paint over what the foreground job
// shows).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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
constexpr char kColourReset[] = "\x1b[0m";
// DECSCUSR 0: the terminal's own cursor look (after the program chose one).
constexpr char kLookRestoreBytes[] = "\x1b[0 q";
constexpr char kCursorQuery[] = "\x1b[6n";
// How long to wait for the answer to the cursor query: a local terminal
// answers in under a millisecond (bench/README.md), a slow ssh link may take
// far longer. A terminal that never answers costs this much once.
constexpr int kCursorQueryTimeoutMs = 250;

// The library's stdout is standard output (console_attach_standard_streams),
// and its stdin is standard input (console_attach_standard_input); each
// until the program closes or reopens that stream.
std::atomic<bool> streams_attached{false};
std::atomic<bool> errors_attached{false};
std::atomic<bool> input_attached{false};

// The console once made (the_console), for the paths that must not make it
// (an _exit or an exec in a forked child: no allocation, no guard).
std::atomic<console_state*> console_made{nullptr};

// Initial-exec: the program's own thread-local block, reached without a
// call (and so from a signal handler, and in a forked child).
__attribute__((tls_model("initial-exec"))) thread_local console_hold thread_hold;

// The bytes this process has written so far, as /proc/self/io counts them
// (wchar), read through `probe` (opened at the first call); false when
// there is no such count.
bool bytes_written_so_far(int& probe, unsigned long long& count) {
  if (probe == -2) probe = sys_open_own("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (probe < 0) return false;
  char text[512];
  const ssize_t got = ::pread(probe, text, sizeof text - 1, 0);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* at = std::strstr(text, "wchar: ");
  if (at == nullptr) return false;
  count = std::strtoull(at + 7, nullptr, 10);
  return true;
}

// subprog-core with the host's output on this terminal: whether the
// process wrote anything since the console last looked (the host's text,
// which moved the terminal's cursor); true when it cannot tell.
bool host_wrote_meanwhile(console_session& session) {
  unsigned long long now = 0;
  if (!bytes_written_so_far(session.written_probe, now)) return true;
  const bool wrote = now != session.written_seen;
  session.written_seen = now;
  return wrote;
}

// The console's own bytes, which are not the host's.
void note_own_write(console_session& session, std::size_t bytes) {
  if (session.written_probe >= 0) session.written_seen += bytes;
}

// Something else wrote on the terminal (the host, a signal handler, a
// child program): the cursor and colours it shows are unknown, and where
// its cursor went is asked before the next drawing.
void note_cursor_moved(console_session& session) {
  session.view.forget_cursor_and_colours();
  if (session.tracking) session.cursor_stale = true;
}

// Another process may have had the terminal (a child program, the other
// side of a fork): its size, foreground and modes are looked at again as
// well, and the session's key mode checked.
void note_terminal_shared(console_session& session) {
  note_cursor_moved(session);
  session.recheck = session.keys_recheck = true;
}

// Below, with the held output.
void write_held_at_the_end(console_state& console) noexcept;
// Writes what is held (flush_output), the terminal's size looked at first
// only at a flush point (`look_at_size`): not for the bytes of each
// routine that go out as it ends.
bool write_held(console_state& console, bool place_cursor, bool look_at_size);
void forget_flush_timer_in_child();
void disarm_flush_timer();

// ---- The exit and the emergency ------------------------------------------------

// A fatal signal or a floating-point error: the terminal as found, by the
// process that took it only (a forked child's end leaves it alone). The
// changes are undone and kept: the process ends, and the thread the signal
// interrupted may be in the middle of a push or pop.
void emergency_restore(void* context) noexcept {
  auto* console = static_cast<console_state*>(context);
  if (console->session.owner != this_process()) return;
  write_held_at_the_end(*console);
  terminal_undo().undo_all_kept();
}

// The terminal as found (by the process that began the session; another
// one forgets the changes), and the session's hold on it let go: its
// signal holds, its restorer, its key mode.
void let_go_of_terminal(console_state& console, bool own_process) {
  console_session& session = console.session;
  if (own_process) {
    terminal_undo().drain();
  } else {
    while (terminal_undo().size() > 0) terminal_undo().forget_newest();
  }
  forget_first_modes();
  session.emergency.remove();
  session.view.forget_cursor_and_colours();
  session.stops.reset();
  session.fatal.reset();
  session.restore_pushed = false;
  session.look_restore_pushed = false;
  session.key_mode_users = 0;
}

void end_session(console_state& console, bool own_process) {
  console_session& session = console.session;
  // After a re-entered write the model does not know where the cursor is;
  // that write does.
  const console_hold& hold = this_thread_hold();
  const bool mid_line = hold.raw_written ? hold.raw_mid_line : session.model.mid_line();
  const bool fresh_line = own_process && session.active && !console.shut_down && mid_line;
  let_go_of_terminal(console, own_process);
  // The shell's prompt on a line of its own, the screen's text as it is: a
  // CR LF once the terminal has its own colours back, so that a row
  // scrolled in at the bottom is blank in them. The model follows it, for
  // what exit handlers print after this.
  if (fresh_line) {
    std::string followed;
    session.model.write_teletype("\r\n", followed);
    session.view.forget_cursor_and_colours();
    (void)emit(console.descriptors, "\r\n");
  }
}

// quick_exit runs no atexit handlers, and may be called from a signal
// handler: the terminal as found, with async-signal-safe calls only.
void restore_at_quick_exit() { console_restore_before_exit(); }

void restore_at_exit() {
  // The standard output's last text lands before the colours reset.
  std::cout.flush();
  FILE* out = stdout;
  flockfile(out);
  (void)fflush_unlocked(out);
  console_state& console = the_console();
  {
    // Also when a signal handler ends the program with exit on a thread
    // that holds the console: the lock lets it in, the call it interrupted
    // never goes on.
    const console_lock lock(console);
    if (!lock.nested()) (void)flush_output(console);
    end_session(console, console.session.owner == this_process() || !console.session.active);
    console.shut_down = true;
  }
  funlockfile(out);
}

// ---- The cursor ----------------------------------------------------------------

// The signals that end the program and the one that stops it from the
// keyboard.
std::span<const int> fatal_and_stop_signals() {
  static const std::vector<int> list = [] {
    const std::span<const int> fatal = fatal_signals();
    std::vector<int> all(fatal.begin(), fatal.end());
    all.insert(all.end(), std::begin(kStopSignals), std::end(kStopSignals));
    return all;
  }();
  return list;
}

// Asks the terminal where its cursor is, with its keys raw so that the
// answer is neither echoed nor held for a line, and reads until the answer
// or the time-out, keys typed meanwhile staying in the decoder.
void ask_cursor(console_state& console) {
  const console_descriptors& descriptors = console.descriptors;
  console_session& session = console.session;
  if (session.query_unanswered) return;
  // What is held goes out first; the cursor is not placed: the answer is
  // where the terminal has it (the session's first question, or one after
  // another program moved it).
  if (session.tracking) (void)write_held(console, false, false);
  // Outside a session nothing else holds the terminal's restorers: they are
  // held for the question alone. In a program of one thread the signals
  // that would end or stop it wait instead, blocked until the terminal is
  // as it was (no handler is installed for a question; a signal sent
  // meanwhile acts a moment later, as it would have).
  std::optional<signal_hold> fatal;
  std::optional<signal_hold> stops;
  std::optional<signals_blocked> waiting;
  emergency_restorer restorer;
  if (!session.active) {
    session.owner = this_process();
    if (__libc_single_threaded != 0) {
      waiting.emplace(fatal_and_stop_signals());
    } else {
      fatal.emplace(fatal_signals());
      stops.emplace(kStopSignals, on_stop);
      restorer.add(emergency_restore, &console);
    }
  }
  if (!take_key_mode(console, descriptors.screen.fd)) {
    restorer.remove();
    return;
  }
  session.decoder.expect_cursor_report();
  bool answered = false;
  if (sys_write_full(descriptors.screen.fd, kCursorQuery, sizeof kCursorQuery - 1)) {
    note_own_write(session, sizeof kCursorQuery - 1);
    session.query_in_flight = true;
    const long until = monotonic_ms() + kCursorQueryTimeoutMs;
    int col = 0;
    int row = 0;
    console_hold& hold = this_thread_hold();
    const int reader = reading_fd(console.descriptors.screen_reader, descriptors.screen.fd);
    for (;;) {
      if (hold.handed_size > 0) {
        // A signal handler's write read the answer (give_terminal_to_handler).
        session.decoder.feed(hold.handed, static_cast<std::size_t>(hold.handed_size),
                             monotonic_ms());
        hold.handed_size = 0;
        if (session.decoder.take_cursor_report(col, row)) {
          session.model.place_cursor(col, row);
          session.view.set_cursor(col, row);
          answered = true;
          break;
        }
      }
      const long now = monotonic_ms();
      if (now >= until) break;
      const int events = wait_input(reader, static_cast<int>(until - now), !waiting.has_value());
      if (events == kContinued) {
        retake_key_mode(console);
        continue;
      }
      if (events <= 0 || (events & POLLIN) == 0) break;
      char buf[64];
      const ssize_t n = sys_read(reader, buf, sizeof buf);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;  // another reader's
      if (n <= 0) break;
      session.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
      if (session.decoder.take_cursor_report(col, row)) {
        session.model.place_cursor(col, row);
        session.view.set_cursor(col, row);
        answered = true;
        break;
      }
    }
    session.query_in_flight = false;
  }
  session.query_unanswered = !answered;
  drop_key_mode(console);
  restorer.remove();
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

// The program's text form as it chose it, else as the environment says.
const text_choice& text_choice_of(console_state& console) {
  if (!console.text.chosen) console.text = text_choice_from_environment();
  return console.text;
}

// The screen's size as the program chose it, else as the environment
// says (read once).
const screen_choice& screen_choice_of(console_state& console) {
  if (!console.screen.chosen && !console.screen.looked) {
    console.screen = screen_choice_from_environment();
    console.screen.looked = true;
  }
  return console.screen;
}

// ---- Standard output before the session -------------------------------------------

// Whether standard output's text may still go out before the session
// (early_text.hpp): no session began yet, and the screen is the terminal's
// own (a DOS screen of its own size is drawn through the model).
bool early_text_allowed(console_state& console) {
  if (console.early_over || console.session.active || console.session.tracking ||
      console.shut_down || console.descriptors.screen.fd < 0) {
    return false;
  }
  return screen_choice_of(console).cols == 0;
}

// Standard output's text before the session: on the terminal at once, as
// the console's teletype shows it, and kept for the session.
bool write_early(console_state& console, const char* data, std::size_t size) {
  std::string out;
  if (!console.early.has_value()) {
    const text_choice& text = text_choice_of(console);
    int cols = 0;
    int rows = 0;
    if (!window_size(console.descriptors.screen.fd, cols, rows)) cols = 0;
    console.early.emplace(terminal_encoding(), text.page, text.utf8,
                          std::min(cols, screen_model::kMaxCols));
  }
  console.early->write(std::string_view(data, size), out);
  return sys_write_full(console.descriptors.screen.fd, out.data(), out.size());
}

// At the session's start, once the terminal said where its cursor is: the
// text standard output wrote before goes into the model where the terminal
// shows it, and the terminal is known to show it.
void take_early_text(console_state& console) {
  console.early_over = true;
  if (!console.early.has_value()) return;
  console_session& session = console.session;
  session.stdout_text = console.early->decoder();
  const int x = session.model.screen_x();
  const int y = session.model.screen_y();
  // What the model gets is on the terminal already: the bytes that would
  // show it are dropped, and its colours are whatever the terminal had.
  std::string shown;
  const bool asked = !session.model.plain() && !session.query_unanswered;
  if (asked) {
    if (console.early->replay(session.model, x, y)) {
      render(session.model, session.view, shown, false);
      session.view.forget_cursor_and_colours();
      session.view.set_cursor(x, y);
    }
  } else {
    // No answer to go by: the text goes on from the model's cursor, as
    // when the session wrote it.
    console.early->write_into(session.model, shown);
    render(session.model, session.view, shown, false);
    session.view.forget_cursor_and_colours();
  }
  console.early.reset();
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
  const text_choice& text = text_choice_of(console);
  const code_page page = text.page;
  session.model = screen_model(screen_model::kDefaultCols, screen_model::kDefaultRows, enc, page);
  session.view = terminal_view();
  session.decoder = key_decoder(enc, page);
  session.console_text = program_text_decoder(text.utf8, page);
  session.stdout_text = program_text_decoder(text.utf8, page);
  session.tracking = true;
  session.recheck = true;
  refresh_console(console);
  if (console.descriptors.screen.fd >= 0 && !session.model.plain()) ask_cursor(console);
  take_early_text(console);
}

// The session's own key mode, with the `subprog` link choice and the keys
// on a terminal in the foreground: taken at the session's start, and again
// whenever the terminal has lost it (a stop, a child program). A background
// job takes it once it is brought to the foreground.
void keep_session_keys(console_state& console) {
  const console_descriptors& descriptors = console.descriptors;
  console_session& session = console.session;
  // Looked at again only after an event that may have taken the terminal's
  // modes (session.keys_recheck), not at every routine.
  if (!session.keys_recheck) return;
  session.keys_recheck = false;
  if (!input_attached.load() || !descriptors.key_is_terminal || session.owner != this_process() ||
      console.shut_down)
    return;
  if (!in_foreground(descriptors.key_fd)) {
    session.keys_recheck = true;  // a background job: until it is brought to the foreground
    return;
  }
  if (!session.session_keys) {
    session.session_keys = take_key_mode(console, descriptors.key_fd);
  } else if (!in_key_mode(descriptors.key_fd)) {
    // Something else had the terminal meanwhile (a child program started
    // by fork and exec gives it its own modes): where the cursor went is
    // asked again.
    reenter_key_mode(descriptors.key_fd);
    session.cursor_stale = true;
  }
}

}  // namespace

void note_host_output(console_state& console) {
  console_session& session = console.session;
  if (!session.write_through || !session.tracking || session.cursor_stale) return;
  if (host_wrote_meanwhile(session)) note_cursor_moved(session);
}

void forget_shown_screen(console_state& console) {
  console_session& session = console.session;
  if (!session.tracking) return;
  // The held drawing is the model's, and all of it is drawn anew; the
  // bells held with it still ring.
  const auto bells = std::count(session.pending.begin(), session.pending.end(), '\a');
  session.pending.assign(static_cast<std::size_t>(bells), '\a');
  // Where the other writer left the cursor, asked before anything is drawn
  // anew; then nothing of what the terminal shows is taken as known.
  session.cursor_stale = true;
  take_stale_cursor(console);
  session.view.forget();
}

void take_stale_cursor(console_state& console) {
  console_session& session = console.session;
  if (!session.cursor_stale) return;
  session.cursor_stale = false;
  session.query_unanswered = false;
  session.recheck = true;
  refresh_console(console);
  if (console.descriptors.screen.fd >= 0 && !session.model.plain()) ask_cursor(console);
}

namespace {

// ---- Fork ------------------------------------------------------------------------
// The child of a fork has one thread, the forking one: a lock another
// thread held at that moment would stay held there for ever. So the
// console's mutex is taken for the fork (it is never held across a wait
// for input, only for one operation), and the key mutex, which a key wait
// holds for as long as it waits, is not: the child makes it anew. A fork
// from a signal handler on a thread that holds either leaves it as it is.

bool fork_took_mutex = false;

void before_fork() {
  console_state* console = console_made.load();
  if (console == nullptr || this_thread_hold().depth > 0) return;
  console->mutex.lock();
  fork_took_mutex = true;
  // What the parent drew goes out before the child can write, and only once.
  if (console->session.tracking) (void)flush_output(*console);
}

// The child may write on the terminal: the parent asks where the cursor
// went before it draws again.
void after_fork_in_parent() {
  console_state* console = console_made.load();
  if (console == nullptr) return;
  note_terminal_shared(console->session);
  if (fork_took_mutex) {
    fork_took_mutex = false;
    console->mutex.unlock();
  }
}

void after_fork_in_child() {
  forget_flush_timer_in_child();
  console_state* console = console_made.load();
  if (console == nullptr) return;
  console_session& session = console->session;
  session.pending.clear();
  // /proc/self/io was the parent's when it was opened.
  if (session.written_probe >= 0) (void)::close(session.written_probe);
  session.written_probe = -2;
  note_terminal_shared(session);
  if (!this_thread_hold().holds_keys) new (&console->key_mutex) std::mutex();
  if (fork_took_mutex) {
    fork_took_mutex = false;
    console->mutex.unlock();
  }
}

// The signal handlers go in before anything on the terminal changes, then
// the session takes its key mode, then the model and the cursor
// (start_tracking).
void begin_session(console_state& console) {
  const console_descriptors& descriptors = console.descriptors;
  console_session& session = console.session;
  session.active = true;
  session.owner = this_process();
  if (descriptors.screen.fd >= 0) {
    session.fatal.emplace(fatal_signals());
    session.stops.emplace(kStopSignals, on_stop);
    session.emergency.add(emergency_restore, &console);
    static const bool registered = std::atexit(restore_at_exit) == 0;
    static const bool registered_quick = std::at_quick_exit(restore_at_quick_exit) == 0;
    (void)registered;
    (void)registered_quick;
  }
  keep_session_keys(console);
  // The keys' terminal as found now: a later key wait makes its key mode
  // from these modes, whatever a child program leaves meanwhile. Key mode
  // in force on it (the session's own, taken just now) noted them already.
  const bool keyed = session.key_mode_users > 0 && session.key_mode_fd == descriptors.key_fd;
  if (!keyed && descriptors.key_is_terminal && in_foreground(descriptors.key_fd)) {
    (void)note_first_modes(descriptors.key_fd);
  }
  start_tracking(console);
}

}  // namespace

// ---- State -------------------------------------------------------------------------

console_state& the_console() {
  // Never destroyed: atexit handlers and static destructors registered
  // before the console's first use run after the exit restore, and may
  // still print through it.
  alignas(console_state) static unsigned char storage[sizeof(console_state)];
  static console_state* const state = [] {
    auto* made = new (storage) console_state();
    (void)::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    console_made.store(made);
    return made;
  }();
  return *state;
}

console_state* console_if_made() noexcept { return console_made.load(); }

console_hold& this_thread_hold() noexcept { return thread_hold; }

console_lock::console_lock(console_state& console) noexcept
    : console_(console), nested_(thread_hold.depth > 0) {
  if (!nested_) console_.mutex.lock();
  ++thread_hold.depth;
}

console_lock::~console_lock() {
  if (--thread_hold.depth > 0) return;
  console_.session.size_fresh = false;
  if (thread_hold.raw_written) {
    // A handler's text went to the terminal past the model: its cursor and
    // colours are unknown, and the cursor is asked before the next drawing.
    thread_hold.raw_written = false;
    note_cursor_moved(console_.session);
  }
  console_.mutex.unlock();
}

key_turn::key_turn(console_state& console) : console_(console) {
  console_.key_mutex.lock();
  thread_hold.holds_keys = true;
}

key_turn::~key_turn() {
  thread_hold.holds_keys = false;
  console_.key_mutex.unlock();
}

console_descriptors& console_descriptors_of(console_state& console) {
  if (!console.descriptors.found) {
    find_console_descriptors(console.descriptors);
  } else if (console.descriptors_changed) {
    console.descriptors_changed = false;
    note_console_descriptors(console.descriptors);
  }
  return console.descriptors;
}

console_session& console_session_of(console_state& console) {
  (void)console_descriptors_of(console);
  console_session& session = console.session;
  if (!session.active) {
    begin_session(console);
    return session;
  }
  // A stop and continue since the last routine: the terminal was the
  // shell's meanwhile. The posted event is looked at without a system call.
  const bool continued = (peek_signal_events() & kContinuedEvent) != 0;
  if (continued) session.recheck = session.keys_recheck = true;
  keep_session_keys(console);
  // With the stream path the model is the whole screen: after a stop
  // outside a key wait it is drawn again at the next routine (a key wait
  // does so itself).
  if (continued && streams_attached.load() && session.session_keys &&
      (take_signal_events() & kContinuedEvent) != 0) {
    refresh_console(console);
    session.model.take_whole_screen();
    session.view.forget();
    std::string out;
    render(session.model, session.view, out, false);
    (void)queue_output(console, out);
  }
  return session;
}

void refresh_console(console_state& console) {
  const console_descriptors& descriptors = console.descriptors;
  console_session& session = console.session;
  if (!session.recheck) return;
  session.recheck = false;
  // subprog-core (or a stream the program closed or reopened): the host
  // writes that standard output or error itself, and where it is this
  // terminal, its text may follow the console's at any moment, so the
  // console's bytes go out as each routine ends.
  const bool was_through = session.write_through;
  session.write_through = (!streams_attached.load() && is_console_screen(descriptors, 1)) ||
                          (!errors_attached.load() && is_console_screen(descriptors, 2));
  if (session.write_through && !was_through) (void)host_wrote_meanwhile(session);
  read_terminal_size(console);
  // Plain text: see the top of this file.
  session.model.set_plain(descriptors.screen.fd >= 0 &&
                          (!descriptors.addressable || !in_foreground(descriptors.screen.fd)));
  if (!session.model.plain() && descriptors.screen.fd >= 0 && !session.restore_pushed) {
    session.restore_pushed =
        terminal_undo().push_bytes(descriptors.screen.fd, kRestoreBytes, sizeof kRestoreBytes - 1);
  }
}

void read_terminal_size(console_state& console) {
  console_session& session = console.session;
  session.size_fresh = true;
  int cols = 0;
  int rows = 0;
  if (!window_size(console.descriptors.screen.fd, cols, rows)) {
    cols = screen_model::kDefaultCols;
    rows = screen_model::kDefaultRows;
  }
  // The view need not hold rows and columns past the model's largest
  // screen: one row more tells that the terminal is taller.
  session.view.set_terminal_size(std::min(cols, screen_model::kMaxCols),
                                 std::min(rows, screen_model::kMaxRows + 1));
  const screen_choice& screen = screen_choice_of(console);
  if (screen.cols > 0) {
    // A DOS screen of its own size, drawn at the terminal's top left.
    session.model.resize(screen.cols, screen.rows);
  } else {
    session.model.resize(cols, rows);
  }
}

void settle_after_exit(console_state& console, std::string& out) {
  if (!console.shut_down || out.empty() || console.session.model.plain()) return;
  out += kColourReset;
  console.session.view.forget_cursor_and_colours();
}

void console_keep_cursor_look(console_state& console) {
  console_session& session = console.session;
  const int fd = console.descriptors.screen.fd;
  if (session.look_restore_pushed || fd < 0) return;
  session.look_restore_pushed =
      terminal_undo().push_bytes(fd, kLookRestoreBytes, sizeof kLookRestoreBytes - 1);
}

void write_program_text(console_session& session, std::string_view text, bool teletype,
                        std::string& out) {
  program_text_decoder& decoder = teletype ? session.stdout_text : session.console_text;
  if (!decoder.utf8()) {
    if (teletype) {
      session.model.write_teletype(text, out);
    } else {
      session.model.write_console(text, out);
    }
    return;
  }
  std::vector<std::uint16_t> units;
  decoder.decode(text, units);
  if (teletype) {
    session.model.write_teletype(units, out);
  } else {
    session.model.write_console(units, out);
  }
}

void console_choose_screen(int cols, int rows) {
  console_state& console = the_console();
  const std::lock_guard lock(console.mutex);
  console.screen = screen_choice{cols, rows, true};
  if (console.session.tracking) {
    read_terminal_size(console);
    console.session.size_fresh = false;  // this is no routine's lock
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

// ---- Held output ------------------------------------------------------------------

namespace {

// What the console draws is held in the session's `pending` bytes and
// written at the points a user can see (flush_output's callers), so that
// a frame of many routines goes out in one write. A thread of the
// console's writes it when nothing else has within kFlushDelayMs of the
// first byte held, so that a program that draws and then computes shows
// its drawing at once; the thread blocks every signal, and is started
// again in a forked child that draws.

// The longest drawing waits to be written.
constexpr long kFlushDelayMs = 16;
// Held bytes that are written at once, whatever the program does next.
constexpr std::size_t kFlushAtBytes = 64 * 1024;

struct flush_timer {
  std::mutex mutex;
  std::condition_variable wake;
  bool started = false;
  bool sleeping = false;  // waiting with nothing due
  long due_ms = 0;        // 0: nothing held
};

flush_timer& the_flush_timer() {
  alignas(flush_timer) static unsigned char storage[sizeof(flush_timer)];
  static flush_timer* const timer = new (storage) flush_timer();
  return *timer;
}

void run_flush_timer() {
  flush_timer& timer = the_flush_timer();
  for (;;) {
    long due = 0;
    {
      std::unique_lock lock(timer.mutex);
      while (timer.due_ms == 0) {
        timer.sleeping = true;
        timer.wake.wait(lock);
        timer.sleeping = false;
      }
      due = timer.due_ms;
      for (long now = monotonic_ms(); now < due && timer.due_ms == due; now = monotonic_ms()) {
        (void)timer.wake.wait_for(lock, std::chrono::milliseconds(due - now));
      }
      if (timer.due_ms != due) continue;  // written meanwhile, or held anew
    }
    console_state* console = console_made.load();
    if (console == nullptr) continue;
    const console_lock lock(*console);
    if (!console->session.pending.empty()) (void)flush_output(*console);
  }
}

// With the console's lock held, when bytes are first held.
void arm_flush_timer() {
  flush_timer& timer = the_flush_timer();
  const std::lock_guard lock(timer.mutex);
  if (timer.due_ms != 0) return;
  timer.due_ms = monotonic_ms() + kFlushDelayMs;
  if (!timer.started) {
    timer.started = true;
    const all_signals_blocked blocked;  // the thread takes no signal, ever
    try {
      std::thread(run_flush_timer).detach();
    } catch (const std::system_error&) {
      timer.started = false;  // no thread: the held bytes wait for a flush point
    }
    return;
  }
  if (timer.sleeping) timer.wake.notify_one();
}

void disarm_flush_timer() {
  flush_timer& timer = the_flush_timer();
  const std::lock_guard lock(timer.mutex);
  timer.due_ms = 0;
}

// In a forked child: no thread is there, and the locks are made anew.
void forget_flush_timer_in_child() {
  flush_timer& timer = the_flush_timer();
  new (&timer.mutex) std::mutex();
  new (&timer.wake) std::condition_variable();
  timer.started = false;
  timer.sleeping = false;
  timer.due_ms = 0;
}

}  // namespace

bool queue_output(console_state& console, std::string& bytes) {
  console_session& session = console.session;
  if (console.descriptors.screen.fd < 0) {
    bytes.clear();
    return true;
  }
  if (bytes.empty() && !console.shut_down && !session.write_through) return true;
  const bool was_empty = session.pending.empty();
  session.pending += bytes;
  bytes.clear();
  if (session.write_through || console.shut_down || session.pending.size() >= kFlushAtBytes) {
    return write_held(console, true, false);
  }
  if (was_empty && !session.pending.empty()) arm_flush_timer();
  return true;
}

bool flush_output(console_state& console) { return write_held(console, true, true); }

bool flush_at_check(console_state& console) {
  // With each routine's bytes written as it ended, nothing is held here:
  // the size is looked at by the next wait or delay.
  const console_session& session = console.session;
  return write_held(console, true, !session.pending.empty() || !session.write_through);
}

namespace {

bool write_held(console_state& console, bool place_cursor, bool look_at_size) {
  console_session& session = console.session;
  if (!session.tracking || console.descriptors.screen.fd < 0) {
    session.pending.clear();
    return true;
  }
  // The terminal's size once a flush point: a resize since the last one
  // draws the screen anew for the new size (what was held was for the old
  // one).
  if (look_at_size && !session.size_fresh) {
    const int cols = session.model.cols();
    const int rows = session.model.rows();
    const int term_cols = session.view.cols();
    const int term_rows = session.view.rows();
    read_terminal_size(console);
    if (session.model.cols() != cols || session.model.rows() != rows ||
        session.view.cols() != term_cols || session.view.rows() != term_rows) {
      session.pending.clear();
    }
  }
  // A cursor that is to be asked is not the model's to place: the
  // terminal's is where another program or the host left it.
  render(session.model, session.view, session.pending, place_cursor && !session.cursor_stale);
  settle_after_exit(console, session.pending);
  const bool had = !session.pending.empty();
  const bool written = emit(console.descriptors, session.pending);
  if (written) note_own_write(session, session.pending.size());
  session.pending.clear();
  if (had) disarm_flush_timer();
  return written;
}

void write_held_at_the_end(console_state& console) noexcept {
  // From a signal handler or an exit that runs no exit handlers: what is
  // held written as it is, when no thread is in the middle of changing it.
  if (!console.mutex.try_lock()) return;
  const std::string& held = console.session.pending;
  if (!held.empty() && console.descriptors.screen.fd >= 0) {
    (void)sys_write_full(console.descriptors.screen.fd, held.data(), held.size());
  }
  console.mutex.unlock();
}

}  // namespace

bool emit(const console_descriptors& descriptors, const std::string& bytes) {
  if (descriptors.screen.fd < 0 || bytes.empty()) return true;
  if (thread_hold.depth != 1)
    return sys_write_full(descriptors.screen.fd, bytes.data(), bytes.size());
  thread_hold.emitting = true;
  const bool written = sys_write_full(descriptors.screen.fd, bytes.data(), bytes.size());
  thread_hold.emitting = false;
  return written;
}

bool emit_text(console_state& console, std::string_view text, bool teletype) {
  // A handler's text went out past the model: what was held before this
  // operation goes first, then this operation's text as the handler's did.
  const std::string& held = console.session.pending;
  if (!held.empty()) (void)emit(console.descriptors, held);
  console.session.pending.clear();
  disarm_flush_timer();
  write_raw(console, text, teletype);
  return true;
}

void write_raw(console_state& console, std::string_view text, bool teletype) noexcept {
  const int fd = console.descriptors.screen.fd;
  if (fd < 0 || text.empty()) return;
  const screen_model& model = console.session.model;
  if (!thread_hold.raw_written) {
    thread_hold.raw_written = true;
    thread_hold.raw_mid_line = model.mid_line();
  }
  const bool plain = model.plain();
  const encoding enc = model.text_encoding();
  char buf[512];
  std::size_t n = 0;
  if (thread_hold.emitting && !plain) {
    // The interrupted call's bytes went out in part, the model's change
    // whole: any control sequence cut short cancelled (CAN), the cursor
    // where the model has it.
    const int made = std::snprintf(buf, sizeof buf, "\x18\x1b[%d;%dH", model.y(), model.x());
    n = made > 0 ? static_cast<std::size_t>(made) : 0;
  }
  // A glyph takes 4 bytes at most, and a short string's own storage:
  // nothing is allocated.
  std::string glyph;
  for (const char ch : text) {
    if (n + 8 > sizeof buf) {
      (void)sys_write_full(fd, buf, n);
      n = 0;
    }
    const auto code = static_cast<std::uint8_t>(ch);
    switch (code) {
      case '\r':
        buf[n++] = '\r';
        thread_hold.raw_mid_line = false;
        continue;
      case '\n':  // down a row, the column kept (IND), as the model's LF
        if (!plain) buf[n++] = '\x1b';
        buf[n++] = plain ? '\n' : 'D';
        continue;
      case 7:
      case 8:
        buf[n++] = ch;
        continue;
      case '\t':
        if (teletype) {
          buf[n++] = ch;
          thread_hold.raw_mid_line = true;
          continue;
        }
        break;
      default:
        break;
    }
    glyph.clear();
    append_glyph(code, enc, glyph);
    for (const char byte : glyph) buf[n++] = byte;
    thread_hold.raw_mid_line = true;
  }
  (void)sys_write_full(fd, buf, n);
}

namespace {

// Reads, for the cursor question this thread's interrupted call waits on,
// until its answer is in (bounded as the question is), into the hold.
void take_answer_for_question(int fd) noexcept {
  console_hold& hold = this_thread_hold();
  const long until = monotonic_ms() + kCursorQueryTimeoutMs;
  while (hold.handed_size < static_cast<int>(sizeof hold.handed)) {
    const long now = monotonic_ms();
    if (now >= until) return;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(until - now)) <= 0 || (pfd.revents & POLLIN) == 0) return;
    const ssize_t n = sys_read(fd, hold.handed + hold.handed_size,
                               sizeof hold.handed - static_cast<std::size_t>(hold.handed_size));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;
    const int from = hold.handed_size;
    hold.handed_size += static_cast<int>(n);
    for (int k = from; k < hold.handed_size; ++k) {
      if (hold.handed[k] == 'R') return;
    }
  }
}

// A signal handler of the program's writes on a thread that holds the
// console. The handler may end the program next (exit, _exit) or not
// return for a while: the terminal gets its own modes back now, as a stop
// gives them, and the session and the key waits take key mode again by
// themselves (keep_session_keys, the wait's check). A cursor question in
// flight gets its answer first, so that the answer is not echoed.
void give_terminal_to_handler(console_state& console) noexcept {
  const console_session& session = console.session;
  if (this_thread_hold().raw_written) return;                     // given already
  if (session.active && session.owner != this_process()) return;  // a forked child's
  if (session.query_in_flight) {
    const console_descriptors& descriptors = console.descriptors;
    take_answer_for_question(descriptors.screen_reader >= 0 ? descriptors.screen_reader
                                                            : descriptors.screen.fd);
  }
  terminal_undo().undo_all_kept();
}

// `text` written on the model, as the teletype (standard output) or as
// cprintf, and the bytes that show it: what differs between the model and
// the terminal, then what the writing handed out at once. They are held
// (queue_output), or with `now` written at once with what was held before;
// after a re-entered write went out past the model, `text` goes out as
// emit_text writes it instead.
bool show_program_text(console_state& console, std::string_view text, bool teletype, bool now) {
  console_session& session = console.session;
  take_stale_cursor(console);
  refresh_console(console);
  std::string immediate;
  write_program_text(session, text, teletype, immediate);
  std::string bytes;
  render(session.model, session.view, bytes, false);
  bytes += immediate;
  if (thread_hold.raw_written) return emit_text(console, text, teletype);
  if (!now) return queue_output(console, bytes);
  session.pending += bytes;
  return flush_output(console);
}

}  // namespace

bool draw_text(const console_call& call, std::string_view text, bool teletype) {
  console_state& console = call.state();
  if (call.nested()) {
    if (console.descriptors.found && console.session.tracking) {
      give_terminal_to_handler(console);
      write_raw(console, text, teletype);
    }
    return true;
  }
  (void)call.session();
  return show_program_text(console, text, teletype, false);
}

bool take_key_mode(console_state& console, int fd) {
  if (console.session.key_mode_users > 0) {
    ++console.session.key_mode_users;
    return true;
  }
  if (!enter_key_mode(fd)) return false;
  console.session.key_mode_users = 1;
  console.session.key_mode_fd = fd;
  return true;
}

void drop_key_mode(console_state& console) {
  if (console.session.key_mode_users == 0) return;
  if (--console.session.key_mode_users == 0) leave_key_mode();
}

void retake_key_mode(console_state& console) {
  if (console.session.key_mode_users > 0) reenter_key_mode(console.session.key_mode_fd);
}

void release_console(console_state& console) {
  if (console.session.tracking) (void)flush_output(console);
  end_session(console, true);
  close_readers(console.descriptors);
  if (console.descriptors.screen.owned) {
    // A close error on a terminal loses no data: everything was written.
    (void)close(console.descriptors.screen.fd);
  }
  console.descriptors = console_descriptors{};
  console.descriptors_changed = false;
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

console_call::console_call(cursor_use use) : state_(the_console()), out_(stdout) {
  const bool attached = streams_attached.load();
  if (!attached) std::cout.flush();
  flockfile(out_);
  // The host's text goes first. With the stream path, standard output is
  // unbuffered on the terminal, and text held for a redirected one stays
  // held, to be written when the buffer fills or the program ends.
  const bool host_text = !attached && __fpending(out_) > 0;
  if (host_text) (void)fflush_unlocked(out_);
  lock_.emplace(state_);
  // Without the stream path, the host's own text (held by its stdio and
  // flushed here, or written out by it since the console's last routine)
  // has moved the terminal's cursor, when its output is this terminal: the
  // cursor is asked before the console draws again.
  console_session& session = state_.session;
  if (!session.tracking || lock_->nested() || !session.write_through) return;
  if (host_text) {
    note_cursor_moved(session);
  } else if (use == cursor_use::follows) {
    note_host_output(state_);
  } else if (use == cursor_use::sets) {
    // Sent as an absolute move: right wherever the host left the cursor.
    session.view.forget_cursor_and_colours();
  }
}

console_call::~console_call() {
  lock_.reset();
  funlockfile(out_);
}

// ---- The links ---------------------------------------------------------------------

void console_attach_standard_streams() noexcept { streams_attached.store(true); }

void console_attach_standard_error() noexcept { errors_attached.store(true); }

void console_attach_standard_input() noexcept { input_attached.store(true); }

void console_standard_stream_closing(int fd) noexcept {
  if (fd == 1) streams_attached.store(false);
  if (fd == 2) errors_attached.store(false);
  if (fd == 0) input_attached.store(false);
  console_state* console = console_made.load();
  if (console == nullptr) return;  // the console never looked at it
  const std::lock_guard lock(console->mutex);
  console_descriptors& descriptors = console->descriptors;
  if (!descriptors.found) return;
  console->session.recheck = console->session.keys_recheck = true;
  const bool keys = fd == descriptors.key_fd;
  const bool screen = fd == descriptors.screen.fd && !descriptors.screen.owned;
  if (!keys && !screen) return;
  console_session& session = console->session;
  // Its key mode (on descriptor 0) or its colours (on descriptor 1) undone
  // while the descriptor still leads to the terminal; the session begins
  // again at the next routine, with what 0 and 1 lead to then: a screen
  // that was the descriptor itself is looked for afresh, as at the start.
  let_go_of_terminal(*console, session.owner == this_process() || !session.active);
  if (screen) {
    descriptors = console_descriptors{};
  } else {
    console->descriptors_changed = true;
  }
  session.active = false;
  session.session_keys = false;
  session.cursor_stale = false;
  if (keys) {
    // A line taken from the terminal belonged to the stream that goes.
    session.input_ended = false;
    session.line.clear();
    session.line_read = 0;
  }
}

void console_restore_before_exit() noexcept {
  console_state* console = console_made.load();
  if (console == nullptr || console->session.owner != this_process()) return;
  write_held_at_the_end(*console);
  // Undone and kept: the process ends, and another thread (or the code a
  // handler interrupted) may hold the stack's turn.
  terminal_undo().undo_all_kept();
}

bool console_is_terminal(int fd) {
  console_state& console = the_console();
  const console_lock lock(console);
  if (lock.nested() && !console.descriptors.found) return false;  // being found: not here
  return is_console_screen(console_descriptors_of(console), fd);
}

bool console_write_stdout(const char* data, std::size_t size) {
  console_state& console = the_console();
  const console_lock lock(console);
  if (lock.nested()) {
    // A signal handler's text while this thread is in the middle of a
    // write: at the terminal's cursor at once (see console_state.hpp).
    if (!console.descriptors.found || console.descriptors.screen.fd < 0) return true;
    if (console.shut_down || !console.session.tracking) {
      return sys_write_full(console.descriptors.screen.fd, data, size);
    }
    give_terminal_to_handler(console);
    write_raw(console, std::string_view(data, size), true);
    return true;
  }
  (void)console_descriptors_of(console);
  if (early_text_allowed(console)) return write_early(console, data, size);
  start_tracking(console);
  // Standard output's text goes out as it is written, with what the
  // console held before it: a write that fails fails the stdio call. (Not
  // through queue_output: nothing is left held for the flush timer.)
  return show_program_text(console, std::string_view(data, size), true, true);
}

namespace {

void give_terminal(console_state& console) {
  // What the program drew goes out before the child writes.
  if (console.session.tracking) (void)flush_output(console);
  // The child's output moves the cursor: asked again before the next
  // drawing, and the terminal's modes and size looked at again.
  note_terminal_shared(console.session);
  if (!console.session.active) return;
  if (console.session.key_mode_users > 0 && console.descriptors.key_is_terminal &&
      in_foreground(console.descriptors.key_fd)) {
    terminal_undo().undo_all_kept();
  }
}

}  // namespace

void console_give_terminal_to_child() noexcept {
  console_state* console = console_if_made();
  if (console == nullptr) return;  // never used: nothing to give
  const console_lock lock(*console);
  give_terminal(*console);
}

void console_lend_terminal_to_child() noexcept {
  console_state* console = console_if_made();
  if (console == nullptr) return;
  const console_lock lock(*console);
  ++console->children_lent;
  give_terminal(*console);
}

void console_take_terminal_back(bool lent) noexcept {
  console_state* console = console_if_made();
  if (console == nullptr) return;
  const console_lock lock(*console);
  if (lent && console->children_lent > 0) --console->children_lent;
  console_session& session = console->session;
  note_terminal_shared(session);
  if (console->children_lent > 0 || !session.active || session.key_mode_users == 0 ||
      !console->descriptors.key_is_terminal || !in_foreground(console->descriptors.key_fd)) {
    return;
  }
  // Key mode again for the waits and the session that hold it: a key typed
  // from now on is read, not echoed.
  reenter_key_mode(session.key_mode_fd);
}

void console_give_terminal_before_exec() noexcept {
  // No lock, no allocation, nothing made: the process may be the child of
  // a fork of a threaded one, or of a vfork, sharing its parent's heap.
  const console_state* console = console_if_made();
  if (console != nullptr && console->session.active && console->session.key_mode_users > 0) {
    terminal_undo().undo_all_kept();
  }
}

void console_use_descriptors(int screen_fd, int key_fd) {
  console_state& console = the_console();
  const console_lock lock(console);
  release_console(console);
  console.descriptors.screen = terminal_fd{screen_fd, false};
  console.descriptors.key_fd = key_fd;
  note_console_descriptors(console.descriptors);
}

void console_release() {
  console_state& console = the_console();
  const console_lock lock(console);
  release_console(console);
}

namespace {

// Whether text for descriptor 2 reaches the terminal the console draws on
// now (the session under way).
bool error_on_screen(const console_state& console) {
  return console.descriptors.found && console.session.tracking &&
         is_console_screen(console.descriptors, 2);
}

// After the host's text went to the console's terminal: its cursor moved
// and the colours may have changed, so what the terminal shows is taken as
// unknown and its cursor asked before the next drawing (by the outermost
// lock, for a handler's text).
void after_host_text(console_state& console, bool nested) {
  if (nested) {
    thread_hold.raw_written = true;
    return;
  }
  note_cursor_moved(console.session);
}

}  // namespace

bool console_write_stderr(const char* data, std::size_t size) {
  console_state* made = console_made.load();
  if (made == nullptr) return sys_write_full(2, data, size);  // nothing drawn, nothing held
  console_state& console = *made;
  const console_lock lock(console);
  const bool screen = error_on_screen(console);
  // What the console holds first, the cursor where the program has it,
  // so that the text comes out there, after the drawing before it.
  if (screen && !lock.nested()) (void)flush_output(console);
  const bool written = sys_write_full(2, data, size);
  if (written && screen) after_host_text(console, lock.nested());
  return written;
}

void console_write_error_line(const char* data, std::size_t size) noexcept {
  console_state* made = console_made.load();
  if (made == nullptr) {
    (void)signal_safe_write_full(2, data, size);
    return;
  }
  console_state& console = *made;
  const console_lock lock(console);
  const bool screen = error_on_screen(console);
  console_session& session = console.session;
  // The held bytes as they are: nothing rendered or allocated here.
  if (screen && !lock.nested() && !session.pending.empty()) {
    (void)signal_safe_write_full(console.descriptors.screen.fd, session.pending.data(),
                                 session.pending.size());
    session.pending.clear();
  }
  const bool written = signal_safe_write_full(2, data, size);
  if (written && screen) after_host_text(console, lock.nested());
}

}  // namespace subprog::platform
