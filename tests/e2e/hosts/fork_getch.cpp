// SPDX-License-Identifier: MIT
// A fork while another thread waits for a key: the child reads a key and
// ends, then the parent's waiting thread has read one. Which of the two
// takes the first key typed is the terminal's choice; each takes one. The
// child says when it is about to wait (the parent, whose thread is
// waiting already, prints nothing until the child has ended).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host_keys.hpp"

int main() {
  host::keys_at_start(false);
  std::printf("ready\n");
  int parent_key = -1;
  std::thread waiter([&parent_key] { parent_key = host::getch(); });
  usleep(200 * 1000);  // the waiter in its wait
  const pid_t pid = fork();
  if (pid < 0) return 3;
  if (pid == 0) {
    std::printf("child waits\n");
    const int key = host::getch();
    std::printf("child read %s\n", key == 'a' || key == 'b' ? "a key" : "something else");
    // The child of a threaded program: no exit handlers (they may wait on
    // what the parent's other threads held).
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  (void)waitpid(pid, &status, 0);
  waiter.join();
  std::printf("parent read %s, child status %d\n",
              parent_key == 'a' || parent_key == 'b' ? "a key" : "something else",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
