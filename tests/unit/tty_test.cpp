// SPDX-License-Identifier: MIT
// The terminal undo stack as a signal handler sees it, and as several
// threads change and read it.
#include "terminal/tty.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace subprog::platform {
namespace {

undo_stack* stack_under_test = nullptr;
int pipe_read_end = -1;
volatile sig_atomic_t size_seen_by_handler = -1;

// A handler that runs while pop() is busy undoing: it notes what it would
// drain, then empties the pipe so that the undo can finish.
extern "C" void look_at_stack(int) {
  const int saved_errno = errno;
  size_seen_by_handler = stack_under_test->size();
  char buf[4096];
  while (::read(pipe_read_end, buf, sizeof buf) > 0) {
  }
  errno = saved_errno;
}

TEST(UndoStack, ChangeStaysCountedWhileItIsUndone) {
  // The undo writes to a full pipe and blocks; a timer's signal arrives in
  // the middle of it. A handler that drained the stack then must still find
  // the change being undone, or it would leave it in force.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  static const char fill[4096] = {};
  while (::write(p[1], fill, sizeof fill) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(p[1], F_SETFL, 0), 0);  // the undo's write blocks now

  undo_stack stack;
  static const char bytes[] = "restore";
  ASSERT_TRUE(stack.push_bytes(p[1], bytes, sizeof bytes - 1));
  stack_under_test = &stack;
  pipe_read_end = p[0];
  size_seen_by_handler = -1;

  struct sigaction action {};
  action.sa_handler = look_at_stack;
  sigemptyset(&action.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 50 * 1000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  stack.pop();
  sigaction(SIGALRM, &saved, nullptr);

  EXPECT_EQ(size_seen_by_handler, 1);
  EXPECT_EQ(stack.size(), 0);
  ::close(p[0]);
  ::close(p[1]);
}

// A scratch file the undo writes to, and what it then holds.
class undo_target {
 public:
  undo_target() {
    char name[] = "/tmp/subprog-undo-XXXXXX";
    fd_ = ::mkstemp(name);
    EXPECT_GE(fd_, 0);
    ::unlink(name);
    (void)::fcntl(fd_, F_SETFL, O_APPEND);
  }
  ~undo_target() { ::close(fd_); }
  undo_target(const undo_target&) = delete;
  undo_target& operator=(const undo_target&) = delete;
  int fd() const { return fd_; }
  std::string bytes() const {
    std::string got(static_cast<std::size_t>(::lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd_, got.data(), got.size(), 0), static_cast<ssize_t>(got.size()));
    return got;
  }

 private:
  int fd_ = -1;
};

TEST(UndoStack, PushesAndPopsOnSeveralThreadsUndoEachChangeOnce) {
  // Each thread pushes a change and pops one, again and again: every change
  // pushed is undone once (one byte each), and the stack ends empty.
  undo_target target;
  undo_stack stack;
  static const char byte[] = "x";
  constexpr int kThreads = 4;
  constexpr int kRounds = 4000;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < kRounds; ++k) {
        if (!stack.push_bytes(target.fd(), byte, 1)) refused.fetch_add(1);
        stack.pop();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(stack.size(), 0);
  EXPECT_EQ(target.bytes().size(), static_cast<std::size_t>(kThreads * kRounds));
}

TEST(UndoStack, AReaderOnAnotherThreadSeesEachEntryWhole) {
  // One thread pushes and pops two kinds of change in turn, so that each
  // place of the stack holds one and then the other; another reads the
  // stack as a signal handler would (undo_all_kept), all the while. Every
  // undo it makes is one of the two whole: eight a's to one file, or three
  // b's to the other, never a mixture of the two entries.
  undo_target a;
  undo_target b;
  undo_stack stack;
  static const char kA[] = "aaaaaaaa";
  static const char kB[] = "bbbbbbbb";
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) stack.undo_all_kept();
  });
  for (int k = 0; k < 20000; ++k) {
    ASSERT_TRUE(stack.push_bytes(a.fd(), kA, 8));
    ASSERT_TRUE(stack.push_bytes(b.fd(), kB, 3));
    stack.pop();
    stack.pop();
    ASSERT_TRUE(stack.push_bytes(b.fd(), kB, 3));
    ASSERT_TRUE(stack.push_bytes(a.fd(), kA, 8));
    stack.pop();
    stack.pop();
  }
  done.store(true);
  reader.join();
  const std::string in_a = a.bytes();
  const std::string in_b = b.bytes();
  EXPECT_EQ(in_a.size() % 8, 0u);
  EXPECT_EQ(in_a.find_first_not_of('a'), std::string::npos);
  EXPECT_EQ(in_b.size() % 3, 0u);
  EXPECT_EQ(in_b.find_first_not_of('b'), std::string::npos);
  EXPECT_GE(in_a.size(), 8u * 40000) << "every change undone by its pop";
}

}  // namespace
}  // namespace subprog::platform
