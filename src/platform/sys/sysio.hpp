// SPDX-License-Identifier: MIT
// The few system calls the file streams make, each retried on EINTR and, for
// reads and writes, carried through in full. Reads, writes, truncations and
// closes go through a table of function pointers that a test can replace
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
// can read it, and a gate that the put-back closes before it cuts the file
// back. The writes may come from any thread, one at a time.
//
// Each write call is entered between begin and done: begin publishes the
// bytes offered and the writing thread, and refuses once the gate is
// closed, so that no write starts after the put-back has looked. seal
// closes the gate and then waits, bounded, for the write under way on
// another thread to end; a write under way on the sealing thread itself
// (a signal handler that interrupted it) has returned already, and may
// have landed in full, in part or not at all. Both sides use sequentially
// consistent atomics, so either the writer sees the gate closed or the
// sealer sees the write under way.
class write_ledger {
 public:
  // Before a write of `n` bytes on this thread: false (nothing may be
  // written) once the ledger is sealed.
  bool begin(std::uint64_t n) noexcept;
  // After it, with the bytes it moved (0 for a failed call).
  void done(std::uint64_t moved) noexcept;

  // What the ledger holds once sealed.
  struct totals {
    std::uint64_t written;    // bytes of every write that ended
    std::uint64_t in_flight;  // bytes offered by a write still under way
    bool settled;             // no write under way on another thread
  };
  // Closes the gate and waits up to `limit_ms` for a write under way on
  // another thread to end. Async-signal-safe.
  totals seal(int limit_ms) noexcept;

  // Bytes of every write that ended so far.
  std::uint64_t written() const noexcept { return written_.load(); }
  // Bytes offered by the write under way, 0 when none is.
  std::uint64_t in_flight() const noexcept { return in_flight_.load(); }

 private:
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> in_flight_{0};
  std::atomic<int> writer_{0};  // the writing thread's id while in_flight_
  std::atomic<bool> sealed_{false};
};

// open(2), retried on EINTR, always with O_CLOEXEC. Returns -1 with errno set.
int sys_open(const char* path, int flags, mode_t mode = 0) noexcept;

// The lowest descriptor the library takes for its own use (the terminal,
// the signal channel's pipe, the bulk copy's duplicate of the source, a
// terminfo entry): 0, 1 and 2 are the program's, open or closed, so that a
// program started with one of them closed sees its output fail there, and
// gets that number from its next open, as it would without the library.
inline constexpr int kFirstOwnDescriptor = 3;

// `fd` when it is kFirstOwnDescriptor or above; otherwise a close-on-exec
// duplicate of it from there up, `fd` closed. -1 with errno set (and `fd`
// closed) when no duplicate could be had; -1 stays -1.
int off_standard_descriptors(int fd) noexcept;

// sys_open for a descriptor of the library's own: close-on-exec, and never
// 0, 1 or 2 (off_standard_descriptors).
int sys_open_own(const char* path, int flags, mode_t mode = 0) noexcept;

// One read(2), retried on EINTR: the number of bytes read, 0 at the end of
// the file, -1 with errno set on an error.
ssize_t sys_read(int fd, void* buf, std::size_t n) noexcept;

// Reads until `n` bytes are in or the file ends: the number read (less than
// `n` only at the end of the file), -1 with errno set on an error.
ssize_t sys_read_full(int fd, void* buf, std::size_t n) noexcept;

// pread(2) from `offset` until `n` bytes are in or the file ends, each call
// retried on EINTR: the number read (less than `n` only at the end of the
// file), -1 with errno set on an error. The descriptor's offset stays.
ssize_t sys_pread_full(int fd, void* buf, std::size_t n, off_t offset) noexcept;

// Writes all `n` bytes, going on after short writes. False with errno set on
// an error (a write that moves nothing counts as ENOSPC). Each call is
// entered in `ledger` when one is given; a sealed ledger stops the writing
// with ECANCELED.
bool sys_write_full(int fd, const void* buf, std::size_t n,
                    write_ledger* ledger = nullptr) noexcept;

// sys_write_full with plain write(2), never the replaceable table: for
// signal handlers and the last words of a dying program, which must reach
// the descriptor whatever a test swapped in. Async-signal-safe.
bool signal_safe_write_full(int fd, const void* buf, std::size_t n) noexcept;

// Writes every buffer of `iov` in order and in full, going on after short
// writes. `iov` is used as scratch: its entries are changed. False with errno
// set on an error. Each call is entered in `ledger` when one is given; a
// sealed ledger stops the writing with ECANCELED.
bool sys_writev_full(int fd, iovec* iov, int count, write_ledger* ledger = nullptr) noexcept;

// ftruncate(2), retried on EINTR.
bool sys_ftruncate(int fd, off_t length) noexcept;

// close(2); false with errno set when the close reports an error. Never
// retried: Linux releases the descriptor before it reports EINTR, so EINTR
// counts as closed (what it may have failed to flush is not known).
bool sys_close(int fd) noexcept;

}  // namespace subprog::platform
