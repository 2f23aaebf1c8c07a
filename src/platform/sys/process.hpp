// SPDX-License-Identifier: MIT
// Process-wide ways out that every part of the platform layer shares.
#pragma once

namespace subprog::platform {

// A restorer run when the program ends abnormally (a floating-point
// error, a fatal signal), with the context it was registered with. It must
// be async-signal-safe: fixed bytes by write(2), tcsetattr, ftruncate,
// unlink and the like.
using emergency_fn = void (*)(void* context) noexcept;

// How many restorers may be registered at once; add_emergency refuses more.
inline constexpr int kMaxEmergency = 16;

// Registers a restorer; returns its slot, for remove_emergency, or -1 when
// every slot is taken. Safe on any thread while a handler runs on another.
int add_emergency(emergency_fn fn, void* context) noexcept;

// Withdraws the restorer in `slot` (-1: nothing). Once this returns, the
// restorer is not running and never runs again, so its context may go.
void remove_emergency(int slot) noexcept;

// Runs every registered restorer once, the most recently registered first,
// and withdraws it. Async-signal-safe.
void run_emergency() noexcept;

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
