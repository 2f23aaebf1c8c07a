// SPDX-License-Identifier: MIT
#include "sys/signal_channel.hpp"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "sys/sysio.hpp"

namespace subprog::platform {
namespace {

std::atomic<unsigned> pending_events{0};
std::atomic<int> read_end{-1};
std::atomic<int> write_end{-1};

bool open_channel() noexcept {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // Never on a standard descriptor the program left closed.
  const int read_fd = off_standard_descriptors(fds[0]);
  const int write_fd = off_standard_descriptors(fds[1]);
  if (read_fd < 0 || write_fd < 0) {
    if (read_fd >= 0) (void)::close(read_fd);
    if (write_fd >= 0) (void)::close(write_fd);
    return false;
  }
  read_end.store(read_fd);
  write_end.store(write_fd);
  return true;
}

// A fork's child gets a pipe of its own: sharing its parent's, either
// would wake the other's waits and take the other's events.
void renew_in_child() noexcept {
  const int r = read_end.exchange(-1);
  const int w = write_end.exchange(-1);
  if (r >= 0) (void)::close(r);
  if (w >= 0) (void)::close(w);
  pending_events.store(0);
  (void)open_channel();
}

struct channel {
  channel() {
    if (open_channel()) (void)::pthread_atfork(nullptr, nullptr, renew_in_child);
  }
};

// With a lock inside, a handler that interrupted its holder would wait forever.
static_assert(std::atomic<unsigned>::is_always_lock_free);

}  // namespace

int signal_channel_fd() noexcept {
  static const channel made;
  return read_end.load();
}

void post_signal_events(unsigned events) noexcept {
  const int saved_errno = errno;
  pending_events.fetch_or(events);
  const int fd = write_end.load();
  const char byte = 1;
  // A full pipe already wakes the waiter: nothing lost.
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved_errno;
}

unsigned peek_signal_events() noexcept { return pending_events.load(); }

unsigned take_signal_events() noexcept {
  const int fd = signal_channel_fd();
  // Drained before the mask is taken: the other way round, a post in between would lose its
  // wake-up byte while its bits stayed pending.
  if (fd >= 0) {
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  }
  return pending_events.exchange(0);
}

}  // namespace subprog::platform
