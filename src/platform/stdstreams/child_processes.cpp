// SPDX-License-Identifier: MIT
// Child programs on the console's terminal, for the `subprog` link choice:
// its link options wrap the calls that start one (--wrap=system and the
// others below), so that the child runs with the terminal's own modes, echo
// and line editing, rather than the console session's key mode; the
// session takes key mode again at its next routine, and asks the terminal
// where the child left the cursor. A program's own calls are wrapped; a
// library the program uses, linked elsewhere, calls the C library directly.
#include <alloca.h>
#include <spawn.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdarg>

#include "terminal/console.hpp"

using subprog::platform::console_give_terminal_before_exec;
using subprog::platform::console_give_terminal_to_child;
using subprog::platform::console_lend_terminal_to_child;
using subprog::platform::console_take_terminal_back;

// The names are the linker's: --wrap=f sends the program's calls of f to
// __wrap_f and gives the C library's f the name __real_f.
// NOLINTBEGIN(readability-identifier-naming, bugprone-reserved-identifier)

extern "C" {

int __real_system(const char* command);
FILE* __real_popen(const char* command, const char* type);
int __real_pclose(FILE* stream);
int __real_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
int __real_posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[],
                        char* const envp[]);
int __real_execve(const char* path, char* const argv[], char* const envp[]);
int __real_execv(const char* path, char* const argv[]);
int __real_execvp(const char* file, char* const argv[]);
int __real_execvpe(const char* file, char* const argv[], char* const envp[]);

// system returns once the child has ended: key mode is taken back then, at
// once, also for a key wait on another thread.
int __wrap_system(const char* command) {
  console_lend_terminal_to_child();
  const int status = __real_system(command);
  console_take_terminal_back(true);
  return status;
}

FILE* __wrap_popen(const char* command, const char* type) {
  console_give_terminal_to_child();
  return __real_popen(command, type);
}

// pclose waits for popen's child: it has ended when this returns.
int __wrap_pclose(FILE* stream) {
  const int status = __real_pclose(stream);
  console_take_terminal_back(false);
  return status;
}

// posix_spawn returns while the child runs: a key wait takes key mode back
// when it sees the terminal's modes changed (key_wait.cpp).

int __wrap_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[],
                       char* const envp[]) {
  console_give_terminal_to_child();
  return __real_posix_spawn(pid, path, actions, attributes, argv, envp);
}

int __wrap_posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[],
                        char* const envp[]) {
  console_give_terminal_to_child();
  return __real_posix_spawnp(pid, file, actions, attributes, argv, envp);
}

// The exec family, called in a process that fork made: no lock, no malloc.

int __wrap_execve(const char* path, char* const argv[], char* const envp[]) {
  console_give_terminal_before_exec();
  return __real_execve(path, argv, envp);
}

int __wrap_execv(const char* path, char* const argv[]) {
  console_give_terminal_before_exec();
  return __real_execv(path, argv);
}

int __wrap_execvp(const char* file, char* const argv[]) {
  console_give_terminal_before_exec();
  return __real_execvp(file, argv);
}

int __wrap_execvpe(const char* file, char* const argv[], char* const envp[]) {
  console_give_terminal_before_exec();
  return __real_execvpe(file, argv, envp);
}

}  // extern "C"

namespace {

// The arguments of execl and its kin, up to the null one, as an array on
// the stack (the process may be a fork of a threaded one: no malloc).
std::size_t count_arguments(const char* first, va_list& args) {
  std::size_t count = 1;
  if (first == nullptr) return count;
  va_list again;
  va_copy(again, args);
  while (va_arg(again, const char*) != nullptr) ++count;
  va_end(again);
  return count + 1;
}

void fill_arguments(char** argv, const char* first, va_list& args) {
  std::size_t k = 0;
  argv[k++] = const_cast<char*>(first);
  if (first == nullptr) return;
  for (;;) {
    char* next = va_arg(args, char*);
    argv[k++] = next;
    if (next == nullptr) return;
  }
}

// Calls `exec` with the arguments from `first` on as an array, which lives
// in this frame for the call (`exec` may take more from `args`).
template <class Exec>
int exec_listed(const char* first, va_list& args, Exec exec) {
  const std::size_t count = count_arguments(first, args);
  // cppcheck-suppress allocaCalled ; the stack, since malloc may hang after a fork
  auto** argv = static_cast<char**>(alloca(count * sizeof(char*)));
  fill_arguments(argv, first, args);
  return exec(argv, args);
}

}  // namespace

extern "C" {

// The C interfaces of the exec family are variadic.
// NOLINTBEGIN(cert-dcl50-cpp)

int __wrap_execl(const char* path, const char* arg, ...) {
  va_list args;
  va_start(args, arg);
  const int result =
      exec_listed(arg, args, [path](char** argv, va_list&) { return __wrap_execv(path, argv); });
  va_end(args);
  return result;
}

int __wrap_execlp(const char* file, const char* arg, ...) {
  va_list args;
  va_start(args, arg);
  const int result =
      exec_listed(arg, args, [file](char** argv, va_list&) { return __wrap_execvp(file, argv); });
  va_end(args);
  return result;
}

int __wrap_execle(const char* path, const char* arg, ...) {
  va_list args;
  va_start(args, arg);
  const int result = exec_listed(arg, args, [path](char** argv, va_list& rest) {
    char* const* envp = va_arg(rest, char* const*);  // after the null argument
    return __wrap_execve(path, argv, envp);
  });
  va_end(args);
  return result;
}

// NOLINTEND(cert-dcl50-cpp)
// NOLINTEND(readability-identifier-naming, bugprone-reserved-identifier)

}  // extern "C"
