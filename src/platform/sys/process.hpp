// Process-wide ways out that every part of the platform layer shares.
#pragma once

namespace subprog::platform {

// A restorer run when the program ends abnormally (a floating-point
// error, a fatal signal). It must be async-signal-safe: fixed bytes by
// write(2), tcsetattr, ftruncate, unlink and the like.
using emergency_fn = void (*)() noexcept;

// Registers a restorer (at most 8 at a time; further ones are ignored).
// Registering one that is registered already changes nothing.
void add_emergency(emergency_fn fn) noexcept;

// Withdraws a restorer registered before.
void remove_emergency(emergency_fn fn) noexcept;

// Runs every registered restorer once, the most recently registered first,
// and withdraws it. Async-signal-safe.
void run_emergency() noexcept;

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
