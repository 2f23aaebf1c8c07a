// SPDX-License-Identifier: MIT
// The terminal undo stack as a signal handler sees it.
#include "terminal/tty.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace subprog::platform {
namespace {

undo_stack* stack_under_test = nullptr;
int pipe_read_end = -1;
volatile sig_atomic_t size_seen_by_handler = -1;

// A handler that runs while pop() is busy undoing: it notes what it would
// drain, then empties the pipe so that the undo can finish.
extern "C" void look_at_stack(int) {
  size_seen_by_handler = stack_under_test->size();
  char buf[4096];
  while (::read(pipe_read_end, buf, sizeof buf) > 0) {
  }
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

}  // namespace
}  // namespace subprog::platform
