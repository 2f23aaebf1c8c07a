// SPDX-License-Identifier: MIT
// Runs a command and prints what it used, as the kernel counts it for a
// waited child:
//   usage_tool COMMAND [ARG...]
// prints "PEAK_RSS_KIB USER_S SYSTEM_S WALL_S" on one line to standard
// output; the command's own output goes to /dev/null, its input is
// /dev/null. The status is the command's.
//
// The child is started with posix_spawn, which shares this small program's
// memory until the exec, so the peak it reports is the command's own (a
// fork of a larger program, such as Python, counts the parent's pages in the
// child's peak).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>

extern char** environ;

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: usage_tool COMMAND [ARG...]\n");
    return 2;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[1], &files, nullptr, argv + 1, environ) != 0) {
    std::perror(argv[1]);
    return 127;
  }
  int status = 0;
  rusage used{};
  if (wait4(child, &status, 0, &used) != child) {
    std::perror("wait4");
    return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double wall = static_cast<double>(end.tv_sec - start.tv_sec) +
                      static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  std::printf("%ld %.3f %.3f %.3f\n", used.ru_maxrss, seconds(used.ru_utime),
              seconds(used.ru_stime), wall);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
