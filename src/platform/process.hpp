// Process-wide ways out that every part of the platform layer shares.
#pragma once

namespace subprog::platform {

// A restorer run when the program ends abnormally (a floating-point
// error, a fatal signal). It must be async-signal-safe: fixed bytes by
// write(2), tcsetattr, ftruncate, unlink and the like.
using emergency_fn = void (*)() noexcept;

// Registers a restorer (at most 8; further ones are ignored). Restorers run
// newest first. Registering the same function twice keeps one entry.
void add_emergency(emergency_fn fn) noexcept;

// Withdraws a restorer registered before.
void remove_emergency(emergency_fn fn) noexcept;

// Runs every registered restorer once, newest first. Async-signal-safe.
void run_emergency() noexcept;

// Ends the process with the status that signal `sig` gives by default:
// default disposition, signal unblocked, raised; _exit(128 + sig) if the
// process survives that.
[[noreturn]] void die_by_signal(int sig) noexcept;

}  // namespace subprog::platform
