// SPDX-License-Identifier: MIT
// The key wait behind getch: one key from the terminal in key mode, from a
// background job's terminal once it is in the foreground, or from
// redirected input, one byte a key.
//
// A wait holds the key mutex and, while it waits, no other lock: text
// written on other threads meanwhile reaches the screen.
#include "terminal/key_wait.hpp"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "sys/process.hpp"
#include "sys/signals.hpp"
#include "sys/sysio.hpp"
#include "terminal/console_state.hpp"
#include "terminal/tty.hpp"

namespace subprog::platform {
namespace {

// getch's answer once redirected input has run out: Ctrl-Z, the DOS end of
// a text file.
constexpr int kEndOfInputKey = 26;

// How often a key wait looks whether the terminal is still in key mode: a
// child program that had it (a forked child's exec, posix_spawn) may have
// ended and left other modes; the wait takes key mode back, so that the
// next key is read and not echoed. Only while a wait runs.
constexpr int kModeCheckMs = 100;

// What a wait found, besides a key in the decoder.
enum class wait_outcome { key, continued, ended };

// What SIGHUP does in the program now.
enum class hangup_action { end, ignored, handler };

hangup_action sighup_action() {
  struct sigaction now {};
  if (::sigaction(SIGHUP, nullptr, &now) != 0) return hangup_action::end;
  if ((now.sa_flags & SA_SIGINFO) != 0) {
    return now.sa_sigaction == end_by_signal ? hangup_action::end : hangup_action::handler;
  }
  if (now.sa_handler == SIG_IGN) return hangup_action::ignored;
  return now.sa_handler == SIG_DFL ? hangup_action::end : hangup_action::handler;
}

// The terminal hung up. Unless the program says otherwise the program
// cannot go on: the terminal put back as far as it can be, and the end the
// hangup signal gives. Under nohup (SIGHUP ignored) the keys have simply
// run out. With a handler of the program's own: the terminal put back, the
// handler run (as the hangup runs it), and if it returns, the keys have run
// out.
wait_outcome hung_up() {
  switch (sighup_action()) {
    case hangup_action::ignored:
      return wait_outcome::ended;
    case hangup_action::handler:
      terminal_undo().undo_all_kept();
      (void)::raise(SIGHUP);
      return wait_outcome::ended;
    case hangup_action::end:
      break;
  }
  run_emergency();
  die_by_signal(SIGHUP);
}

// Key mode again when the terminal lost it while the wait ran and no child
// program started by system (which takes it back itself on return) still
// has the terminal.
void keep_key_mode(console_state& console, int fd) {
  if (console.children_lent > 0 || console.session.key_mode_users == 0) return;
  if (!in_key_mode(fd) && in_foreground(fd)) reenter_key_mode(fd);
}

// Waits until one byte can be read from a descriptor set to non-blocking:
// a read that would block is no end of input.
void wait_readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
  }
}

// One byte of input that is not the terminal in key mode.
int read_plain_byte(int fd, bool& ended) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = sys_read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_readable(fd);
      continue;
    }
    ended = true;  // the end, or a read error: no more keys either way
    return kEndOfInputKey;
  }
}

