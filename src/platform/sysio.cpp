/*
 * Retries interrupted system calls and, in the full variants, repeats short ones until the request
 * is met, the file ends or an error stops it. The wrappers for reading, writing and truncating
 * look up their function in one mutable table shared by the process, whose entries are plain
 * pointers; opening, closing and the signal-safe write bypass it. When a ledger is given, begin
 * and done bracket each write attempt, a failed one included.
 */
#include "platform/sysio.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace subprog::platform {
namespace {

ssize_t real_read(int fd, void* buf, std::size_t n) { return ::read(fd, buf, n); }
ssize_t real_write(int fd, const void* buf, std::size_t n) { return ::write(fd, buf, n); }
ssize_t real_writev(int fd, const iovec* iov, int count) { return ::writev(fd, iov, count); }
int real_ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

}  // namespace

sysio_table& sysio() noexcept {
  // Built by the first call at the latest, so it is ready even for static constructors elsewhere.
  // Callers get the live table: assigning an entry through the reference changes what later
  // wrapper calls run.
  static sysio_table table{real_read, real_write, real_writev, real_ftruncate};
  return table;
}

int sys_open(const char* path, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t sys_read(int fd, void* buf, std::size_t n) noexcept {
  ssize_t got;
  do {
    got = sysio().read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t sys_read_full(int fd, void* buf, std::size_t n) noexcept {
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = sys_read(fd, p + done, n - done);
    // An error after part of the data gives -1 as well and drops the count so far, whereas the end
    // of the file returns it: 7 when 10 were asked for and 7 were there.
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

namespace {

// Writes all `n` bytes through `write`, going on after short writes and
// EINTR; a write that moves nothing counts as ENOSPC.
bool write_full_with(ssize_t (*write)(int, const void*, std::size_t), int fd, const void* buf,
                     std::size_t n, write_ledger* ledger) noexcept {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    if (ledger != nullptr) ledger->begin(n);
    ssize_t put = write(fd, p, n);
    // A failed call is entered as 0 bytes. This runs before errno is tested below, so done must
    // leave errno as the call set it.
    if (ledger != nullptr) ledger->done(put > 0 ? static_cast<std::uint64_t>(put) : 0);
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
  return write_full_with(sysio().write, fd, buf, n, ledger);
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
    int batch = count < IOV_MAX ? count : IOV_MAX;
    if (ledger != nullptr) {
      std::uint64_t offered = 0;
      for (int k = 0; k < batch; ++k) offered += iov[k].iov_len;
      ledger->begin(offered);
    }
    ssize_t put = sysio().writev(fd, iov, batch);
    if (ledger != nullptr) ledger->done(put > 0 ? static_cast<std::uint64_t>(put) : 0);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    auto left = static_cast<std::size_t>(put);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      // With entries of 8 and 4 bytes and 10 moved, the first is passed and the second starts 2
      // bytes further on with 2 left, ready for the next call.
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
    rc = sysio().ftruncate(fd, length);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

bool sys_close(int fd) noexcept { return ::close(fd) == 0 || errno == EINTR; }

}  // namespace subprog::platform
