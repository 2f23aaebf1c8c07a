// SPDX-License-Identifier: MIT
// Process-wide ways out that every part of the platform layer shares.
#pragma once

#include <sys/types.h>

#include <atomic>

namespace subprog::platform {

// A restorer run when the program ends abnormally (a floating-point
// error, a fatal signal), with the context it was registered with. It must
// be async-signal-safe: fixed bytes by write(2), tcsetattr, ftruncate,
// unlink and the like; it never adds or removes a restorer.
using emergency_fn = void (*)(void* context) noexcept;

// One registered restorer: a node that the registrant owns and keeps alive,
// at its address, while it is registered, linked into the process's list
// by add and taken out by remove. Neither allocates, so every registrant
// has its place, however many there are at once. The destructor removes
// it. add and remove are safe on any thread while a handler runs the list
// on another.
class emergency_restorer {
 public:
  emergency_restorer() = default;
  ~emergency_restorer() { remove(); }
  emergency_restorer(const emergency_restorer&) = delete;
  emergency_restorer& operator=(const emergency_restorer&) = delete;

  // Registers `fn` with `context`, for this process alone: a forked
  // child's run_emergency leaves it to the parent. Nothing when it is
  // registered already.
  void add(emergency_fn fn, void* context) noexcept;

  // Withdraws it (nothing when it is not registered). Once this returns,
  // the restorer is not running and never runs again, so its context may
  // go, and so may the node.
  void remove() noexcept;

 private:
  friend void run_emergency() noexcept;

  std::atomic<int> state_{0};
  std::atomic<emergency_restorer*> next_{nullptr};
  emergency_fn fn_ = nullptr;
  void* context_ = nullptr;
  pid_t owner_ = 0;
  bool linked_ = false;  // the registrant's own note
};

// Runs every restorer this process registered, once each, the most
// recently registered first, and withdraws it. Async-signal-safe.
void run_emergency() noexcept;

// This process's id, kept from the first call and made anew in a forked
// child: getpid without a system call, for checks made at every console
// routine. Async-signal-safe once it has been called.
pid_t this_process() noexcept;

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the program opens later takes its number and
// receives the program's output, or is read as its input, by mistake. For
// a command to call first thing; a library must leave the descriptors alone.
void open_closed_standard_descriptors() noexcept;

// Raises `sig` on this thread with its default action (disposition default,
// signal unblocked), as if no handler had caught it, then puts back the
// disposition and the mask it found: for a handler that must end or stop
// the process as the signal itself would. Returns if the process survives
// (a stop signal, once continued). Async-signal-safe.
void raise_with_default_action(int sig) noexcept;

// Ends the process with the status that signal `sig` gives by default
// (raise_with_default_action); _exit(128 + sig) if the process survives it.
[[noreturn]] void die_by_signal(int sig) noexcept;

}  // namespace subprog::platform