// Waits, with the terminal in key mode, until the decoder has a key, the
// process was stopped and continued meanwhile, or the input ended. The
// keys are read from `reader`, the terminal on `fd` opened non-blocking.
wait_outcome wait_for_key(console_state& console, int fd, int reader) {
  for (;;) {
    long deadline = -1;
    {
      const console_lock lock(console);
      if (console.session.decoder.has_key()) return wait_outcome::key;
      deadline = console.session.decoder.deadline();
    }
    int timeout = kModeCheckMs;
    if (deadline >= 0) {
      const long left = deadline - monotonic_ms();
      timeout = left <= 0 ? 0 : left < kModeCheckMs ? static_cast<int>(left) : kModeCheckMs;
    }
    const int events = wait_input(reader, timeout);
    if (events == kContinued) return wait_outcome::continued;
    if (events < 0) return hung_up();
    if (events == 0) {
      const console_lock lock(console);
      console.session.decoder.advance(monotonic_ms());
      keep_key_mode(console, fd);
      continue;
    }
    if ((events & POLLIN) == 0) return hung_up();  // POLLHUP or POLLERR alone
    char buf[64];
    // Another reader of the terminal may have taken the bytes: poll again.
    const ssize_t n = sys_read(reader, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return hung_up();  // 0 or EIO after a hangup; any other error alike
    const console_lock lock(console);
    console.session.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
  }
}

// A read of the terminal by a background job: the terminal stops the job
// (SIGTTIN) until it is brought to the foreground, and the continue then
// interrupts the read, so that the wait starts again in key mode. Where the
// job cannot be stopped, Linux refuses the read with EIO instead: SIGTTIN
// ignored or blocked, or a process group with no parent in the session to
// bring it to the foreground (orphaned). Waiting would then wait for ever,
// so the keys have run out, as at the end of redirected input. A byte read
// here (the job was brought to the foreground between the check and the
// read) is a key as from redirected input.
enum class background_read { retry, key };

background_read read_in_background(int fd, int& key, bool& ended) {
  const signal_hold continues(kContinueSignals, on_continue, after_handler::interrupt);
  unsigned char byte = 0;
  const ssize_t n = ::read(fd, &byte, 1);
  if (n == 1) {
    key = byte;
    return background_read::key;
  }
  if (n < 0 && errno == EINTR) return background_read::retry;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    wait_readable(fd);
    return background_read::retry;
  }
  // EIO (the read refused, see above), the end after a hangup, or another
  // error: no more keys either way.
  ended = true;
  key = kEndOfInputKey;
  return background_read::key;
}

// After a stop: key mode again where the session holds it, and the screen
// as the program left it.
void take_the_terminal_again(const console_call& call) {
  retake_key_mode(call.state());
  call.session().model.take_whole_screen();
  call.session().view.forget();
  (void)draw(call, [](screen_model&, std::string&) {});
}

int read_terminal_key(console_state& console, int fd, int reader) {
  // The handlers go in before the mode changes, so that a signal at any
  // moment of the wait finds the terminal's restorer in place.
  const signal_hold fatal(fatal_signals());
  const signal_hold stops(kStopSignals, on_stop);
  for (;;) {
    bool keyed = false;
    {
      const console_call call;
      keyed = in_foreground(fd) && take_key_mode(call.state(), fd);
    }
    if (!keyed) {
      int key = 0;
      bool ended = false;
      if (read_in_background(fd, key, ended) == background_read::retry) continue;
      const console_lock lock(console);
      console.session.input_ended = ended;
      return key;
    }
    const wait_outcome waited = wait_for_key(console, fd, reader);
    const console_call call;
    // The modes found on entry, also after a stop: the next round takes key
    // mode afresh from what the terminal has then.
    drop_key_mode(call.state());
    if (waited == wait_outcome::key) return call.session().decoder.next_key();
    if (waited == wait_outcome::ended) {
      console.session.input_ended = true;
      return kEndOfInputKey;
    }
    // Continued after a stop.
    take_the_terminal_again(call);
  }
}

}  // namespace

