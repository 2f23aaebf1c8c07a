// SPDX-License-Identifier: MIT
// The console's state, shared by its parts (session, key wait, routines),
// and the lock every console routine holds.
//
// Lock order, so that nothing deadlocks: standard output's FILE lock first
// (a stdio call holds it while its text reaches the console), then the
// console's mutex. A key wait holds neither while it waits; it holds the
// key mutex, so that two threads reading keys take turns.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>

#include "sys/signals.hpp"
#include "terminal/console_descriptors.hpp"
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
  // The session itself holds key mode (the `subprog` link choice, keys on
  // the terminal): keys typed while no read waits stay unseen.
  bool session_keys = false;
  // A child program ran on the terminal: where the cursor went is asked of
  // the terminal at the next routine.
  bool cursor_stale = false;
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
  int emergency_slot = -1;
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
};

struct console_state {
  std::mutex mutex;      // guards everything below
  std::mutex key_mutex;  // held by a key wait
  console_descriptors descriptors;
  text_choice text;
  screen_choice screen;
  console_session session;
  // The exit restore ran: what standard output still sends goes out as
  // glyphs alone, the terminal stays as it was given back.
  bool shut_down = false;
};

console_state& the_console();

// The descriptors, found at the first call.
console_descriptors& console_descriptors_of(console_state& console);

// The session, begun at the first call: the signal holds, key mode for the
// session where it holds it, the model and decoder in the terminal's
// encoding, the cursor asked of the terminal. Each call also takes key mode
// up again where a stop or a child program gave it back, and after a stop
// draws the screen again.
console_session& console_session_of(console_state& console);

// Before each operation: the window size afresh, plain mode or not, and
// the terminal's cursor and colours taken as unknown, since other writers
// (standard error, a shell job) may have moved them since.
void refresh_console(console_state& console);

// Without the standard stream path, the host's own output may have moved
// the terminal's cursor: asks the terminal where it is (bounded; after one
// unanswered question it stops asking). Nothing with the path attached.
void refresh_cursor(console_state& console);

// Before the program first chooses the cursor's look: the terminal's own
// look back on every way out.
void console_keep_cursor_look(console_state& console);

// The program's text at the cursor as cprintf writes it, decoded as the
// program's text form says.
void write_program_text(console_session& session, std::string_view text, std::string& out);

// Writes the bytes of one operation to the terminal, in full.
bool emit(const console_descriptors& descriptors, const std::string& bytes);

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
class console_call {
 public:
  console_call();
  ~console_call();
  console_call(const console_call&) = delete;
  console_call& operator=(const console_call&) = delete;

  console_state& state() const { return state_; }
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
  std::unique_lock<std::mutex> lock_;
  mutable bool session_taken_ = false;
};

// One drawing operation under a console_call: the session, the window size
// afresh, the model's change, and the bytes that show it in one write: what
// the change hands out at once (the bell, plain text), then what differs
// between the model and the terminal.
template <class Change>
bool draw(const console_call& call, Change change) {
  console_session& session = call.session();
  refresh_console(call.state());
  std::string out;
  change(session.model, out);
  render(session.model, session.view, out);
  return emit(call.descriptors(), out);
}

}  // namespace subprog::platform
