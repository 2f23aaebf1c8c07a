// SPDX-License-Identifier: MIT
#include "terminal/tty.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "sys/process.hpp"
#include "sys/signal_channel.hpp"
#include "sys/sysio.hpp"

namespace subprog::platform {

// ---- Waiting ----------------------------------------------------------------

int wait_input(int fd, int timeout_ms, bool watch_signals) {
  const long until = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
  const int channel = watch_signals ? signal_channel_fd() : -1;
  for (;;) {
    pollfd pfd[2] = {{fd, POLLIN, 0}, {channel, POLLIN, 0}};
    int left = -1;
    if (until >= 0) {
      const long now = monotonic_ms();
      left = now >= until ? 0 : static_cast<int>(until - now);
    }
    const int n = ::poll(pfd, channel >= 0 ? 2 : 1, left);
    if (n < 0 && errno != EINTR) return -1;
    if (channel >= 0 && (pfd[1].revents & POLLIN) != 0 &&
        (take_signal_events() & kContinuedEvent) != 0) {
      return kContinued;
    }
    if (n > 0 && pfd[0].revents != 0) return pfd[0].revents;
    if (n == 0) return 0;
  }
}

long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool window_size(int fd, int& cols, int& rows) {
  winsize ws{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    return false;
  }
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

// ---- Finding the terminal ---------------------------------------------------

terminal_fd open_terminal() {
  const int fd = sys_open_own("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd >= 0) return {fd, true};
  for (const int candidate : {1, 2, 0}) {
    if (isatty(candidate) == 1) return {candidate, false};
  }
  return {};
}

bool in_foreground(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

// ---- Modes and the undo stack -----------------------------------------------

void undo_stack::write_slot(int at, const undo_entry& entry) {
  std::uint64_t words[kWords] = {};
  std::memcpy(words, &entry, sizeof entry);
  slot& s = slots_[at];
  const unsigned sequence = s.sequence.load(std::memory_order_relaxed);
  s.sequence.store(sequence + 1, std::memory_order_relaxed);
  // Release: no word is written before the odd sequence number.
  for (std::size_t k = 0; k < kWords; ++k) s.words[k].store(words[k], std::memory_order_release);
  s.sequence.store(sequence + 2, std::memory_order_release);
}

undo_stack::undo_entry undo_stack::read_slot(int at) const noexcept {
  const slot& s = slots_[at];
  std::uint64_t words[kWords];
  for (;;) {
    const unsigned before = s.sequence.load(std::memory_order_acquire);
    if ((before & 1) == 0) {
      // Acquire: the second look at the sequence comes after every word.
      for (std::size_t k = 0; k < kWords; ++k)
        words[k] = s.words[k].load(std::memory_order_acquire);
      if (s.sequence.load(std::memory_order_relaxed) == before) break;
    }
    // Written meanwhile on another thread, which goes on while this waits.
    sched_yield();
  }
  undo_entry entry;
  std::memcpy(&entry, words, sizeof entry);
  return entry;
}

bool undo_stack::push(const undo_entry& entry) {
  const std::lock_guard turn(turns_);
  const int n = count_.load(std::memory_order_relaxed);
  if (n == kCapacity) return false;
  write_slot(n, entry);
  // The entry is whole before a handler can see it counted.
  count_.store(n + 1, std::memory_order_release);
  return true;
}

bool undo_stack::push_mode(int fd, const termios& saved) {
  return push(undo_entry{true, fd, saved, nullptr, 0});
}

bool undo_stack::push_bytes(int fd, const char* bytes, std::size_t size) {
  return push(undo_entry{false, fd, termios{}, bytes, size});
}

void undo_stack::pop() {
  const std::lock_guard turn(turns_);
  const int n = count_.load(std::memory_order_relaxed);
  if (n == 0) return;
  // Undone while still counted: a handler that runs in between undoes it
  // too, never skips it.
  undo(read_slot(n - 1));
  count_.store(n - 1, std::memory_order_release);
}

void undo_stack::forget_newest() {
  const std::lock_guard turn(turns_);
  const int n = count_.load(std::memory_order_relaxed);
  if (n > 0) count_.store(n - 1, std::memory_order_release);
}

void undo_stack::drain() {
  const std::lock_guard turn(turns_);
  for (int n = count_.load(std::memory_order_relaxed); n > 0; --n) {
    undo(read_slot(n - 1));
    count_.store(n - 1, std::memory_order_release);
  }
}

bool undo_stack::newest_mode(int& fd, termios& saved) const {
  const std::lock_guard turn(turns_);
  for (int i = count_.load(std::memory_order_relaxed) - 1; i >= 0; --i) {
    const undo_entry entry = read_slot(i);
    if (!entry.is_mode) continue;
    fd = entry.fd;
    saved = entry.saved;
    return true;
  }
  return false;
}

void undo_stack::undo_all_kept() const noexcept {
  // No lock: this runs in signal handlers, on any thread, also on one that
  // holds the turn.
  for (int i = count_.load(std::memory_order_acquire) - 1; i >= 0; --i) undo(read_slot(i));
}

void undo_stack::undo(const undo_entry& entry) noexcept {
  if (entry.is_mode) {
    // A job in the background gave the modes back when it was stopped; a
    // change now would stop it again (SIGTTOU), at its exit too.
    if (!in_foreground(entry.fd)) return;
    // TCSANOW: keys typed ahead stay in the input queue.
    while (tcsetattr(entry.fd, TCSANOW, &entry.saved) != 0 && errno == EINTR) {
    }
    return;
  }
  // This runs in signal handlers too; nothing can be done about a failure.
  (void)signal_safe_write_full(entry.fd, entry.bytes, entry.size);
}

undo_stack& terminal_undo() {
  static undo_stack stack;
  return stack;
}

namespace {

// The key mode made from the modes `saved` found.
termios key_mode_of(const termios& saved) {
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // keys are not shown
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // no line editing, no wait for Enter
  raw.c_lflag |= ISIG;                            // Ctrl-C, Ctrl-\, Ctrl-Z send their signals
  raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl-V, Ctrl-O are keys
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl-S, Ctrl-Q are keys
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);   // Enter stays CR (13)
  raw.c_iflag &= ~static_cast<tcflag_t>(INLCR);   // Ctrl-J stays LF (10)
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNCR);   // CR is not dropped
  raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // 8-bit bytes stay whole
  raw.c_cc[VMIN] = 1;                             // a read returns with one byte...
  raw.c_cc[VTIME] = 0;                            // ...however long it takes (after poll)
  return raw;
}

}  // namespace

namespace {

// The modes each terminal descriptor had when the library first took it
// in this process (the console's screen, its keys): every key mode is made
// from them, whatever a child program or the host left on the terminal
// since, and the program's end puts them back (their entry stays at the
// bottom of the undo stack until then). Beside them, the key mode as the
// terminal took it, for in_key_mode. Plain data: a fork's child and the
// handlers read them.
struct first_modes {
  int fd = -1;
  termios found{};
  termios key{};
};
constexpr int kFirstModes = 2;
first_modes firsts[kFirstModes];
int first_count = 0;

first_modes* first_of(int fd) {
  for (int k = 0; k < first_count; ++k) {
    if (firsts[k].fd == fd) return &firsts[k];
  }
  return nullptr;
}

// Sets the key mode made from the first modes, and notes it as the
// terminal has it (the terminal may round a setting).
bool set_key_mode(first_modes& first) {
  const termios raw = key_mode_of(first.found);
  int rc = 0;
  while ((rc = tcsetattr(first.fd, TCSANOW, &raw)) != 0 && errno == EINTR) {
  }
  if (rc != 0) return false;
  if (tcgetattr(first.fd, &first.key) != 0) first.key = raw;
  return true;
}

bool same_modes(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || cfgetispeed(&a) != cfgetispeed(&b) ||
      cfgetospeed(&a) != cfgetospeed(&b)) {
    return false;
  }
  for (std::size_t k = 0; k < NCCS; ++k) {
    if (a.c_cc[k] != b.c_cc[k]) return false;
  }
  return true;
}

}  // namespace

bool note_first_modes(int fd) {
  if (first_of(fd) != nullptr) return true;
  termios now{};
  if (first_count == kFirstModes || tcgetattr(fd, &now) != 0) return false;
  if (!terminal_undo().push_mode(fd, now)) return false;
  firsts[first_count] = first_modes{fd, now, now};
  ++first_count;
  return true;
}

bool enter_key_mode(int fd) {
  termios saved{};
  if (first_of(fd) == nullptr) {
    // The first time: the modes found now are also the ones to go back to.
    if (!note_first_modes(fd)) return false;
    saved = first_of(fd)->found;
  } else if (tcgetattr(fd, &saved) != 0) {
    return false;
  }
  if (!terminal_undo().push_mode(fd, saved)) return false;
  if (!set_key_mode(*first_of(fd))) {
    terminal_undo().forget_newest();
    return false;
  }
  return true;
}

bool in_key_mode(int fd) {
  const first_modes* first = first_of(fd);
  if (first == nullptr) return true;  // never taken: nothing to take again
  termios now{};
  return tcgetattr(fd, &now) == 0 && same_modes(now, first->key);
}

void reenter_key_mode(int fd) {
  first_modes* first = first_of(fd);
  if (first != nullptr) (void)set_key_mode(*first);
}

void forget_first_modes() { first_count = 0; }

void leave_key_mode() { terminal_undo().pop(); }

// ---- Stops ------------------------------------------------------------------

namespace {

// Milliseconds the process spent stopped by on_stop, all told.
std::atomic<long> stopped_ms{0};

}  // namespace

long monotonic_ms_stopped() noexcept { return stopped_ms.load(std::memory_order_relaxed); }

extern "C" void on_stop(int sig, siginfo_t* /*info*/, void* /*context*/) {
  const int saved_errno = errno;
  terminal_undo().undo_all_kept();
  const long stopped_at = monotonic_ms();
  raise_with_default_action(sig);  // stopped here until SIGCONT
  stopped_ms.fetch_add(monotonic_ms() - stopped_at, std::memory_order_relaxed);
  post_signal_events(kContinuedEvent);
  errno = saved_errno;
}

extern "C" void on_continue(int /*sig*/, siginfo_t* /*info*/, void* /*context*/) {
  post_signal_events(kContinuedEvent);
}

}  // namespace subprog::platform
