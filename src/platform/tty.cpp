#include "platform/tty.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/process.hpp"
#include "platform/sysio.hpp"

namespace subprog::platform {

// ---- Waiting ----------------------------------------------------------------

int wait_input(int fd, int timeout_ms) {
  const long until = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    int left = -1;
    if (until >= 0) {
      const long now = monotonic_ms();
      left = now >= until ? 0 : static_cast<int>(until - now);
    }
    const int n = ::poll(&pfd, 1, left);
    if (n > 0) return pfd.revents;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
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

TerminalFd open_terminal() {
  const int fd = sys_open("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd >= 0) return {fd, true};
  for (const int candidate : {1, 2, 0}) {
    if (isatty(candidate) == 1) return {candidate, false};
  }
  return {};
}

bool is_controlling_terminal(int fd) {
  if (isatty(fd) != 1) return false;
  const pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0);
}

// ---- Modes and the undo stack -----------------------------------------------

bool UndoStack::push_mode(int fd, const termios& saved) {
  if (count_ == kCapacity) return false;
  entries_[count_] = Entry{true, fd, saved, nullptr, 0};
  count_ = count_ + 1;
  return true;
}

bool UndoStack::push_bytes(int fd, const char* bytes, std::size_t size) {
  if (count_ == kCapacity) return false;
  entries_[count_] = Entry{false, fd, termios{}, bytes, size};
  count_ = count_ + 1;
  return true;
}

void UndoStack::pop() {
  if (count_ == 0) return;
  count_ = count_ - 1;
  undo(entries_[count_]);
}

void UndoStack::drain() noexcept {
  while (count_ > 0) {
    count_ = count_ - 1;
    undo(entries_[count_]);
  }
}

void UndoStack::undo_all_kept() const noexcept {
  for (int i = count_ - 1; i >= 0; --i) undo(entries_[i]);
}

void UndoStack::undo(const Entry& entry) noexcept {
  if (entry.is_mode) {
    // TCSANOW: keys typed ahead stay in the input queue.
    while (tcsetattr(entry.fd, TCSANOW, &entry.saved) != 0 && errno == EINTR) {
    }
    return;
  }
  // This runs in signal handlers too; nothing can be done about a failure.
  (void)signal_safe_write_full(entry.fd, entry.bytes, entry.size);
}

UndoStack& terminal_undo() {
  static UndoStack stack;
  return stack;
}

namespace {

// The key mode in force, for the handler that takes it up again after a
// stop. Plain data written before the handlers can run.
struct ActiveKeyMode {
  volatile sig_atomic_t on = 0;
  int fd = -1;
  termios raw{};
};
ActiveKeyMode active_key_mode;

}  // namespace

bool enter_key_mode(int fd) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // keys are not shown
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // no line editing, no wait for Enter
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);    // Ctrl-C, Ctrl-Z, Ctrl-\ are keys
  raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl-V, Ctrl-O are keys
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl-S, Ctrl-Q are keys
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);   // Enter stays CR (13)
  raw.c_iflag &= ~static_cast<tcflag_t>(INLCR);   // Ctrl-J stays LF (10)
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNCR);   // CR is not dropped
  raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // 8-bit bytes stay whole
  raw.c_cc[VMIN] = 1;                             // a read returns with one byte...
  raw.c_cc[VTIME] = 0;                            // ...however long it takes (after poll)
  if (!terminal_undo().push_mode(fd, saved)) return false;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    terminal_undo().pop();
    return false;
  }
  active_key_mode.fd = fd;
  active_key_mode.raw = raw;
  active_key_mode.on = 1;
  return true;
}

void leave_key_mode() {
  active_key_mode.on = 0;
  terminal_undo().pop();
}

namespace {

constexpr int kWaitSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP};

void on_fatal_signal(int sig) {
  run_emergency();
  die_by_signal(sig);
}

// Step 1: the terminal as found, for the shell; Step 2: stop as SIGTSTP
// does by default (the signal unblocked and raised again with the default
// action); Step 3: once continued, this handler back and key mode again.
void on_stop(int sig) {
  const int saved_errno = errno;
  terminal_undo().undo_all_kept();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction mine {};
  sigaction(sig, &fallback, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  (void)raise(sig);  // stopped here until SIGCONT; nothing to do if not
  sigaction(sig, &mine, nullptr);
  if (active_key_mode.on != 0) {
    while (tcsetattr(active_key_mode.fd, TCSANOW, &active_key_mode.raw) != 0 && errno == EINTR) {
    }
  }
  errno = saved_errno;
}

}  // namespace

WaitSignalScope::WaitSignalScope() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (const int sig : kWaitSignals) sigaddset(&action.sa_mask, sig);
  for (int i = 0; i < kCount; ++i) {
    action.sa_handler = kWaitSignals[i] == SIGTSTP ? on_stop : on_fatal_signal;
    sigaction(kWaitSignals[i], &action, &saved_[i]);
    // A signal the program was told to ignore (nohup) stays ignored.
    if (saved_[i].sa_handler == SIG_IGN) sigaction(kWaitSignals[i], &saved_[i], nullptr);
  }
}

WaitSignalScope::~WaitSignalScope() {
  for (int i = 0; i < kCount; ++i) sigaction(kWaitSignals[i], &saved_[i], nullptr);
}

}  // namespace subprog::platform
