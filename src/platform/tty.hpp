// The terminal's descriptors: waiting for input, finding the terminal, its
// modes and the undo stack of every change made to it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace subprog::platform {

// ---- Waiting ----------------------------------------------------------------
// (Reads and writes go through the wrappers of sysio.hpp.)

// Waits up to `timeout_ms` (-1: no limit) for input on `fd`, retrying after
// EINTR with the time left. Returns poll's revents, 0 on time-out, -1 on error.
int wait_input(int fd, int timeout_ms);

// Milliseconds of a monotonic clock.
long monotonic_ms();

// The terminal's window size; false when it does not tell.
bool window_size(int fd, int& cols, int& rows);

// ---- Finding the terminal ---------------------------------------------------

struct TerminalFd {
  int fd = -1;         // -1: no terminal
  bool owned = false;  // opened here (and to be closed here)
};

// The controlling terminal (/dev/tty), else the first terminal among
// descriptors 1, 2 and 0.
TerminalFd open_terminal();

// True when `fd` is a terminal and the controlling terminal of this
// process's session. (A descriptor opened as /dev/tty reports the device
// /dev/tty itself to fstat, so device numbers cannot show this.)
bool is_controlling_terminal(int fd);

// ---- Modes and the undo stack -----------------------------------------------

// Changes made to terminals, newest last, each with what undoes it. The
// entries are plain data so that an async-signal-safe path can undo them.
class UndoStack {
 public:
  static constexpr int kCapacity = 8;

  // Remembers `saved` to be set again on `fd`.
  bool push_mode(int fd, const termios& saved);
  // Remembers fixed bytes (a static string) to be written to `fd`.
  bool push_bytes(int fd, const char* bytes, std::size_t size);

  int size() const { return count_; }
  // Undoes the newest change.
  void pop();
  // Undoes every change, newest first. Async-signal-safe.
  void drain() noexcept;
  // Puts back what every change replaced, newest first, but keeps the
  // entries (the changes are made again later: a stopped job that goes on).
  // Async-signal-safe.
  void undo_all_kept() const noexcept;

 private:
  struct Entry {
    bool is_mode;
    int fd;
    termios saved;
    const char* bytes;
    std::size_t size;
  };
  static void undo(const Entry& entry) noexcept;

  Entry entries_[kCapacity]{};
  volatile int count_ = 0;
};

// The stack of the process's terminal changes.
UndoStack& terminal_undo();

// Puts the terminal on `fd` in the mode for reading single keys, pushing
// the old mode on terminal_undo(). False (nothing changed) when `fd` is no
// terminal.
bool enter_key_mode(int fd);

// Puts back the mode enter_key_mode replaced (the newest undo entry).
void leave_key_mode();

// While alive (around a wait for a key or for the terminal's answer):
// SIGTERM, SIGHUP, SIGINT and SIGQUIT run the emergency restorers and end
// the process by that signal; SIGTSTP puts the terminal back as found, stops
// the process, and on SIGCONT takes key mode up again. Signals the program
// ignores stay ignored.
class WaitSignalScope {
 public:
  WaitSignalScope();
  ~WaitSignalScope();
  WaitSignalScope(const WaitSignalScope&) = delete;
  WaitSignalScope& operator=(const WaitSignalScope&) = delete;

 private:
  static constexpr int kCount = 5;
  struct ::sigaction saved_[kCount];
};

}  // namespace subprog::platform
