// SPDX-License-Identifier: MIT
// fork and execv in a program that never used the console: nothing on the
// way from execv to the new program allocates (operator new) or makes a
// function-local static object (a static-initialisation guard), since the
// child of a threaded program, or of a vfork, may not. The child's exec'd
// shell ends with status 5; a child stopped on that way ends with 97
// (operator new) or 98 (a guard) instead. The parent prints the status.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

volatile bool on_exec_path = false;

void stop_child(const char* what, int status) {
  (void)!write(2, what, std::strlen(what));
  _exit(status);
}

using guard_acquire = int (*)(std::int64_t*);
guard_acquire real_guard_acquire = nullptr;

}  // namespace

void* operator new(std::size_t size) {
  if (on_exec_path) stop_child("operator new on the exec path\n", 97);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// The C++ runtime's, found past this program.
extern "C" int __cxa_guard_acquire(std::int64_t* guard) {
  if (on_exec_path) stop_child("a static object made on the exec path\n", 98);
  if (real_guard_acquire == nullptr) {
    real_guard_acquire = reinterpret_cast<guard_acquire>(dlsym(RTLD_NEXT, "__cxa_guard_acquire"));
    if (real_guard_acquire == nullptr) std::abort();
  }
  return real_guard_acquire(guard);
}

int main() {
  const pid_t pid = fork();
  if (pid < 0) return 3;
  if (pid == 0) {
    on_exec_path = true;
    char sh[] = "sh";
    char dash_c[] = "-c";
    char command[] = "exit 5";
    char* argv[] = {sh, dash_c, command, nullptr};
    execv("/bin/sh", argv);
    _exit(127);
  }
  int status = 0;
  (void)waitpid(pid, &status, 0);
  std::printf("child status %d\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
