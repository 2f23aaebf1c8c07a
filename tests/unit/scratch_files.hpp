// SPDX-License-Identifier: MIT
// A scratch folder per test, small file helpers, the text rules, and a way
// to make the file streams' system calls fail at a chosen point.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sys/sysio.hpp"
#include "sys/sysio_testing.hpp"

namespace scratch {

// A death test's child works in its parent's first folder: in gtest's
// "threadsafe" style the child is a new run of the same test, whose fixture
// would otherwise make a folder of its own, and the parent's checks after
// the death would look at files the child never touched. The parent hands
// its first folder down through the environment.
class folder {
 public:
  folder() {
    const char* parents = std::getenv(kInherited);
    if (parents != nullptr && in_death_test_child() && !inherited_taken()) {
      inherited_taken() = true;
      path_ = parents;
      return;
    }
    char name[] = "/tmp/subprog-test-XXXXXX";
    const char* made = ::mkdtemp(name);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "";
    owner_ = true;
    if (parents == nullptr) {
      ::setenv(kInherited, path_.c_str(), 1);
      handed_down_ = true;
    }
  }
  ~folder() {
    if (!owner_) return;
    if (handed_down_) ::unsetenv(kInherited);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  folder(const folder&) = delete;
  folder& operator=(const folder&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  static constexpr char kInherited[] = "SUBPROG_TEST_FOLDER";
  static bool in_death_test_child() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }
  static bool& inherited_taken() {
    static bool taken = false;
    return taken;
  }
  std::string path_;
  bool owner_ = false;
  bool handed_down_ = false;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// What the append makes of `in`: up to the first Ctrl-Z, CR dropped, LF
// as CR LF.
inline std::string model(const std::string& in) {
  std::string out;
  for (char c : in) {
    if (c == 0x1A) break;
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Waits (up to 5 s) until /proc/locks shows a process blocked in flock on
// the file at `path`, waiting for a lock someone else holds. False when none
// showed up.
inline bool wait_for_blocked_flock(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (int i = 0; i < 1000; ++i) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
        return true;
      }
    }
    ::usleep(5000);
  }
  return false;
}

// Fault injection: the streams' reads and writes go through the real calls
// until `budget` bytes have passed, then fail with `error`. Reads may also
// be cut to at most `chunk` bytes each, to put buffer edges anywhere. The
// bulk copy reads on several threads at once (pread), so the read side is
// counted with atomics; writes come one at a time from any thread.
struct faults {
  static inline std::atomic<long> read_budget = -1;  // -1: never fail
  static inline std::atomic<long> write_budget = -1;
  static inline int read_error = EIO;
  static inline int write_error = ENOSPC;
  static inline std::size_t chunk = 0;       // 0: as asked
  static inline std::atomic<int> reads = 0;  // read and pread calls

  static void reset() {
    read_budget = -1;
    write_budget = -1;
    read_error = EIO;
    write_error = ENOSPC;
    chunk = 0;
    reads = 0;
  }

  // Takes up to `n` bytes of the read budget: all `n` when there is no
  // budget, 0 when it is spent.
  static std::size_t claim_read(std::size_t n) {
    long left = read_budget.load();
    for (;;) {
      if (left < 0) return n;
      const long take = std::min(static_cast<long>(n), left);
      if (read_budget.compare_exchange_weak(left, left - take))
        return static_cast<std::size_t>(take);
    }
  }
  // Gives back what a read was allowed and did not get.
  static void unclaim_read(std::size_t allowed, ssize_t got) {
    if (got >= 0 && static_cast<std::size_t>(got) < allowed && read_budget.load() >= 0)
      read_budget += static_cast<long>(allowed - static_cast<std::size_t>(got));
  }

  // A read of up to `n` bytes, cut to the chunk and to the budget, made by
  // `call` with the count it may take.
  template <class Call>
  static ssize_t budgeted_read(std::size_t n, Call call) {
    ++reads;
    if (chunk != 0 && n > chunk) n = chunk;
    const std::size_t allowed = claim_read(n);
    if (allowed == 0 && n > 0) {
      errno = read_error;
      return -1;
    }
    const ssize_t got = call(allowed);
    unclaim_read(allowed, got);
    return got;
  }

  static ssize_t read(int fd, void* buf, std::size_t n) {
    return budgeted_read(n, [&](std::size_t allowed) { return ::read(fd, buf, allowed); });
  }

  static ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) {
    return budgeted_read(n, [&](std::size_t allowed) { return ::pread(fd, buf, allowed, offset); });
  }

  // Passes as many bytes as the budget allows, then fails.
  static ssize_t write(int fd, const void* buf, std::size_t n) {
    if (write_budget == 0) {
      errno = write_error;
      return -1;
    }
    if (write_budget > 0 && n > static_cast<std::size_t>(write_budget.load())) n = write_budget;
    const ssize_t put = ::write(fd, buf, n);
    if (put > 0 && write_budget > 0) write_budget -= put;
    return put;
  }

  static ssize_t writev(int fd, const iovec* iov, int count) {
    if (write_budget < 0) return ::writev(fd, iov, count);
    // Through write() so that the budget cuts inside an entry too.
    return write(fd, iov[0].iov_base, iov[0].iov_len);
  }

  static int ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

  static subprog::platform::sysio_table table() { return {read, write, writev, ftruncate, pread}; }
};

// Installs the faulty calls for a scope.
class injected {
 public:
  injected() : override_(faults::table()) {}
  ~injected() { faults::reset(); }

 private:
  subprog::platform::sysio_override override_;
};

}  // namespace scratch
