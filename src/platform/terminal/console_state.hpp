// SPDX-License-Identifier: MIT
// The console's state, shared by its parts (session, key wait, routines),
// and the lock every console routine holds.
//
// Lock order, so that nothing deadlocks: standard output's FILE lock first
// (a stdio call holds it while its text reaches the console), then the
// console's mutex. A key wait holds neither while it waits; it holds the
// key mutex, so that two threads reading keys take turns.
//
// A signal handler of the program's may print (printf, cprintf) on a
// thread that holds the console's mutex: the FILE lock lets it in (it is
// recursive), and so does the console's lock (console_lock), which knows
// the thread holding it. Such a re-entered write draws nothing through the
// model, which the interrupted call may be changing: its text goes to the
// terminal at once, as glyphs at the terminal's cursor (so that it is on
// the screen when the handler ends the program, by exit or _exit), and
// the interrupted call, seeing that, writes its own text the same way and
// has the terminal asked where the cursor went before the next drawing.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sys/process.hpp"
#include "sys/signals.hpp"
#include "terminal/console_descriptors.hpp"
#include "terminal/early_text.hpp"
#include "terminal/key_decoder.hpp"
#include "terminal/render.hpp"
#include "terminal/screen.hpp"

namespace subprog::platform {

// What a run of console routines holds: from the first routine call until
// the program ends (or the console is released).
struct console_session {
  bool active = false;    // begun by a console routine
  bool tracking = false;  // the model follows the screen from a known cursor
  pid_t owner = 0;        // the process that began it; only it puts the terminal back
  screen_model model;
  // What the terminal shows, as far as the console knows.
  terminal_view view;
  key_decoder decoder;
  bool input_ended = false;
  bool restore_pushed = false;       // the exit's colour reset is on the undo stack
  bool look_restore_pushed = false;  // and the cursor's look
  bool query_unanswered = false;     // a cursor query went unanswered: no more
  int key_mode_users = 0;            // waits (or the session) in key mode now
  int key_mode_fd = -1;              // ...on this descriptor
  // The session itself holds key mode (the `subprog` link choice, keys on
  // the terminal): keys typed while no read waits stay unseen.
  bool session_keys = false;
  // A child program ran on the terminal: where the cursor went is asked of
  // the terminal at the next routine.
  bool cursor_stale = false;
  // A cursor question waits for its answer now.
  bool query_in_flight = false;
  // Bytes that show what the model holds, not yet written: they go out at
  // the points a user can see (see queue_output).
  std::string pending;
  // Every operation's bytes written at once: subprog-core with the host's
  // own standard output or error on the console's terminal, where the
  // host's text may follow the console's at any moment.
  bool write_through = false;
  // After an event that may have changed the terminal (the session's start,
  // a stop and continue, a child program, a fork, a descriptor closed or
  // reopened): its size, foreground and modes are looked at again before
  // the next drawing, and the session's key mode checked.
  bool recheck = true;
  // The terminal's size was read during the routine under way: its flush
  // need not read it again (cleared as the routine's lock is let go).
  bool size_fresh = false;
  bool keys_recheck = true;
  // With write_through: /proc/self/io, whose count of the bytes the
  // process has written tells that the host wrote between two routines
  // (its text moved the terminal's cursor), and what that count was after
  // the console's own last write. -2: not opened yet, -1: none to be had.
  int written_probe = -2;
  unsigned long long written_seen = 0;
  // The scan code still owed after a getch that gave 0, for the next getch.
  int owed_scan = -1;
  // The program's text on its way to the cells: cprintf and the other
  // console routines, and standard output's text (each keeps a character
  // cut between two writes).
  program_text_decoder console_text;
  program_text_decoder stdout_text;
  // Line input: the line taken and what of it the program has read.
  std::string line;
  std::size_t line_read = 0;
  emergency_restorer emergency;
  // While the session has a terminal: the fatal signals put it back before
  // the program ends, and a stop gives it back to the shell.
  std::optional<signal_hold> fatal;
  std::optional<signal_hold> stops;
};

// The screen's code page and the form of the program's text: chosen by the
// program (console_choose_text), else read from the environment when the
// session starts.
struct text_choice {
  code_page page = code_page::cp866;
  bool utf8 = false;
  bool chosen = false;
};

// The screen's size: the terminal's (cols 0), or a DOS screen of its own
// (80x25, 80x43, 80x50), chosen by the program or by the environment.
struct screen_choice {
  int cols = 0;
  int rows = 0;
  bool chosen = false;
  bool looked = false;  // the environment read (once, when nothing was chosen)
};

struct console_state {
  std::mutex mutex;      // guards everything below
  std::mutex key_mutex;  // held by a key wait
  console_descriptors descriptors;
  // The program closed or reopened a standard descriptor the console uses:
  // what follows from it is noted afresh at the next routine.
  bool descriptors_changed = false;
  text_choice text;
  screen_choice screen;
  console_session session;
  // Standard output's text before a console routine began the session
  // (early_text.hpp), kept until the session takes it into its model; and
  // whether a session began, after which there is no more of it.
  std::optional<early_text> early;
  bool early_over = false;
  // The exit restore ran: what exit handlers still draw or print comes out
  // with the colours reset after it, so that the terminal stays as it was
  // given back.
  bool shut_down = false;
  // Child programs started by a call that returns once they end (system)
  // and running now: a key wait leaves the terminal's modes to them.
  int children_lent = 0;
};

// The console, made at the first call (which also sets up what a fork
// does to it, see console_session.cpp).
console_state& the_console();

// The console if it was made, else null: for the paths that must not make
// it (a forked child about to exec).
console_state* console_if_made() noexcept;

// What the calling thread holds of the console. Plain thread-local data,
// read by a signal handler on the same thread.
struct console_hold {
  int depth = 0;              // console_lock levels held: more than 1, a handler re-entered
  bool holds_keys = false;    // the key mutex (a key wait, a line read)
  bool raw_written = false;   // a re-entered write's text went out past the model
  bool raw_mid_line = false;  // ...and left the terminal's cursor past column 1
  bool emitting = false;      // an operation's bytes are being written (emit)
  // Bytes a re-entered write read for the cursor question it interrupted
  // (the question's answer, keys typed before it), handed to that question.
  char handed[64] = {};
  int handed_size = 0;
};
console_hold& this_thread_hold() noexcept;

// The console's mutex, re-entered by the thread that holds it (a signal
// handler of the program's that prints): then it takes nothing, and the
// caller writes through write_raw alone (see the top of this file). The
// outermost lock, on its release, has the cursor asked again when a
// re-entered write went out meanwhile.
class console_lock {
 public:
  explicit console_lock(console_state& console) noexcept;
  ~console_lock();
  console_lock(const console_lock&) = delete;
  console_lock& operator=(const console_lock&) = delete;
  bool nested() const { return nested_; }

