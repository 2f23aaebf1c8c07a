// SPDX-License-Identifier: MIT
// copy_text: the append's bulk copy, its exact result at every read edge,
// and the destination put back as found whenever the copy fails.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <subprog/fstream.hpp>

#include "append/bulk_copy.hpp"
#include "append/bulk_copy_testing.hpp"
#include "copy_workers.hpp"
#include "fresh_process.hpp"
#include "scratch_files.hpp"

namespace {

using scratch::exists;
using scratch::model;
using scratch::read_file;
using scratch::write_file;

class CopyText : public ::testing::Test {
 protected:
  // The copies of these tests have workers from two blocks on, whatever
  // else the machine runs, so that a source of a few blocks exercises them.
  CopyText() { subprog::platform::set_workers_policy_for_testing(2, false); }
  ~CopyText() override {
    subprog::platform::set_workers_policy_for_testing(subprog::platform::kWorkersFromBlocks, true);
  }

  // Appends file `src` to `dst` as the command does; returns the streams'
  // states through the flags.
  void append(const std::string& src, const std::string& dst, bool* r_bad = nullptr,
              bool* w_bad = nullptr) {
    subprog::ifstream r(src.c_str(), std::ios::in);
    ASSERT_TRUE(r);
    subprog::ofstream w(dst.c_str(), std::ios::app);
    ASSERT_TRUE(w);
    subprog::copy_text(r, w);
    if (r_bad) *r_bad = r.bad();
    if (w_bad) *w_bad = w.bad();
  }

  // Appends as append() does, with the writes failing after 100 bytes and
  // the truncation that would put the destination back refused.
  void append_untruncatable(const std::string& src, const std::string& dst, bool* w_bad = nullptr) {
    scratch::injected faults;
    scratch::faults::write_budget = 100;
    auto table = scratch::faults::table();
    table.ftruncate = [](int, off_t) {
      errno = EPERM;
      return -1;
    };
    const subprog::platform::sysio_override over(table);
    append(src, dst, nullptr, w_bad);
  }

  std::string dst() const { return dir / "dst"; }

