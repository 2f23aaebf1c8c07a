// SPDX-License-Identifier: MIT
#include "sys/sysio.hpp"

#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "sys/sysio_testing.hpp"

namespace subprog::platform {
namespace {

ssize_t real_read(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }
ssize_t real_write(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
ssize_t real_writev(int fd, const iovec* iov, int count) { return ::writev(fd, iov, count); }
int real_ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
ssize_t real_pread(int fd, void* buf, std::size_t n, off_t offset) {
  return ::pread(fd, buf, n, offset);
}
int real_close(int fd) { return ::close(fd); }

// The table in force, entry by entry. Acquire and release, so that what a
// test sets up for its calls before putting them in force is seen by them on
// every thread.
struct live_table {
  std::atomic<decltype(sysio_table::read)> read{real_read};
  std::atomic<decltype(sysio_table::write)> write{real_write};
  std::atomic<decltype(sysio_table::writev)> writev{real_writev};
  std::atomic<decltype(sysio_table::ftruncate)> ftruncate{real_ftruncate};
  std::atomic<decltype(sysio_table::pread)> pread{real_pread};
  std::atomic<decltype(sysio_table::close)> close{real_close};
};
static_assert(std::atomic<decltype(sysio_table::read)>::is_always_lock_free);

constinit live_table live;

template <typename Call>
Call now(const std::atomic<Call>& entry) noexcept {
  return entry.load(std::memory_order_acquire);
}

}  // namespace

bool write_ledger::begin(std::uint64_t n) noexcept {
  // The thread id goes in before the byte count, so a sealer that sees the count reads the id
  // belonging to it. The count goes in before sealed_ is read, and seal works in the opposite
  // order, so at least one side notices the other; reading sealed_ first would let a write start
  // unseen.
  writer_.store(static_cast<int>(::gettid()));
  in_flight_.store(n);
  if (!sealed_.load()) return true;
  in_flight_.store(0);
  return false;
}

void write_ledger::done(std::uint64_t moved) noexcept {
  // Added before in_flight_ is cleared, so a sealer that finds nothing in flight gets a total that
  // includes this write.
  written_.fetch_add(moved);
  in_flight_.store(0);
}

write_ledger::totals write_ledger::seal(int limit_ms) noexcept {
  sealed_.store(true);
  const int me = static_cast<int>(::gettid());
  // Waits in steps of 1 ms; nanosleep is async-signal-safe.
  for (int waited = 0; in_flight_.load() != 0 && writer_.load() != me; ++waited) {
    // With limit_ms 3 the loop sleeps three times and gives up on the fourth check; 0 gives up at
    // once. Steps are counted, not time, so a sleep cut short by a signal still uses one up.
    if (waited >= limit_ms) return {written_.load(), in_flight_.load(), false};
    const timespec step{0, 1000000};
    ::nanosleep(&step, nullptr);
  }
  // Also reached with bytes still in flight when the writer is this very thread: its write cannot
  // be settled until the handler returns, so waiting would only use up the limit.
  return {written_.load(), in_flight_.load(), true};
}

sysio_table sysio() noexcept {
  return {now(live.read),      now(live.write), now(live.writev),
          now(live.ftruncate), now(live.pread), now(live.close)};
}

void set_sysio(const sysio_table& table) noexcept {
  live.read.store(table.read, std::memory_order_release);
  live.write.store(table.write, std::memory_order_release);
  live.writev.store(table.writev, std::memory_order_release);
  live.ftruncate.store(table.ftruncate, std::memory_order_release);
  live.pread.store(table.pread, std::memory_order_release);
  live.close.store(table.close != nullptr ? table.close : real_close, std::memory_order_release);
}

int sys_open(const char* path, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int off_standard_descriptors(int fd) noexcept {
  if (fd < 0 || fd >= kFirstOwnDescriptor) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  const int error = errno;
  (void)::close(fd);
  errno = error;
  return moved;
}

int sys_open_own(const char* path, int flags, mode_t mode) noexcept {
  return off_standard_descriptors(sys_open(path, flags, mode));
}

ssize_t sys_read(int fd, void* buf, std::size_t n) noexcept {
  ssize_t got;
  do {
    got = now(live.read)(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t sys_read_full(int fd, void* buf, std::size_t n) noexcept {
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = sys_read(fd, p + done, n - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

ssize_t sys_pread_full(int fd, void* buf, std::size_t n, off_t offset) noexcept {
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    // With offset 100 and 30 bytes in, the next call asks at 130; pread does not move the
    // descriptor's position, so the place is worked out here.
    const ssize_t got = now(live.pread)(fd, p + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

namespace {

// One write call of `offered` bytes, entered in `ledger` when one is given:
// what `call` returned, or -1 with ECANCELED once the ledger is sealed.
template <class Call>
ssize_t ledgered_write(write_ledger* ledger, std::uint64_t offered, Call call) noexcept {
  // A refused begin has already cleared its own count, so done is not called for it. ECANCELED is
  // not EINTR, so the callers' loops end.
  if (ledger != nullptr && !ledger->begin(offered)) {
    errno = ECANCELED;
    return -1;
  }
  const ssize_t put = call();
  if (ledger != nullptr) ledger->done(put > 0 ? static_cast<std::uint64_t>(put) : 0);
  return put;
}

// Writes all `n` bytes through `write`, going on after short writes and
// EINTR; a write that moves nothing counts as ENOSPC.
bool write_full_with(ssize_t (*write)(int, const void*, std::size_t), int fd, const void* buf,
                     std::size_t n, write_ledger* ledger) noexcept {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t put = ledgered_write(ledger, n, [&] { return write(fd, p, n); });
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

bool sys_write_full(int fd, const void* buf, std::size_t n, write_ledger* ledger) noexcept {
  return write_full_with(now(live.write), fd, buf, n, ledger);
}

bool signal_safe_write_full(int fd, const void* buf, std::size_t n) noexcept {
  return write_full_with(real_write, fd, buf, n, nullptr);
}

bool sys_writev_full(int fd, iovec* iov, int count, write_ledger* ledger) noexcept {
  // Skip empty entries up front so that "nothing written" below means no
  // progress rather than an empty buffer.
  while (count > 0 && iov->iov_len == 0) {
    ++iov;
    --count;
  }
  while (count > 0) {
    // writev refuses more than IOV_MAX entries, so a longer list goes out in batches, and only the
    // batch's bytes are entered as offered.
    int batch = count < IOV_MAX ? count : IOV_MAX;
    std::uint64_t offered = 0;
    if (ledger != nullptr) {
      for (int k = 0; k < batch; ++k) offered += iov[k].iov_len;
    }
    const ssize_t put =
        ledgered_write(ledger, offered, [&] { return now(live.writev)(fd, iov, batch); });
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    auto left = static_cast<std::size_t>(put);
    // Lengths 10, 20, 30 with 15 bytes moved: the first entry is passed, left becomes 5, and the
    // second is cut to its last 15 bytes. The test is >= so that empty entries are passed too,
    // even with left at 0.
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
    while (count > 0 && iov->iov_len == 0) {
      ++iov;
      --count;
    }
  }
  return true;
}

bool sys_ftruncate(int fd, off_t length) noexcept {
  int rc;
  do {
    rc = now(live.ftruncate)(fd, length);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

bool sys_close(int fd) noexcept { return now(live.close)(fd) == 0 || errno == EINTR; }

}  // namespace subprog::platform