 private:
  console_state& console_;
  bool nested_;
};

// The key mutex for a key wait or a line read, noted as this thread's (a
// fork's child makes it anew unless the forking thread held it).
class key_turn {
 public:
  explicit key_turn(console_state& console);
  ~key_turn();
  key_turn(const key_turn&) = delete;
  key_turn& operator=(const key_turn&) = delete;

 private:
  console_state& console_;
};

// The descriptors, found at the first call.
console_descriptors& console_descriptors_of(console_state& console);

// The session, begun at the first call: the signal holds, key mode for the
// session where it holds it, the model and decoder in the terminal's
// encoding, the cursor asked of the terminal. Each call also takes key mode
// up again where a stop or a child program gave it back, and after a stop
// draws the screen again.
console_session& console_session_of(console_state& console);

// A child program or a fork may have moved the terminal's cursor since the
// last drawing (the session's cursor_stale): asks the terminal where it is,
// once, before the next drawing. Only where something is drawn: a key wait
// does not ask, since a forked child may be reading the same terminal.
void take_stale_cursor(console_state& console);

// Before each operation: the window size afresh, plain mode or not, and
// the terminal's cursor and colours taken as unknown, since other writers
// (standard error, a shell job) may have moved them since.
void refresh_console(console_state& console);

// subprog-core with write_through: whether the host wrote since the
// console last looked (/proc/self/io); if so, the cursor is to be asked.
void note_host_output(console_state& console);

// The terminal's size read afresh, the model and the view resized to it
// (the model to a DOS screen of its own when one was chosen).
void read_terminal_size(console_state& console);

// Once the exit restore ran: the colours reset after the bytes `out` of an
// operation, and what the terminal shows forgotten.
void settle_after_exit(console_state& console, std::string& out);

// The bytes of an operation, held with those not yet written: written at
// once with write_through, after the exit restore, or when a good deal is
// held, and otherwise at the next flush, which comes at the latest 16 ms
// after the first byte held (a thread of the console's waits for it).
// False when a write failed.
bool queue_output(console_state& console, std::string& bytes);

// Writes what is held, the terminal's cursor placed where the model has it
// first: before a key wait, a key-waiting check, a delay, a line read, a
// child program, a cursor question, an exit; and from queue_output. The
// terminal's size is looked at here, once a flush. False when the write
// failed.
bool flush_output(console_state& console);

// At a key-waiting check, the point a loop comes back to: what is held
// written as flush_output writes it. With each routine's bytes written as
// it ended (write_through), nothing is held, and the cursor is already
// where the last routine left it: then the terminal's size is not looked
// at (the next wait or delay looks), so that such a loop costs no system
// call here.
bool flush_at_check(console_state& console);

// The screen was changed behind the console's back (screen_was_changed):
// what is held is dropped (the model has it), what the terminal shows is
// forgotten, so that the next flush draws every cell the program wrote,
// and the terminal is asked where the other writer left its cursor.
// Nothing before the session began.
void forget_shown_screen(console_state& console);

// Before the program first chooses the cursor's look: the terminal's own
// look back on every way out.
void console_keep_cursor_look(console_state& console);

// The program's text at the cursor as cprintf writes it (or, `teletype`,
// as standard output's text), decoded as the program's text form says.
void write_program_text(console_session& session, std::string_view text, bool teletype,
                        std::string& out);

// Writes the bytes of one operation to the terminal, in full.
bool emit(const console_descriptors& descriptors, const std::string& bytes);

// An operation that wrote `text` (standard output's bytes on the teletype,
// else cprintf's), after a re-entered write went out past the model
// meanwhile: what was held goes out, then `text` as write_raw writes it,
// after that write, rather than drawn where the model put it, over it.
bool emit_text(console_state& console, std::string_view text, bool teletype);

// `text` on the terminal at its cursor, as the glyphs of its bytes, with
// CR, LF, backspace, bell (and, for the teletype, TAB) as controls; the
// model left alone. No allocation, no lock: for a write that re-entered
// the console from a signal handler.
void write_raw(console_state& console, std::string_view text, bool teletype) noexcept;

// Key mode, counted: the first user puts the terminal on `fd` in key mode,
// the last one out puts back what it found. False when `fd` is no terminal.
bool take_key_mode(console_state& console, int fd);
void drop_key_mode(console_state& console);
// After a stop (whose handler gave the terminal its modes back): key mode
// again for the users there are.
void retake_key_mode(console_state& console);

// Puts everything back (modes, colours, the cursor on a fresh line) and
// forgets the session and the descriptors.
void release_console(console_state& console);

// The lock a console routine holds (see the order above). Without the
// standard stream path it first flushes the host's std::cout and stdout,
// so that their text is on the terminal before the routine draws.
// What a routine does with the cursor: depends on where it is, or draws
// there (follows); puts it at a place of its own choosing (sets: gotoxy, a
// new window), for which the host's output since the last routine does not
// matter when the move is sent as an absolute one; or only sets or reads
// state of the console's own (none: the colours, the screen's size, the
// cursor's look, a read of the cells). The host's output is looked for
// only before a routine that follows the cursor.
enum class cursor_use { follows, sets, none };

class console_call {
 public:
  explicit console_call(cursor_use use = cursor_use::follows);
  ~console_call();
  console_call(const console_call&) = delete;
  console_call& operator=(const console_call&) = delete;

