// SPDX-License-Identifier: MIT
// The terminal's descriptors: waiting for input, finding the terminal, its
// modes and the undo stack of every change made to it, and what a stop by
// the job-control keys does to them.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace subprog::platform {

// ---- Waiting ----------------------------------------------------------------
// (Reads and writes go through the wrappers of sysio.hpp.)

// wait_input's answer when the process was stopped and has been continued
// since the last wait took the news, during this wait or before it (see
// on_stop below): the caller may have to show its screen again and take its
// terminal modes up again.
inline constexpr int kContinued = -2;

// Waits up to `timeout_ms` (-1: no limit) for input on `fd`, retrying after
// EINTR with the time left. Returns poll's revents, 0 on time-out,
// kContinued after a stop, -1 on error. `watch_signals` false: the signal
// channel is not looked at (a wait with the signals that post to it
// blocked), and kContinued never comes.
int wait_input(int fd, int timeout_ms, bool watch_signals = true);

// Milliseconds of a monotonic clock.
long monotonic_ms();

// Milliseconds the process has spent stopped by on_stop (the suspend key
// during a wait) since it started: a delay does not count them.
long monotonic_ms_stopped() noexcept;

// The terminal's window size; false when it does not tell.
bool window_size(int fd, int& cols, int& rows);

// ---- Finding the terminal ---------------------------------------------------

struct terminal_fd {
  int fd = -1;         // -1: no terminal
  bool owned = false;  // opened here (and to be closed here)
};

// The controlling terminal (/dev/tty), else the first terminal among
// descriptors 1, 2 and 0.
terminal_fd open_terminal();

// False when the terminal on `fd` is this process's controlling terminal
// and another process group is in its foreground: the process runs as a
// background job, and changing the modes (or, with TOSTOP, writing) would
// stop it with SIGTTOU. True for a terminal that is not the controlling
// one: job control does not apply to it.
bool in_foreground(int fd);

// ---- Modes and the undo stack -----------------------------------------------

// Changes made to terminals, newest last, each with what undoes it. The
// entries are plain data so that an async-signal-safe path can undo them.
//
// Any thread may push and pop; those calls take turns (a mutex). A signal
// handler on any thread may read the stack at any moment, without the
// mutex (undo_all_kept): each entry is published whole before the count
// that makes it visible, and undone before the count drops, so a handler
// sees every change in force (and may undo one twice, which does no harm:
// each undo sets a state, it does not toggle one). An entry's place may be
// taken again by a push on another thread while a handler reads it: the
// entry's words are atomics behind a sequence number, odd while they are
// written, and the handler reads them again until it has them whole.
class undo_stack {
 public:
  static constexpr int kCapacity = 8;

  // Remembers `saved` to be set again on `fd`.
  bool push_mode(int fd, const termios& saved);
  // Remembers fixed bytes (a static string) to be written to `fd`.
  bool push_bytes(int fd, const char* bytes, std::size_t size);

  int size() const { return count_.load(std::memory_order_acquire); }
  // Undoes the newest change.
  void pop();
  // Drops the newest change without undoing it (it was undone already).
  void forget_newest();
  // The newest terminal mode change: its descriptor and the modes it
  // replaced. False when there is none.
  bool newest_mode(int& fd, termios& saved) const;
  // Undoes every change, newest first, and forgets them.
  void drain();
  // Puts back what every change replaced, newest first, but keeps the
  // entries (the changes are made again later: a stopped job that goes on;
  // or the process ends: a fatal signal). Async-signal-safe.
  void undo_all_kept() const noexcept;

 private:
  struct undo_entry {
    bool is_mode;
    int fd;
    termios saved;
    const char* bytes;
    std::size_t size;
  };
  static constexpr std::size_t kWords = (sizeof(undo_entry) + 7) / 8;
  // One entry's place, as a handler on any thread reads it.
  struct slot {
    std::atomic<unsigned> sequence{0};  // odd while the words are written
    std::atomic<std::uint64_t> words[kWords]{};
  };

  bool push(const undo_entry& entry);
  void write_slot(int at, const undo_entry& entry);
  undo_entry read_slot(int at) const noexcept;
  static void undo(const undo_entry& entry) noexcept;

  slot slots_[kCapacity];
  std::atomic<int> count_{0};
  mutable std::mutex turns_;  // pushes, pops and drops take turns
};

// The stack of the process's terminal changes.
undo_stack& terminal_undo();

// Notes the modes of the terminal on `fd` as the library first found them
// in this process, pushing them on terminal_undo(), where they stay until
// the program's end puts them back; nothing when they were noted already.
// Every later key mode on `fd` is made from them. False when `fd` is no
// terminal (or the stack is full).
bool note_first_modes(int fd);

// Puts the terminal on `fd` in the mode for reading single keys, pushing
// the old mode on terminal_undo(). The key mode is made from the first
// modes (note_first_modes, done here if it was not), so that every mode the
// console needs (ISIG, OPOST and the rest) is as at the start, whatever a
// child program left. The interrupt, quit and suspend keys keep their
// meaning (the terminal sends SIGINT, SIGQUIT, SIGTSTP). False (nothing
// changed) when `fd` is no terminal.
bool enter_key_mode(int fd);

// Puts back the mode enter_key_mode replaced (the newest undo entry).
void leave_key_mode();

// Whether the terminal on `fd` is in key mode now, every mode as the
// console set it: a stop or a child program may have given it other modes
// (its own, or a raw mode of the child's). True when the console never
// took it.
bool in_key_mode(int fd);

// Key mode on `fd` once more, made from the first modes, after a stop or a
// child program gave the terminal other modes.
void reenter_key_mode(int fd);

// The undo stack was emptied (undone or forgotten): the next key mode
// notes the terminal's modes then as its first ones.
void forget_first_modes();

// ---- Stops ------------------------------------------------------------------

// The job-control stop signals that a key wait catches: SIGTSTP (the
// suspend key, or kill -TSTP).
inline constexpr int kStopSignals[] = {SIGTSTP};

// Handler for the stop signals: puts the terminal as found, for the shell,
// stops as the signal does by default, and once continued posts it on the
// signal channel, where wait_input finds it and
// answers kContinued, however long before the wait it came. The changes
// stay on the undo stack; whoever waited takes them up again.
extern "C" void on_stop(int sig, siginfo_t* info, void* context);

// SIGCONT, which a read of a background job waits for (the terminal stops
// the job; `fg` continues it in the foreground).
inline constexpr int kContinueSignals[] = {SIGCONT};

// Handler for SIGCONT: posts the continue on the signal channel.
extern "C" void on_continue(int sig, siginfo_t* info, void* context);

}  // namespace subprog::platform
