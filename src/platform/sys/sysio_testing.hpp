// SPDX-License-Identifier: MIT
// Test entry points of sysio.hpp: the table of raw calls behind the
// wrappers, which a test replaces to make a read, write, truncation or
// close fail at a chosen point. The library itself never changes it.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace subprog::platform {

// The raw calls behind the wrappers. A test replaces entries and puts the
// old table back when done (see sysio_override).
struct sysio_table {
  ssize_t (*read)(int fd, void* buf, std::size_t n);
  ssize_t (*write)(int fd, const void* buf, std::size_t n);
  ssize_t (*writev)(int fd, const iovec* iov, int count);
  int (*ftruncate)(int fd, off_t length);
  ssize_t (*pread)(int fd, void* buf, std::size_t n, off_t offset);
  // Null in a table put in force: the real close(2).
  int (*close)(int fd) = nullptr;
};

// A copy of the table in force. It starts out as the real system calls.
sysio_table sysio() noexcept;

// Puts `table` in force. Each entry is an atomic of its own, so that a
// thread still inside a call of the bulk copy (a reading thread left to end
// a slow read on its own) meets either the old call or the new one while a
// test swaps the table; async-signal-safe, as are the loads.
void set_sysio(const sysio_table& table) noexcept;

// Swaps in another table for the lifetime of the object (for tests).
class sysio_override {
 public:
  explicit sysio_override(const sysio_table& table) noexcept : saved_(sysio()) { set_sysio(table); }
  ~sysio_override() { set_sysio(saved_); }
  sysio_override(const sysio_override&) = delete;
  sysio_override& operator=(const sysio_override&) = delete;

 private:
  sysio_table saved_;
};

}  // namespace subprog::platform
