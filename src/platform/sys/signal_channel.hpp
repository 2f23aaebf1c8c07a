// SPDX-License-Identifier: MIT
// Signal events that reach a waiting loop through a pipe it polls (a
// self-pipe), so that a signal arriving at any moment, before the wait
// begins or while it runs, wakes the wait: a flag read after EINTR misses
// one that comes between its check and the poll.
#pragma once

namespace subprog::platform {

// The events, as bits.
inline constexpr unsigned kContinuedEvent = 1;  // stopped, and now continued

// The read end of the channel's pipe (non-blocking, close-on-exec), made at
// the first call; -1 when no pipe could be had (the events are still noted,
// they only wake nobody).
int signal_channel_fd() noexcept;

// From a signal handler: notes `events` and wakes the waiter.
// Async-signal-safe.
void post_signal_events(unsigned events) noexcept;

// Takes the events posted so far (and empties the pipe).
unsigned take_signal_events() noexcept;

// The events posted and not yet taken, left as they are: no system call,
// for a check made at every console routine.
unsigned peek_signal_events() noexcept;

}  // namespace subprog::platform
