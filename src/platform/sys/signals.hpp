// SPDX-License-Identifier: MIT
// Signals caught while the program holds something that must be put back
// first: the terminal's modes and colours, or a destination file in the
// middle of an append.
//
// The key wait, the console session and the copy each take a signal_hold
// for as long as they have something to put back. Holds are counted
// process-wide, signal by signal: the first hold of a signal installs its
// handler, the last one to end gives the signal back what it had, so two
// copies on two threads stay covered until both have ended. A handler is
// only ever installed over the default action: a signal the program
// ignores (nohup, a background job of a shell without job control) stays
// ignored, and one the program catches itself keeps its handler.
#pragma once

#include <signal.h>

#include <cstddef>
#include <span>

namespace subprog::platform {

// Every signal whose default action ends the process, with or without a
// core dump, except SIGKILL and SIGSTOP, which cannot be caught: the POSIX
// list (SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
// SIGSEGV, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
// SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS), Linux's SIGSTKFLT and SIGPWR, and
// the real-time signals.
std::span<const int> fatal_signals() noexcept;

// Whether the kernel raised the signal `info` describes for a system call
// of this very process: SIGXFSZ for a write past the file-size limit,
// SIGPIPE for a write to a pipe that nobody reads. Such a signal comes as
// SI_USER from this process's own id; one sent by `kill` from elsewhere
// carries the sender's id.
bool raised_by_own_call(const siginfo_t* info) noexcept;

using signal_handler = void (*)(int sig, siginfo_t* info, void* context);

// The handler of the fatal signals: the emergency restorers, then the end
// of the process by `sig`. The one exception is a SIGXFSZ raised by this
// process's own write (see raised_by_own_call): it is let pass, and the
// write fails with EFBIG like any other failed write, so that a file-size
// limit reached during a copy puts the destination back and ends in the
// copy's failure, not in a partial text. Async-signal-safe.
extern "C" void end_by_signal(int sig, siginfo_t* info, void* context);

// For a program that wants no SIGPIPE or SIGXFSZ of its own writes (a
// command whose standard output may be a pipe whose reader went away, or a
// file past `ulimit -f`): the signal raised by this process's own write is
// let pass, so the write fails with EPIPE or EFBIG; one sent by another
// process ends the program as end_by_signal does, after the restorers.
// Each is installed only over the default action, for the rest of the run:
// one the program was started with ignored stays ignored.
void pass_own_write_signals() noexcept;

// While alive, `handler` (end_by_signal unless given) is the disposition of
// each signal of `signals` that had its default action when the first hold
// of it began (see above). On the last hold's end, a signal gets back what
// it had, unless the program installed something else meanwhile. One
// sigaction call each way reads the disposition and sets the new one (a
// second only for a signal the program handles or ignores, which gets its
// own back at once), with the signals being changed blocked on the calling
// thread meanwhile, so that none meets a handler installed by mistake. While one of these handlers
// runs, the fatal signals wait. Holds of one signal all name the same handler. A system call the
// handler interrupts goes on (SA_RESTART) unless the hold says `interrupt`: then it fails with
// EINTR, for a wait that must look again once the signal came.
enum class after_handler { restart, interrupt };

class signal_hold {
 public:
  explicit signal_hold(std::span<const int> signals, signal_handler handler = end_by_signal,
                       after_handler then = after_handler::restart) noexcept;
  ~signal_hold();
  signal_hold(const signal_hold&) = delete;
  signal_hold& operator=(const signal_hold&) = delete;

 private:
  static constexpr std::size_t kMax = 96;
  int signals_[kMax];
  std::size_t count_ = 0;
};

// Blocks `signals` on the calling thread for its lifetime, for a change
// that a handler must see whole or not at all.
class signals_blocked {
 public:
  explicit signals_blocked(std::span<const int> signals) noexcept;
  ~signals_blocked();
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t saved_;
};

// Blocks every signal on the calling thread for its lifetime; a thread
// started meanwhile inherits the full mask, so that only the thread that
// started it takes signals.
class all_signals_blocked {
 public:
  all_signals_blocked() noexcept;
  ~all_signals_blocked();
  all_signals_blocked(const all_signals_blocked&) = delete;
  all_signals_blocked& operator=(const all_signals_blocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace subprog::platform
