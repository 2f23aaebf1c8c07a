// Signals that end the program, caught while the program holds something
// that must be put back first: the terminal's modes and colours, or a
// destination file in the middle of an append.
//
// The key wait, the console and the copy each hold a signal_scope for as
// long as they have something to put back. Its handler runs the emergency
// restorers of process.hpp and then ends the process by the same signal, so
// that the shell sees the status (and the core dump) the signal gives by
// default.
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

// The handler that signal scopes install by default: the emergency
// restorers, then the end of the process by `sig`. Async-signal-safe.
extern "C" void end_by_signal(int sig);

// While alive, `handler` (end_by_signal unless given, or SIG_IGN) is the
// disposition of each signal of `signals` that has its default action now.
// A signal the program ignores stays ignored (a job started with nohup or
// in the background of a shell without job control), and one the program
// catches itself keeps its handler. A scope that asks for another handler
// than end_by_signal also takes over signals that an enclosing scope left
// on end_by_signal (the copy ignoring SIGXFSZ while the console catches it).
// Each disposition is read before anything is changed, so that no signal
// ever meets a handler installed by mistake.
//
// On leaving, each signal this scope changed gets back what it had, unless
// the program has installed something else meanwhile.
class signal_scope {
 public:
  explicit signal_scope(std::span<const int> signals,
                        void (*handler)(int) = end_by_signal) noexcept;
  ~signal_scope();
  signal_scope(const signal_scope&) = delete;
  signal_scope& operator=(const signal_scope&) = delete;

 private:
  struct changed {
    int sig;
    struct sigaction before;
  };
  static constexpr std::size_t kMax = 96;

  void (*handler_)(int);
  changed changed_[kMax];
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