  console_state& state() const { return state_; }
  // A signal handler re-entered the console on the thread that holds it.
  bool nested() const { return lock_->nested(); }
  // The session, through console_session_of once per call: its checks
  // (key mode, a stop, a stale cursor) are made once for the routine.
  console_session& session() const {
    if (!session_taken_) {
      (void)console_session_of(state_);
      session_taken_ = true;
    }
    return state_.session;
  }
  const console_descriptors& descriptors() const { return console_descriptors_of(state_); }

 private:
  console_state& state_;
  FILE* out_;  // the stdout whose lock this call holds
  std::optional<console_lock> lock_;
  mutable bool session_taken_ = false;
};

// One drawing operation under a console_call: the session, the window size
// afresh, the model's change, and the bytes that show it in one write: what
// the change hands out at once (the bell, plain text), then what differs
// between the model and the terminal. Re-entered by a signal handler,
// nothing is drawn (see the top).
template <class Change>
bool draw(const console_call& call, Change change) {
  if (call.nested()) return true;
  console_session& session = call.session();
  take_stale_cursor(call.state());
  refresh_console(call.state());
  std::string immediate;
  change(session.model, immediate);
  std::string bytes;
  render(session.model, session.view, bytes, false);
  bytes += immediate;
  return queue_output(call.state(), bytes);
}

// One text-writing operation under a console_call: `text` written on the
// model, as the teletype (standard output) or as cprintf, and shown; or,
// re-entered by a signal handler, written by write_raw.
bool draw_text(const console_call& call, std::string_view text, bool teletype);

}  // namespace subprog::platform
