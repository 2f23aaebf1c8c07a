// SPDX-License-Identifier: MIT
// The descriptors the library opens for itself: never 0, 1 or 2, which are
// the program's own even while closed, and always close-on-exec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "append/bulk_copy.hpp"
#include "scratch_files.hpp"
#include "sys/signal_channel.hpp"
#include "sys/sysio.hpp"
#include "sys/sysio_testing.hpp"

namespace subprog::platform {
namespace {

// Checks made in a child with the standard descriptors closed; each
// failure goes to `report`, a duplicate of the death test's standard error.
struct closed_standard_descriptors {
  int report = -1;
  bool failed = false;

  closed_standard_descriptors() {
    report = ::fcntl(2, F_DUPFD_CLOEXEC, 10);
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
  }

  void fail(const std::string& what) {
    const std::string line = what + "\n";
    (void)!::write(report, line.data(), line.size());
    failed = true;
  }

  // `fd` was one of the library's own: 3 or above.
  void above_standard(int fd, const char* what) {
    if (fd < kFirstOwnDescriptor) fail(std::string(what) + ": descriptor " + std::to_string(fd));
  }

  // `fd`, open, is one of the library's own: 3 or above, close-on-exec.
  void own(int fd, const char* what) {
    above_standard(fd, what);
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) == 0) fail(std::string(what) + ": kept across exec");
  }

  // The program's next open still gets descriptor 0, as without the library.
  [[noreturn]] void finish() {
    const int next = ::open("/dev/null", O_RDONLY);
    if (next != 0) fail("the program's next open got " + std::to_string(next));
    std::_Exit(failed ? 1 : 0);
  }
};

TEST(OwnDescriptors, SignalChannelPipeOffTheStandardOnes) {
  // The channel is made at its first use, here in a child of this test
  // program, which has not made it before.
  EXPECT_EXIT(
      {
        closed_standard_descriptors c;
        const int read_end = signal_channel_fd();
        c.own(read_end, "the channel's read end");
        post_signal_events(kContinuedEvent);
        if (take_signal_events() != kContinuedEvent) c.fail("the event lost");
        c.finish();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OwnDescriptors, MovedOffTheStandardOnesOrKept) {
  EXPECT_EXIT(
      {
        closed_standard_descriptors c;
        const int low = ::open("/dev/null", O_RDONLY);  // 0
        const int moved = off_standard_descriptors(low);
        c.own(moved, "moved");
        if (::fcntl(low, F_GETFD) != -1) c.fail("the low one left open");
        const int opened = sys_open_own("/dev/null", O_RDONLY);
        c.own(opened, "opened");
        if (off_standard_descriptors(opened) != opened) c.fail("one already high moved");
        if (off_standard_descriptors(-1) != -1) c.fail("-1 not kept");
        c.finish();
      },
      ::testing::ExitedWithCode(0), "");
}

// The descriptors the bulk copy's workers read from.
std::atomic<int> lowest_pread_fd{1 << 20};
ssize_t noting_pread(int fd, void* buf, std::size_t n, off_t offset) {
  int seen = lowest_pread_fd.load();
  while (fd < seen && !lowest_pread_fd.compare_exchange_weak(seen, fd)) {
  }
  return ::pread(fd, buf, n, offset);
}

TEST(OwnDescriptors, BulkCopyWorkersReadADuplicateOffTheStandardOnes) {
  // The source and destination open as 0 and 1 with the standard
  // descriptors closed; the workers' duplicate of the source must not take
  // 2, the one left.
  const scratch::folder dir;
  std::string text;
  while (text.size() < 3 * kCopyBuffer) text += "a line of text\r\n";
  scratch::write_file(dir / "src", text);
  EXPECT_EXIT(
      {
        closed_standard_descriptors c;
        const int in = ::open((dir / "src").c_str(), O_RDONLY);
        const int out = ::open((dir / "dst").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        sysio_table table = sysio();
        table.pread = noting_pread;
        const sysio_override over(table);
        bulk_copy_options options;
        options.workers = 3;
        const bulk_copy_result result = bulk_copy_text(in, out, UINT64_MAX, options);
        if (in != 0 || out != 1 || result.status != bulk_copy_status::done ||
            result.bytes_out != text.size()) {
          c.fail("the copy did not end as it should");
        }
        if (lowest_pread_fd.load() == (1 << 20)) c.fail("no worker read");
        // Closed by the copy once done: its number is what shows.
        c.above_standard(lowest_pread_fd.load(), "the workers' source");
        ::close(in);
        c.finish();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace subprog::platform