  scratch::folder dir;
};

TEST_F(CopyText, ResultFollowsTheRules) {
  struct row {
    const char* why;
    std::string src;
  };
  const row rows[] = {
      {"DOS text", "ab\r\ncd"},
      {"LF only", "one\ntwo\n"},
      {"lone CR and CR CR LF", "a\rb\r\r\nc"},
      {"CR at the very end", "abc\r"},
      {"Ctrl-Z in the middle",
       "ab\r\n\x1A"
       "cd\r\n"},
      {"NUL and 0xFF", std::string("\0\xFF\n\0", 4)},
      {"empty source", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    write_file(dir / "src", r.src);
    write_file(dir / "dst", "old\x1A");
    bool r_bad = true, w_bad = true;
    append(dir / "src", dir / "dst", &r_bad, &w_bad);
    EXPECT_EQ(read_file(dir / "dst"), "old\x1A" + model(r.src));
    EXPECT_FALSE(r_bad);
    EXPECT_FALSE(w_bad);
  }
}

TEST_F(CopyText, CrLfSplitAtEveryReadEdge) {
  // Reads cut to every size from 1 to 130 bytes put a read edge between a CR
  // and its LF at each offset of the 64-byte blocks; lone CRs and bare LFs
  // among the pairs keep the changed-byte path busy too.
  std::string src;
  for (int k = 0; k < 120; ++k) {
    src += std::string(static_cast<std::size_t>(k % 71), 'x') + "\r\n";
    if (k % 9 == 0) src += "bare\n";
    if (k % 13 == 0) src += "lone\r";
  }
  write_file(dir / "src", src);
  for (std::size_t chunk = 1; chunk <= 130; ++chunk) {
    SCOPED_TRACE("reads of " + std::to_string(chunk));
    write_file(dir / "dst", "");
    scratch::injected faults;
    scratch::faults::chunk = chunk;
    append(dir / "src", dir / "dst");
    EXPECT_EQ(read_file(dir / "dst"), model(src));
  }
}

TEST_F(CopyText, LargeTextsAcrossCopyBuffers) {
  // Several copy buffers of DOS text, LF text and bytes: the same as the
  // rules, and CR LF text comes out byte for byte.
  const std::size_t size = 3 * subprog::platform::kCopyBuffer + 777;
  std::string dos, unix_text, bytes;
  for (std::size_t k = 0; dos.size() < size; ++k) dos += "line " + std::to_string(k) + "\r\n";
  for (std::size_t k = 0; unix_text.size() < size; ++k)
    unix_text += "row " + std::to_string(k) + "\n";
  std::uint32_t x = 1;
  for (std::size_t k = 0; k < size; ++k) {
    x = x * 1664525u + 1013904223u;
    const char c = static_cast<char>(x >> 24);
    bytes += c == 0x1A ? 'Z' : c;
  }
  for (const std::string* s : {&dos, &unix_text, &bytes}) {
    write_file(dir / "src", *s);
    write_file(dir / "dst", "");
    append(dir / "src", dir / "dst");
    EXPECT_TRUE(read_file(dir / "dst") == model(*s));
  }
  EXPECT_EQ(model(dos), dos);
}

// What the reads and writes see of the process's threads: how many there
// are, and whether every thread but the calling one keeps the ending
// signals blocked, so that they all go to the calling thread (the workers
// write as well, so the calling thread is named, not taken from the write).
struct thread_census {
  static inline std::atomic<std::size_t> most = 0;
  static inline std::atomic<bool> others_take_signals = false;
  static inline std::atomic<int> caller = 0;  // the thread that called copy_text

  static void count() {
    std::size_t n = copy_workers::alive();
    std::size_t seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  static void look() {
    const std::string self = std::to_string(caller.load());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (task.path().filename() == self) continue;
      std::ifstream status(task.path() / "status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
          if ((blocked & (1ull << (sig - 1))) == 0) others_take_signals = true;
        }
      }
    }
    count();
  }
  static ssize_t writev(int fd, const iovec* iov, int count) {
    look();
    return ::writev(fd, iov, count);
  }
  static ssize_t write(int fd, const void* buf, std::size_t n) {
    look();
    return ::write(fd, buf, n);
  }
  static ssize_t read(int fd, void* buf, std::size_t n) {
    count();
    return ::read(fd, buf, n);
  }
  static ssize_t pread(int fd, void* buf, std::size_t n, off_t at) {
    count();
    return ::pread(fd, buf, n, at);
  }
};

TEST_F(CopyText, ThreadsOnlyForLargeSourcesEachEndedOnReturn) {
  // A source within one buffer is copied by the calling thread alone; a
  // larger one has helper threads that take no ending signal, and none of
  // them is left once copy_text returns.
  struct Case {
    const char* what;
    std::size_t size;
    bool threads;
  };
  const bool several = std::thread::hardware_concurrency() > 1;
  for (const Case& c : {Case{"small", 1000, false},
                        Case{"one buffer exactly", subprog::platform::kCopyBuffer - 1, false},
                        Case{"large", 4 * subprog::platform::kCopyBuffer, several}}) {
    SCOPED_TRACE(c.what);
    std::string src;
    while (src.size() < c.size) src += "row\n";
    src.resize(c.size);
    write_file(dir / "src", src);
    write_file(dst(), "");
    const std::size_t before = copy_workers::alive();
    thread_census::most = 0;
    thread_census::others_take_signals = false;
    thread_census::caller = static_cast<int>(::gettid());
    {
      auto table = subprog::platform::sysio();
      table.write = thread_census::write;
      table.writev = thread_census::writev;
      table.read = thread_census::read;
      table.pread = thread_census::pread;
      const subprog::platform::sysio_override over(table);
      append(dir / "src", dst());
    }
    EXPECT_EQ(read_file(dst()), model(src));
    if (c.threads) {
      EXPECT_GT(thread_census::most, before);
    } else {
      EXPECT_LE(thread_census::most, before) << "a thread started for a small source";
    }
    EXPECT_FALSE(thread_census::others_take_signals);
    EXPECT_LE(copy_workers::alive(), before) << "a thread outlived the copy";
  }
}

TEST_F(CopyText, TextHeldByTheStreamsGoesFirst) {
  // A character already taken from the source and text already put to the
  // destination keep their places around the bulk copy.
  write_file(dir / "src", "ABC\r\ndef\r\n");
  write_file(dir / "dst", "");
  {
    subprog::ifstream r((dir / "src").c_str());
    subprog::ofstream w(dst().c_str(), std::ios::app);
    EXPECT_EQ(r.get(), 'A');
    w << "head\n";
    subprog::copy_text(r, w);
    EXPECT_FALSE(r.fail());
    EXPECT_TRUE(r.eof());
    EXPECT_EQ(r.get(), std::char_traits<char>::eof());
  }
  EXPECT_EQ(read_file(dst()), "head\r\nBC\r\ndef\r\n");
}

TEST_F(CopyText, StopsReadingAtCtrlZ) {
  write_file(dir / "src", "ab\x1A" + std::string(3 * subprog::platform::kCopyBuffer, 'z'));
  write_file(dst(), "");
  scratch::injected faults;
  append(dir / "src", dst());
  EXPECT_EQ(read_file(dst()), "ab");
  EXPECT_EQ(scratch::faults::reads, 1);
}

// Write and read failures: the destination ends as it was found, and the
// stream that failed is bad.
struct failure_row {
  const char* why;
  bool destination_exists;
  long write_budget;  // bytes the destination accepts before failing
  int write_error;
  long read_budget;  // bytes the source gives before failing
};

void PrintTo(const failure_row& row, std::ostream* os) { *os << row.why; }

class CopyTextFailure : public CopyText, public ::testing::WithParamInterface<failure_row> {};

TEST_P(CopyTextFailure, DestinationPutBack) {
  const failure_row& row = GetParam();
  const std::size_t size = 3 * subprog::platform::kCopyBuffer;
  std::string src;
  while (src.size() < size) src += "some text\n";
  write_file(dir / "src", src);
  const std::string before = "kept\r\n\x1A";
  if (row.destination_exists) write_file(dst(), before);

  bool r_bad = false, w_bad = false;
  {
    scratch::injected faults;
    scratch::faults::write_budget = row.write_budget;
    scratch::faults::write_error = row.write_error;
    scratch::faults::read_budget = row.read_budget;
    append(dir / "src", dst(), &r_bad, &w_bad);
  }
  if (row.destination_exists) {
    EXPECT_EQ(read_file(dst()), before);
  } else {
    EXPECT_FALSE(exists(dst()));
  }
  EXPECT_EQ(r_bad, row.read_budget >= 0);
  EXPECT_EQ(w_bad, row.write_budget >= 0);
}

// Budgets in copy buffers: "some text\n" grows by a tenth, so the first
// buffer's write is 1.1 buffers long.
constexpr long kBuf = static_cast<long>(subprog::platform::kCopyBuffer);

INSTANTIATE_TEST_SUITE_P(
    Failures, CopyTextFailure,
    ::testing::Values(
        failure_row{"disk full at once", true, 0, ENOSPC, -1},
        failure_row{"disk full in the second buffer", true, kBuf * 3 / 2, ENOSPC, -1},
        failure_row{"I/O error late", true, kBuf * 5 / 2, EIO, -1},
        failure_row{"disk full, file created by the copy", false, kBuf * 3 / 2, ENOSPC, -1},
        failure_row{"read error at once", true, -1, 0, 0},
        failure_row{"read error after two buffers", true, -1, 0, 2 * kBuf + 100},
        failure_row{"read error, file created by the copy", false, -1, 0, kBuf * 3 / 2}),
    [](const auto& info) {
      std::string name = info.param.why;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A file system that reports on close what it could not write (a network
// file system sends the text then): the first close of a descriptor of the
// watched file fails with `error` after it has closed it.
struct failing_close {
  static inline dev_t dev = 0;
  static inline ino_t ino = 0;
  static inline int error = EIO;
  static inline std::atomic<int> failures_left{0};
  static int close(int fd) {
    struct stat st {};
    const bool watched = ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
    const int result = ::close(fd);
    if (result != 0 || !watched || failures_left.fetch_sub(1) <= 0) return result;
    errno = error;
    return -1;
  }
};

TEST_F(CopyText, ADestinationThatFailsItsCloseIsPutBack) {
  // The copy's last word with the destination, while its lock is held: a
  // close that reports a write error makes the copy a failed write, the
  // destination put back, the source untouched. Small and large sources
  // (the calling thread alone, and the workers), an existing destination
  // and one the copy created.
  std::string large;
  while (large.size() < 3 * subprog::platform::kCopyBuffer) large += "some text\n";
  for (const std::string& text : {std::string("small\n"), large}) {
    for (const bool existing : {true, false}) {
      for (const int error : {EIO, ENOSPC, EDQUOT}) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes, " +
                     (existing ? "existing" : "created") + ", " + strerrorname_np(error));
        write_file(dir / "src", text);
        ::unlink(dst().c_str());
        if (existing) write_file(dst(), "kept\r\n");
        subprog::ifstream r((dir / "src").c_str());
        subprog::ofstream w(dst().c_str(), std::ios::app);
        struct stat st {};
        ASSERT_EQ(::stat(dst().c_str(), &st), 0);
        failing_close::dev = st.st_dev;
        failing_close::ino = st.st_ino;
        failing_close::error = error;
        failing_close::failures_left = 1;
        auto table = subprog::platform::sysio();
        table.close = failing_close::close;
        {
          const subprog::platform::sysio_override over(table);
          subprog::copy_text(r, w);
          EXPECT_EQ(errno, error);
        }
        EXPECT_TRUE(w.bad());
        EXPECT_FALSE(r.bad());
        EXPECT_EQ(failing_close::failures_left.load(), 0) << "the close was made";
        if (existing) {
          EXPECT_EQ(read_file(dst()), "kept\r\n");
        } else {
          EXPECT_FALSE(exists(dst()));
        }
      }
    }
  }
}

TEST_F(CopyText, SameFileGainsOneCopy) {
  // Through the same name, a hard link and a symbolic link.
  const std::string text = "one\r\ntwo\n";
  write_file(dir / "f", text);
  ASSERT_EQ(::link((dir / "f").c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "f").c_str(), (dir / "soft").c_str()), 0);
  std::string want = text;
  for (const char* other : {"f", "hard", "soft"}) {
    SCOPED_TRACE(other);
    const std::string before = read_file(dir / "f");
    append(dir / "f", dir / other);
    want = before + model(before);
    EXPECT_EQ(read_file(dir / "f"), want);
  }
}

TEST_F(CopyText, SameFileLargerThanTheBuffer) {
  std::string text;
  while (text.size() < 2 * subprog::platform::kCopyBuffer + 5) text += "x\n";
  write_file(dir / "f", text);
  append(dir / "f", dir / "f");
  EXPECT_TRUE(read_file(dir / "f") == text + model(text));
}

TEST_F(CopyText, SparseDestinationBeyond4GiB) {
  // 64-bit lengths: a 5 GiB sparse file gains the text at its end, and is cut
  // back to exactly its length when the copy fails.
  const off_t big = (off_t{5} << 30) + 3;
  write_file(dir / "src", "tail\n");
  {
    const int fd = ::open(dst().c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, big), 0);
    ::close(fd);
  }
  append(dir / "src", dst());
  struct stat st {};
  ASSERT_EQ(::stat(dst().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, big + 6);
  char got[6] = {};
  const int fd = ::open(dst().c_str(), O_RDONLY);
  EXPECT_EQ(::pread(fd, got, 6, big), 6);
  ::close(fd);
  EXPECT_EQ(std::string(got, 6), "tail\r\n");

  {
    scratch::injected faults;
    scratch::faults::write_budget = 2;
    bool w_bad = false;
    append(dir / "src", dst(), nullptr, &w_bad);
    EXPECT_TRUE(w_bad);
  }
  ASSERT_EQ(::stat(dst().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, big + 6);
}

TEST_F(CopyText, NonRegularDestinations) {
  write_file(dir / "src", "to a pipe\n");
  bool w_bad = true;
  append(dir / "src", "/dev/null", nullptr, &w_bad);
  EXPECT_FALSE(w_bad);

  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string name = "/proc/self/fd/" + std::to_string(p[1]);
  append(dir / "src", name, nullptr, &w_bad);
  EXPECT_FALSE(w_bad);
  ::close(p[1]);
  char buf[64] = {};
  const ssize_t n = ::read(p[0], buf, sizeof buf);
  ::close(p[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "to a pipe\r\n");

  append(dir / "src", "/dev/full", nullptr, &w_bad);
  EXPECT_TRUE(w_bad);
}

TEST_F(CopyText, LengthIsNotedUnderTheLock) {
  // Another writer holds the lock and appends while the copy waits; the copy
  // then fails. Putting back must keep the other writer's text: the length
  // is taken only once the lock is held.
  write_file(dir / "src", "mine\n");
  write_file(dst(), "start");
  const int other = ::open(dst().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);

  bool w_bad = false;
  scratch::injected faults;
  scratch::faults::write_budget = 1;
  std::thread copier([&] { append(dir / "src", dst(), nullptr, &w_bad); });
  EXPECT_TRUE(scratch::wait_for_blocked_flock(dst())) << "the copy waits for the lock";
  EXPECT_EQ(read_file(dst()), "start");
  ASSERT_EQ(::write(other, "+other", 6), 6);
  ::flock(other, LOCK_UN);
  copier.join();
  ::close(other);
  EXPECT_TRUE(w_bad);
  EXPECT_EQ(read_file(dst()), "start+other");
}

TEST_F(CopyText, HeldTextGoesToTheFileFoundAfterTheLock) {
  // While the copy waits for the lock, the file is removed by name (another
  // append taking back the file it had created) and made again: the text
  // the stream already held goes to the file that is there now.
  write_file(dir / "src", "body\n");
  write_file(dst(), "");
  const int other = ::open(dst().c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::thread copier([&] {
    subprog::ifstream r((dir / "src").c_str());
    subprog::ofstream w(dst().c_str(), std::ios::app);
    w << "head\n";
    subprog::copy_text(r, w);
    EXPECT_FALSE(w.bad());
  });
  ASSERT_TRUE(scratch::wait_for_blocked_flock(dst()));
  ASSERT_EQ(::unlink(dst().c_str()), 0);
  ::close(other);  // the lock goes with it
  copier.join();
  EXPECT_EQ(read_file(dst()), "head\r\nbody\r\n");
}

TEST_F(CopyText, NameThatKeepsLeadingToRemovedFilesFails) {
  // Each time the copy gets the lock, the file it locked was removed by name
  // and another one stands there, locked again. After a few rounds it gives
  // up rather than append to a file nobody can see.
  write_file(dir / "src", "lost?\n");
  write_file(dst(), "");
  int holder = ::open(dst().c_str(), O_WRONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  bool w_bad = false;
  std::thread copier([&] { append(dir / "src", dst(), nullptr, &w_bad); });
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(scratch::wait_for_blocked_flock(dst()));
    ASSERT_EQ(::unlink(dst().c_str()), 0);
    const int next = ::open(dst().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(next, 0);
    ASSERT_EQ(::flock(next, LOCK_EX), 0);
    ::close(holder);
    holder = next;
  }
  ::close(holder);  // the ninth file is no longer contested, but too late
  copier.join();
  EXPECT_TRUE(w_bad);
  EXPECT_EQ(read_file(dst()), "");
}

// Another writer, or a person, changes the destination while the copy runs,
// and then the copy fails: putting back touches only what this run wrote.
struct meddle_row {
  const char* why;
  void (*meddle)(int fd);  // on the destination, between two writes
  std::string left;        // what the destination holds afterwards
  const char* report;      // what standard error says
};

void PrintTo(const meddle_row& row, std::ostream* os) { *os << row.why; }

class CopyTextMeddled : public CopyText, public ::testing::WithParamInterface<meddle_row> {
 protected:
  static inline void (*meddle)(int) = nullptr;
  static inline int meddle_fd = -1;
  static inline int writes = 0;
  // The first write goes through; before the second, someone meddles; the
  // second fails.
  static ssize_t write_then_fail(int fd, const void* buf, std::size_t n) {
    if (++writes == 1) return ::write(fd, buf, n);
    meddle(meddle_fd);
    errno = ENOSPC;
    return -1;
  }
  static ssize_t writev_one(int fd, const iovec* iov, int) {
    return write_then_fail(fd, iov[0].iov_base, iov[0].iov_len);
  }
};

TEST_P(CopyTextMeddled, OnlyThisRunsTextIsTakenBack) {
  const meddle_row& row = GetParam();
  std::string src;
  while (src.size() < 3 * subprog::platform::kCopyBuffer) src += "line\r\n";
  write_file(dir / "src", src);
  write_file(dst(), "before\n");
  meddle_fd = ::open(dst().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(meddle_fd, 0);
  meddle = row.meddle;
  writes = 0;
  bool w_bad = false;
  testing::internal::CaptureStderr();
  {
    auto table = scratch::faults::table();
    table.write = write_then_fail;
    table.writev = writev_one;
    const subprog::platform::sysio_override over(table);
    append(dir / "src", dst(), nullptr, &w_bad);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  ::close(meddle_fd);
  EXPECT_TRUE(w_bad);
  const std::string now = read_file(dst());
  if (row.left == "*") {
    EXPECT_EQ(now.substr(0, 7), "before\n");
    EXPECT_NE(now.find("+other\n"), std::string::npos) << "the other writer's line kept";
  } else {
    EXPECT_EQ(now, row.left);
  }
  if (row.report[0] == '\0') {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_NE(said.find(row.report), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meddled, CopyTextMeddled,
    ::testing::Values(meddle_row{"another writer appended without the lock",
                                 [](int fd) { ASSERT_EQ(::write(fd, "+other\n", 7), 7); }, "*",
                                 "dst: not put back: it changed during the copy"},
                      meddle_row{"someone emptied the file",
                                 [](int fd) { ASSERT_EQ(::ftruncate(fd, 0), 0); }, "",
                                 "dst: not put back: it changed during the copy"},
                      meddle_row{"nothing else happened", [](int) {}, "before\n", ""}),
    [](const auto& info) {
      std::string name = info.param.why;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(CopyText, FailedTruncationIsReported) {
  // An append-only file (chattr +a) takes appends but refuses to be cut.
  std::string src;
  while (src.size() < 2 * subprog::platform::kCopyBuffer) src += "x\n";
  write_file(dir / "src", src);
  write_file(dst(), "kept\n");
  bool w_bad = false;
  testing::internal::CaptureStderr();
  append_untruncatable(dir / "src", dst(), &w_bad);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(w_bad);
  EXPECT_EQ(read_file(dst()).size(), 105u) << "left as the failed copy left it";
  EXPECT_NE(said.find("dst: not put back: operation not permitted"), std::string::npos) << said;
}

// A signal in the middle of the copy: the destination is put back, then the
// process ends by that signal. Every signal whose default action ends the
// program, those it never handled before included; the core-dumping ones run
// with core files off.
class CopyTextSignal : public CopyText, public ::testing::WithParamInterface<int> {
 protected:
  static inline int signal_to_raise = 0;
  // Sends the signal to the process on the third read, after two buffers
  // were read; it reaches whichever thread takes it, as a real one would.
  static ssize_t read_then_signal(int fd, void* buf, std::size_t n) {
    if (++scratch::faults::reads == 3) ::kill(::getpid(), signal_to_raise);
    return ::read(fd, buf, n);
  }
  static ssize_t pread_then_signal(int fd, void* buf, std::size_t n, off_t at) {
    if (++scratch::faults::reads == 3) ::kill(::getpid(), signal_to_raise);
    return ::pread(fd, buf, n, at);
  }
};

TEST_P(CopyTextSignal, DestinationPutBackThenDeath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int sig = GetParam();
  std::string src;
  while (src.size() < 4 * subprog::platform::kCopyBuffer) src += "text\n";
  write_file(dir / "src", src);
  write_file(dir / "old", "kept");
  auto run = [&](const std::string& dst_name) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The disposition a shell gives: the default (the death test's parent
    // ignores SIGPROF while it starts the child).
    ::signal(sig, SIG_DFL);
    signal_to_raise = sig;
    auto table = scratch::faults::table();
    table.read = read_then_signal;
    table.pread = pread_then_signal;
    subprog::platform::sysio_override over(table);
    subprog::ifstream r((dir / "src").c_str());
    subprog::ofstream w(dst_name.c_str(), std::ios::app);
    subprog::copy_text(r, w);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(dir / "old"), ::testing::KilledBySignal(sig), "");
  EXPECT_EQ(read_file(dir / "old"), "kept");
  EXPECT_EXIT(run(dir / "new"), ::testing::KilledBySignal(sig), "");
  EXPECT_FALSE(exists(dir / "new"));
}

INSTANTIATE_TEST_SUITE_P(Signals, CopyTextSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
                                           SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGABRT,
                                           SIGRTMIN + 1),
                         [](const auto& info) {
                           const char* name = sigabbrev_np(info.param);
                           return name != nullptr ? std::string(name)
                                                  : "RT" + std::to_string(info.param);
                         });

TEST_F(CopyText, FileSizeLimitIsAWriteFailure) {
  // `ulimit -f 20`: the write that reaches the limit is cut short, the next
  // fails with EFBIG instead of the program being killed, and the
  // destination is put back. The child starts with SIGXFSZ at its default,
  // as a shell leaves it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string src;
  while (src.size() < 100 * 1000) src += "ten bytes\n";
  write_file(dir / "src", src);
  write_file(dir / "old", "kept");
  auto run = [&](const std::string& dst_name) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{20 * 1024, 20 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    subprog::ifstream r((dir / "src").c_str());
    subprog::ofstream w(dst_name.c_str(), std::ios::app);
    subprog::copy_text(r, w);
    std::_Exit(w.bad() && !r.bad() ? 0 : 1);
  };
  EXPECT_EXIT(run(dir / "old"), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(dir / "old"), "kept");
  EXPECT_EXIT(run(dir / "new"), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(exists(dir / "new"));
  EXPECT_EQ(::signal(SIGXFSZ, SIG_DFL), SIG_DFL) << "this process's disposition untouched";
}

TEST_F(CopyText, SignalDuringThePutBackStillLeavesItPutBack) {
  // The copy fails and puts the destination back; a SIGINT arrives in the
  // middle of that. It must wait until the file is cut back, not find the
  // work half done and end the program with the partial text in place.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string src;
  while (src.size() < 2 * subprog::platform::kCopyBuffer) src += "text\n";
  write_file(dir / "src", src);
  write_file(dir / "old", "kept");
  auto run = [&] {
    scratch::injected faults;
    scratch::faults::write_budget = 1000;
    auto table = scratch::faults::table();
    table.ftruncate = [](int fd, off_t length) {
      ::kill(::getpid(), SIGINT);
      return ::ftruncate(fd, length);
    };
    const subprog::platform::sysio_override over(table);
    subprog::ifstream r((dir / "src").c_str());
    subprog::ofstream w((dir / "old").c_str(), std::ios::app);
    subprog::copy_text(r, w);
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ(read_file(dir / "old"), "kept");
}

// A source that answers slowly: the read of its fourth block blocks until
// the test lets it go. The copy must not wait for it once a write has
// failed.
struct stalled_source {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline bool blocked = false;
  static inline bool released = false;
  static inline bool returned = false;
  static inline int reads = 0;

  // The workers read their blocks with pread, at the block's offset.
  static ssize_t pread(int fd, void* buf, std::size_t n, off_t at) {
    const bool stalls = at == static_cast<off_t>(3 * subprog::platform::kCopyBuffer);
    if (stalls) {
      std::unique_lock lock(mutex);
      blocked = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(20), [] { return released; });
    }
    const ssize_t got = ::pread(fd, buf, n, at);
    if (stalls) {
      std::lock_guard lock(mutex);
      returned = true;
      changed.notify_all();
    }
    return got;
  }

  static ssize_t read(int fd, void* buf, std::size_t n) {
    if (++reads == 3) {
      std::unique_lock lock(mutex);
      blocked = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(20), [] { return released; });
    }
    const ssize_t got = ::read(fd, buf, n);
    if (reads >= 3) {
      std::lock_guard lock(mutex);
      returned = true;
      changed.notify_all();
    }
    return got;
  }
  // The first write goes through; the second fails once the read is stuck.
  static ssize_t writev(int fd, const iovec* iov, int count) {
    static std::atomic<int> writes = 0;
    if (++writes == 1) return ::writev(fd, iov, count);
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [] { return blocked; });
    errno = EIO;
    return -1;
  }
};

TEST_F(CopyText, FailedWriteDoesNotWaitForAStalledSource) {
  std::string src;
  while (src.size() < 5 * subprog::platform::kCopyBuffer) src += "slow\n";
  write_file(dir / "src", src);
  write_file(dst(), "kept");
  bool w_bad = false;
  bool read_still_blocked = false;
  {
    auto table = scratch::faults::table();
    table.read = stalled_source::read;
    table.pread = stalled_source::pread;
    table.writev = stalled_source::writev;
    const subprog::platform::sysio_override over(table);
    append(dir / "src", dst(), nullptr, &w_bad);
    std::lock_guard lock(stalled_source::mutex);
    read_still_blocked = stalled_source::blocked && !stalled_source::returned;
    stalled_source::released = true;
    stalled_source::changed.notify_all();
  }
  EXPECT_TRUE(read_still_blocked) << "the copy ended while the source's read was pending";
  EXPECT_TRUE(w_bad);
  EXPECT_EQ(read_file(dst()), "kept");
  // Let the thread that was left in the read finish before the test ends.
  std::unique_lock lock(stalled_source::mutex);
  stalled_source::changed.wait_for(lock, std::chrono::seconds(20),
                                   [] { return stalled_source::returned; });
}

// ---- Several copies at once, and the locks ---------------------------------

long long size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Polls `done` for up to 10 s.
template <class Done>
bool wait_until(Done done) {
  for (int k = 0; k < 2000 && !done(); ++k) ::usleep(5000);
  return done();
}

// A FIFO source that the test feeds. Held open both ways here, so that the
// copy's open finds a writer at once and the copy then waits for the text;
// end() is the end of the source.
class fed_fifo {
 public:
  explicit fed_fifo(const std::string& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
  }
  ~fed_fifo() { end(); }
  fed_fifo(const fed_fifo&) = delete;
  fed_fifo& operator=(const fed_fifo&) = delete;
  bool feed(const std::string& text) const {
    return ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void end() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A small file system that fills up: a 2 MiB tmpfs, in a mount namespace of
// this process's own, where the process may mount one (root, a single
// thread: a death test's child). Elsewhere, writes to one file (watch) fail
// with ENOSPC once 2 MiB have gone to it.
class full_disk {
 public:
  explicit full_disk(const std::string& dir) {
    ::mkdir(dir.c_str(), 0700);
    real_ = ::unshare(CLONE_NEWNS) == 0 &&
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m") == 0;
  }
  // Without the tmpfs: the file at `path`, there already, fills up.
  void watch(const std::string& path) {
    if (real_) return;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    room_ = 2L << 20;
    auto table = subprog::platform::sysio();
    table.write = write;
    table.writev = writev;
    override_.emplace(table);
  }

 private:
  static bool watched(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  }
  static ssize_t write(int fd, const void* buf, std::size_t n) {
    if (!watched(fd)) return ::write(fd, buf, n);
    if (room_ == 0) {
      errno = ENOSPC;
      return -1;
    }
    const ssize_t put = ::write(fd, buf, std::min<std::size_t>(n, room_));
    if (put > 0) room_ -= put;
    return put;
  }
  static ssize_t writev(int fd, const iovec* iov, int count) {
    if (!watched(fd)) return ::writev(fd, iov, count);
    return write(fd, iov[0].iov_base, iov[0].iov_len);
  }

  static inline dev_t dev_ = 0;
  static inline ino_t ino_ = 0;
  static inline std::atomic<long> room_ = 0;
  bool real_ = false;
  std::optional<subprog::platform::sysio_override> override_;
};

TEST_F(CopyText, TwoCopiesAtOnceOneOntoAFullDisk) {
  // Copy B, from a FIFO, is under way for the whole of copy A, which fills
  // a small file system and fails: A's destination goes, B's copy goes on
  // and ends exact, and nothing is reported about either file.
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork: runs under the emulator too
  std::string big;
  while (big.size() < (8u << 20)) big += "a line of the text that does not fit\n";
  write_file(dir / "big", big);
  write_file(dir / "d2", "two\r\n");
  EXPECT_IN_FRESH_PROCESS([&](fresh::checks& c) {
    full_disk disk(dir / "full");
    fed_fifo fifo(dir / "fifo");
    subprog::ifstream rb((dir / "fifo").c_str());
    subprog::ofstream wb((dir / "d2").c_str(), std::ios::app);
    std::thread b([&] { subprog::copy_text(rb, wb); });
    c.holds(fifo.feed("first\n"), "fed");
    c.holds(wait_until([&] { return size_of(dir / "d2") == 12; }), "B under way");

    const std::string d1 = dir / "full/d1";
    subprog::ifstream ra((dir / "big").c_str());
    subprog::ofstream wa(d1.c_str(), std::ios::app);
    disk.watch(d1);
    subprog::copy_text(ra, wa);
    c.holds(wa.bad() && errno == ENOSPC, "A failed for want of room");
    c.holds(!exists(d1), "A's destination, created by A, removed");

    c.holds(fifo.feed("second\n"), "fed");
    fifo.end();
    b.join();
    c.holds(!rb.bad() && !wb.bad(), "B finished");
    c.holds(read_file(dir / "d2") == "two\r\nfirst\r\nsecond\r\n", "B's text exact");
  });
}

TEST_F(CopyText, SignalDuringTwoCopiesPutsBothBack) {
  // Two copies from FIFOs on two threads, both under way: a SIGTERM puts
  // back each destination, an existing one and a created one.
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork: runs under the emulator too
  write_file(dir / "d1", "one\r\n");
  auto run = [&] {
    ::signal(SIGTERM, SIG_DFL);
    fed_fifo f1(dir / "f1");
    fed_fifo f2(dir / "f2");
    subprog::ifstream r1((dir / "f1").c_str());
    subprog::ofstream w1((dir / "d1").c_str(), std::ios::app);
    subprog::ifstream r2((dir / "f2").c_str());
    subprog::ofstream w2((dir / "d2").c_str(), std::ios::app);
    std::thread t1([&] { subprog::copy_text(r1, w1); });
    std::thread t2([&] { subprog::copy_text(r2, w2); });
    const bool fed = f1.feed("more\n") && f2.feed("new\n");
    if (fed && wait_until([&] { return size_of(dir / "d1") == 11 && size_of(dir / "d2") == 5; })) {
      ::kill(::getpid(), SIGTERM);
    }
    ::sleep(10);
    std::_Exit(1);
  };
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGTERM), ::testing::IsEmpty());
  EXPECT_EQ(read_file(dir / "d1"), "one\r\n");
  EXPECT_FALSE(exists(dir / "d2"));
}

TEST_F(CopyText, SignalDuringManyCopiesPutsEveryOneBack) {
  // More copies under way at once than a fixed table of restorers would
  // hold: a SIGTERM puts back every destination.
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork: runs under the emulator too
  constexpr int kCopies = 24;
  for (int k = 0; k < kCopies; ++k) write_file(dir / ("d" + std::to_string(k)), "kept\r\n");
  auto run = [&] {
    ::signal(SIGTERM, SIG_DFL);
    std::vector<std::unique_ptr<fed_fifo>> fifos;
    std::vector<std::unique_ptr<subprog::ifstream>> sources;
    std::vector<std::unique_ptr<subprog::ofstream>> destinations;
    std::vector<std::thread> copies;
    for (int k = 0; k < kCopies; ++k) {
      const std::string n = std::to_string(k);
      fifos.push_back(std::make_unique<fed_fifo>(dir / ("f" + n)));
      sources.push_back(std::make_unique<subprog::ifstream>((dir / ("f" + n)).c_str()));
      destinations.push_back(
          std::make_unique<subprog::ofstream>((dir / ("d" + n)).c_str(), std::ios::app));
    }
    for (int k = 0; k < kCopies; ++k) {
      copies.emplace_back([&, k] { subprog::copy_text(*sources[k], *destinations[k]); });
    }
    bool fed = true;
    for (const auto& fifo : fifos) fed = fifo->feed("more\n") && fed;
    const bool under_way = fed && wait_until([&] {
                             for (int k = 0; k < kCopies; ++k) {
                               if (size_of(dir / ("d" + std::to_string(k))) != 12) return false;
                             }
                             return true;
                           });
    if (under_way) ::kill(::getpid(), SIGTERM);
    ::sleep(10);
    std::_Exit(1);
  };
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGTERM), ::testing::IsEmpty());
  for (int k = 0; k < kCopies; ++k) {
    EXPECT_EQ(read_file(dir / ("d" + std::to_string(k))), "kept\r\n") << "copy " << k;
  }
}

TEST_F(CopyText, AForkedChildsSignalLeavesTheParentsCopy) {
  // A child forked while the copy is under way inherits the handlers; a
  // SIGTERM that ends the child must not put back the parent's destination,
  // whose copy goes on and ends whole.
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork: runs under the emulator too
  write_file(dst(), "kept\r\n");
  EXPECT_IN_FRESH_PROCESS([&](fresh::checks& c) {
    ::signal(SIGTERM, SIG_DFL);
    fed_fifo fifo(dir / "fifo");
    subprog::ifstream r((dir / "fifo").c_str());
    subprog::ofstream w(dst().c_str(), std::ios::app);
    std::thread copier([&] { subprog::copy_text(r, w); });
    c.holds(fifo.feed("first\n"), "fed");
    c.holds(wait_until([&] { return size_of(dst()) == 13; }), "under way");
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(10);  // the signal lost ends it otherwise
      for (;;) ::pause();
    }
    c.holds(child > 0 && ::kill(child, SIGTERM) == 0, "the child sent SIGTERM");
    int status = 0;
    c.holds(child > 0 && ::waitpid(child, &status, 0) == child, "the child waited for");
    c.holds(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, "the child ended by SIGTERM");
    c.holds(size_of(dst()) == 13, "the parent's text still there");
    c.holds(fifo.feed("second\n"), "fed");
    fifo.end();
    copier.join();
    c.holds(!r.bad() && !w.bad(), "the copy done");
    c.holds(read_file(dst()) == "kept\r\nfirst\r\nsecond\r\n", "the text whole");
  });
}

// A write that takes its time, on the thread of the copy: it has a fatal
// signal sent to the main thread, then waits before it writes; the
// truncation notes when it happens.
struct slow_write {
  static inline pthread_t signalled{};
  static inline int log_fd = -1;
  static void note(char what) { (void)!::write(log_fd, &what, 1); }
  static ssize_t writev(int fd, const iovec* iov, int count) {
    ::pthread_kill(signalled, SIGTERM);
    ::usleep(200 * 1000);
    const ssize_t put = ::writev(fd, iov, count);
    note('W');
    return put;
  }
  static int ftruncate(int fd, off_t length) {
    note('T');
    return ::ftruncate(fd, length);
  }
};

TEST_F(CopyText, PutBackWaitsForAWriteOnAnotherThread) {
  // The signal's handler runs on the main thread while the copy's thread
  // is inside its write: the file is cut back only once that write has
  // ended (W before T), and is then as it was.
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork: runs under the emulator too
  write_file(dir / "src", "text\n");
  write_file(dst(), "kept");
  auto run = [&] {
    ::signal(SIGTERM, SIG_DFL);
    slow_write::signalled = ::pthread_self();
    slow_write::log_fd = ::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    auto table = scratch::faults::table();
    table.writev = slow_write::writev;
    table.ftruncate = slow_write::ftruncate;
    const subprog::platform::sysio_override over(table);
    std::thread copier([&] { append(dir / "src", dst()); });
    copier.join();
    ::sleep(10);
    std::_Exit(1);
  };
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGTERM), ::testing::IsEmpty());
  EXPECT_EQ(read_file(dir / "log"), "WT");
  EXPECT_EQ(read_file(dst()), "kept");
}

TEST_F(CopyText, ARunEndedWhileItWaitsForTheLockLeavesTheFile) {
  // This run created the destination, but another (the lock holder here)
  // took the lock first and may be writing to it: a signal while this run
  // waits for the lock leaves the file, and reports nothing. The second row
  // has the holder replace the file meanwhile, so that this run opens the
  // name afresh and waits on the new file.
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork: runs under the emulator too
  write_file(dir / "src", "mine\n");
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "file replaced while this run waits" : "file kept");
    ::unlink(dst().c_str());
    auto run = [&] {
      ::signal(SIGTERM, SIG_DFL);
      subprog::ifstream r((dir / "src").c_str());
      subprog::ofstream w(dst().c_str(), std::ios::app);  // creates it
      int holder = ::open(dst().c_str(), O_WRONLY);
      ::flock(holder, LOCK_EX);
      std::thread copier([&] { subprog::copy_text(r, w); });
      bool waiting = scratch::wait_for_blocked_flock(dst());
      if (replaced) {
        ::unlink(dst().c_str());
        const int next = ::open(dst().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ::flock(next, LOCK_EX);
        (void)!::write(next, "theirs", 6);
        ::close(holder);  // this run gets the old file's lock, and moves on
        holder = next;
        waiting = waiting && scratch::wait_for_blocked_flock(dst());
      }
      if (waiting) ::kill(::getpid(), SIGTERM);
      ::sleep(10);
      std::_Exit(1);
    };
    EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGTERM), ::testing::IsEmpty());
    EXPECT_TRUE(exists(dst()));
    EXPECT_EQ(read_file(dst()), replaced ? "theirs" : "");
  }
}

TEST_F(CopyText, SourceIsReadUnderASharedLock) {
  // Another append holds the source while it grows, then fails and cuts
  // it back: the copy waits for it, and copies the source as it was left.
  write_file(dir / "src", "old\n");
  const int other = ::open((dir / "src").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  ASSERT_EQ(::write(other, "taken back\n", 11), 11);
  bool r_bad = true, w_bad = true;
  std::thread copier([&] { append(dir / "src", dst(), &r_bad, &w_bad); });
  EXPECT_TRUE(scratch::wait_for_blocked_flock(dir / "src")) << "the copy waits for the source";
  ASSERT_EQ(::ftruncate(other, 4), 0);
  ::close(other);
  copier.join();
  EXPECT_FALSE(r_bad || w_bad);
  EXPECT_EQ(read_file(dst()), "old\r\n");
}

TEST_F(CopyText, SymlinkToAMissingFile) {
  // The link's target is created, as `>>` creates it; a failed copy then
  // removes the target and keeps the link, dangling as it was.
  write_file(dir / "src", "text\n");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("sub/target", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("link", (dir / "link2").c_str()), 0);

  bool w_bad = true;
  append(dir / "src", dir / "link2", nullptr, &w_bad);
  EXPECT_FALSE(w_bad);
  EXPECT_EQ(read_file(dir / "sub/target"), "text\r\n");
  ASSERT_EQ(::unlink((dir / "sub/target").c_str()), 0);

  {
    scratch::injected faults;
    scratch::faults::write_budget = 2;
    append(dir / "src", dir / "link2", nullptr, &w_bad);
  }
  EXPECT_TRUE(w_bad);
  EXPECT_FALSE(exists(dir / "sub/target"));
  char target[64] = {};
  EXPECT_EQ(::readlink((dir / "link").c_str(), target, sizeof target - 1), 10);
  EXPECT_STREQ(target, "sub/target");
}

TEST_F(CopyText, ReportNamesTheFileWithItsControlBytesEscaped) {
  // A name that would retitle the terminal reaches standard error as text.
  const std::string name = dir / "t\x1b]0;owned\a";
  write_file(dir / "src", std::string(3 * subprog::platform::kCopyBuffer, 'x'));
  write_file(name, "kept\n");
  testing::internal::CaptureStderr();
  append_untruncatable(dir / "src", name);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("/t\\033]0;owned\\a: not put back: operation not permitted"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find('\x1b'), std::string::npos);
}

}  // namespace
