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

// What a wait found, besides a key in the decoder.
enum class wait_outcome { key, continued, ended };

bool sighup_ignored() {
  struct sigaction now {};
  return ::sigaction(SIGHUP, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
         now.sa_handler == SIG_IGN;
}

// The terminal hung up. The program cannot go on: the terminal put back as
// far as it can be, and the end the hangup signal gives, unless the program
// ignores that signal (nohup): then the keys have simply run out.
wait_outcome hung_up() {
  if (sighup_ignored()) return wait_outcome::ended;
  run_emergency();
  die_by_signal(SIGHUP);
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
// process was stopped and continued meanwhile, or the input ended.
wait_outcome wait_for_key(console_state& console, int fd) {
  for (;;) {
    long deadline = -1;
    {
      const std::lock_guard lock(console.mutex);
      if (console.session.decoder.has_key()) return wait_outcome::key;
      deadline = console.session.decoder.deadline();
    }
    int timeout = -1;
    if (deadline >= 0) {
      const long left = deadline - monotonic_ms();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    const int events = wait_input(fd, timeout);
    if (events == kContinued) return wait_outcome::continued;
    if (events < 0) return hung_up();
    if (events == 0) {
      const std::lock_guard lock(console.mutex);
      console.session.decoder.advance(monotonic_ms());
      continue;
    }
    if ((events & POLLIN) == 0) return hung_up();  // POLLHUP or POLLERR alone
    char buf[64];
    const ssize_t n = sys_read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;  // poll again
    if (n <= 0) return hung_up();  // 0 or EIO after a hangup; any other error alike
    const std::lock_guard lock(console.mutex);
    console.session.decoder.feed(buf, static_cast<std::size_t>(n), monotonic_ms());
  }
}

// A read of the terminal by a background job: the terminal stops the job
// (SIGTTIN) until it is brought to the foreground, and the continue then
// interrupts the read, so that the wait starts again in key mode. A byte
// read here (the terminal lets background jobs read when SIGTTIN is
// ignored) is a key as from redirected input.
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
  ended = true;
  key = kEndOfInputKey;
  return background_read::key;
}

int read_terminal_key(console_state& console, int fd) {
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
      const std::lock_guard lock(console.mutex);
      console.session.input_ended = ended;
      return key;
    }
    const wait_outcome waited = wait_for_key(console, fd);
    const console_call call;
    // The modes found on entry, also after a stop: the next round takes key
    // mode afresh from what the terminal has then.
    drop_key_mode(call.state());
    if (waited == wait_outcome::key) return call.session().decoder.next_key();
    if (waited == wait_outcome::ended) {
      console.session.input_ended = true;
      return kEndOfInputKey;
    }
    // Continued after a stop: key mode again where the session holds it, and
    // the screen as the program left it.
    retake_key_mode(call.state());
    call.session().model.take_whole_screen();
    call.session().view.forget();
    (void)draw(call, [](screen_model&, std::string&) {});
  }
}

}  // namespace

int read_next_key() {
  console_state& console = the_console();
  int fd = -1;
  bool terminal = false;
  {
    const console_call call;
    console_session& session = call.session();
    if (session.decoder.has_key()) return session.decoder.next_key();
    if (session.input_ended) return kEndOfInputKey;
    fd = call.descriptors().key_fd;
    terminal = call.descriptors().key_is_terminal;
  }
  if (terminal) return read_terminal_key(console, fd);
  // No handlers of its own: with a terminal the session holds them, and
  // without one there is nothing to put back.
  bool ended = false;
  const int key = read_plain_byte(fd, ended);
  if (ended) {
    const std::lock_guard lock(console.mutex);
    console.session.input_ended = true;
  }
  return key;
}

int read_key() {
  console_state& console = the_console();
  const std::lock_guard keys(console.key_mutex);
  {
    const std::lock_guard lock(console.mutex);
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
    const std::lock_guard lock(console.mutex);
    if (console.session.decoder.has_key())
      console.session.owed_scan = console.session.decoder.next_key();
  }
  return key;
}

}  // namespace subprog::platform