bool key_is_waiting() {
  console_state& console = the_console();
  int fd = -1;
  int reader = -1;
  bool terminal = false;
  bool keyed = false;
  {
    const console_call call(cursor_use::none);
    console_session& session = call.session();
    // The point at which a loop looks for a key: what it drew goes out.
    if (!call.nested()) (void)flush_at_check(call.state());
    if (session.owed_scan >= 0 || session.input_ended) return true;
    session.decoder.advance(monotonic_ms());  // a lone Esc whose time is up
    if (session.decoder.has_key()) return true;
    fd = call.descriptors().key_fd;
    terminal = call.descriptors().key_is_terminal;
    if (terminal) reader = reading_fd(call.state().descriptors.key_reader, fd);
    keyed = session.key_mode_users > 0;
  }
  if (fd < 0) return true;  // no keys at all: getch gives 26 at once
  pollfd pfd{terminal ? reader : fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&pfd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  // Input that is not a terminal: a byte, or its end (the next getch
  // gives 26). A terminal in its own line mode (subprog-core between
  // waits): a line typed whole.
  if (!terminal || !keyed) return true;
  if ((pfd.revents & POLLIN) == 0) return true;  // hung up: getch ends the keys
  char buf[64];
  const ssize_t n = sys_read(reader, buf, sizeof buf);
  const console_lock lock(console);
  if (n > 0) console.session.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
  return console.session.decoder.has_key();
}

void wait_for_ms(int ms) {
  if (ms <= 0) return;
  {
    // The session begun, so that its handlers and key mode are in place,
    // and what the program drew shown for the time of the wait.
    const console_call call;
    (void)call.session();
    if (!call.nested()) (void)flush_output(call.state());
  }
  // As at a key wait: a fatal signal puts the terminal back before the end,
  // the suspend key stops the program with the terminal given back.
  const signal_hold fatal(fatal_signals());
  const signal_hold stops(kStopSignals, on_stop);
  const long start = monotonic_ms();
  const long stopped_before = monotonic_ms_stopped();
  struct after_the_wait {
    ~after_the_wait() {
      console_state& console = the_console();
      const console_lock lock(console);
      console.session.recheck = true;
    }
  } const recheck;
  for (;;) {
    const long waited = monotonic_ms() - start - (monotonic_ms_stopped() - stopped_before);
    if (waited >= ms) return;
    const int events = wait_input(-1, static_cast<int>(ms - waited));
    if (events == kContinued) {
      const console_call call;
      take_the_terminal_again(call);
    }
  }
}

int read_next_key() {
  console_state& console = the_console();
  int fd = -1;
  int reader = -1;
  bool terminal = false;
  {
    const console_call call;
    console_session& session = call.session();
    if (session.decoder.has_key()) return session.decoder.next_key();
    if (session.input_ended) return kEndOfInputKey;
    // A wait for a key: what the program drew is on the screen first.
    if (!call.nested()) (void)flush_output(call.state());
    fd = call.descriptors().key_fd;
    terminal = call.descriptors().key_is_terminal;
    if (terminal) reader = reading_fd(call.state().descriptors.key_reader, fd);
  }
  if (terminal) return read_terminal_key(console, fd, reader);
  // No handlers of its own: with a terminal the session holds them, and
  // without one there is nothing to put back.
  bool ended = false;
  const int key = read_plain_byte(fd, ended);
  if (ended) {
    const console_lock lock(console);
    console.session.input_ended = true;
  }
  return key;
}

int read_key() {
  console_state& console = the_console();
  const key_turn keys(console);
  // After a key wait the terminal's size is looked at again (the user may
  // have resized it meanwhile) before the next drawing.
  struct after_the_wait {
    console_state& console;
    ~after_the_wait() {
      const console_lock lock(console);
      console.session.recheck = true;
    }
  } const recheck{console};
  {
    const console_lock lock(console);
    if (console.session.owed_scan >= 0) {
      const int scan = console.session.owed_scan;
      console.session.owed_scan = -1;
      return scan;
    }
  }
  const int key = read_next_key();
  if (key == 0) {
    // An extended key of the terminal comes as 0 and its scan code
    // together: the scan code is owed to the next getch, whatever reads keys
    // in between. (A NUL byte of redirected input is one key on its own.)
    const console_lock lock(console);
    if (console.session.decoder.has_key())
      console.session.owed_scan = console.session.decoder.next_key();
  }
  return key;
}

}  // namespace subprog::platform
