// The few system calls the file streams make, each retried on EINTR and, for
// reads and writes, carried through in full. Reads, writes and truncations
// go through a table of function pointers that a test can replace
// (sysio_testing.hpp), to make one fail (ENOSPC, EIO) at a chosen point
// without touching the disk.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace subprog::platform {

// What the writes to one file have put there, kept where a signal handler
// can read it: the bytes of every write call that completed, and those of
// the call under way, which may land in full, in part or not at all.
struct write_ledger {
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> in_flight{0};

  void begin(std::uint64_t n) noexcept {
    in_flight.store(n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  void done(std::uint64_t n) noexcept {
    written.store(written.load() + n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_flight.store(0);
  }
};

// open(2), retried on EINTR, always with O_CLOEXEC. Returns -1 with errno set.
int sys_open(const char* path, int flags, mode_t mode = 0) noexcept;

// One read(2), retried on EINTR: the number of bytes read, 0 at the end of
// the file, -1 with errno set on an error.
ssize_t sys_read(int fd, void* buf, std::size_t n) noexcept;

// Reads until `n` bytes are in or the file ends: the number read (less than
// `n` only at the end of the file), -1 with errno set on an error.
ssize_t sys_read_full(int fd, void* buf, std::size_t n) noexcept;

// Writes all `n` bytes, going on after short writes. False with errno set on
// an error (a write that moves nothing counts as ENOSPC). Each call is
// entered in `ledger` when one is given.
bool sys_write_full(int fd, const void* buf, std::size_t n,
                    write_ledger* ledger = nullptr) noexcept;

// sys_write_full with plain write(2), never the replaceable table: for
// signal handlers and the last words of a dying program, which must reach
// the descriptor whatever a test swapped in. Async-signal-safe.
bool signal_safe_write_full(int fd, const void* buf, std::size_t n) noexcept;

// Writes every buffer of `iov` in order and in full, going on after short
// writes. `iov` is used as scratch: its entries are changed. False with errno
// set on an error. Each call is entered in `ledger` when one is given.
bool sys_writev_full(int fd, iovec* iov, int count, write_ledger* ledger = nullptr) noexcept;

// ftruncate(2), retried on EINTR.
bool sys_ftruncate(int fd, off_t length) noexcept;

// close(2); false with errno set when the close reports an error. Never
// retried: Linux releases the descriptor before it reports EINTR, so EINTR
// counts as closed (what it may have failed to flush is not known).
bool sys_close(int fd) noexcept;

}  // namespace subprog::platform
