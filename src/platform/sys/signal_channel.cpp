// SPDX-License-Identifier: MIT
#include "sys/signal_channel.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "sys/sysio.hpp"

namespace subprog::platform {
namespace {

std::atomic<unsigned> pending_events{0};
std::atomic<int> write_end{-1};

struct channel {
  int read_end = -1;

  channel() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Never on a standard descriptor the program left closed.
    const int read_fd = off_standard_descriptors(fds[0]);
    const int write_fd = off_standard_descriptors(fds[1]);
    if (read_fd < 0 || write_fd < 0) {
      if (read_fd >= 0) (void)::close(read_fd);
      if (write_fd >= 0) (void)::close(write_fd);
      return;
    }
    read_end = read_fd;
    write_end.store(write_fd);
  }
};

static_assert(std::atomic<unsigned>::is_always_lock_free);

}  // namespace

int signal_channel_fd() noexcept {
  static const channel made;
  return made.read_end;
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

unsigned take_signal_events() noexcept {
  const int fd = signal_channel_fd();
  if (fd >= 0) {
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  }
  return pending_events.exchange(0);
}

}  // namespace subprog::platform
