// SPDX-License-Identifier: MIT
// Preloaded with the other emulated/ sources: pthread_create fails with
// EAGAIN in a child forked while the program ran more than one thread.
//
// qemu-user 7.2 (Debian 12's) ends such a child when it starts a thread,
// with "qemu_plugin_vcpu_init_hook: assertion failed". At the fork the
// emulator drops the parent's other threads from its list of processors
// but keeps them in its plugin table; the child's first new thread gets
// the number of one of them, and the table refuses it. EAGAIN is what
// pthread_create gives when a thread cannot be had, which a program must
// handle anyway (the console's output timer then waits for the next flush
// point); natively such a child starts its threads as usual. The mark
// passes on to the child's own children, which inherit the table.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using create_function = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

create_function real_create = nullptr;
// Threads started through pthread_create and not yet ended.
std::atomic<int> running{0};
// Whether this thread is one of those.
thread_local bool counted_here = false;
// This process is, or descends from, a child forked beside other threads.
bool forked_beside_threads = false;

struct start {
  void* (*routine)(void*);
  void* arg;
};

// Counts the thread down however it ends: its routine's return, or the
// unwinding of pthread_exit and of a cancellation.
struct running_thread {
  running_thread() = default;
  running_thread(const running_thread&) = delete;
  running_thread& operator=(const running_thread&) = delete;
  ~running_thread() { running.fetch_sub(1); }
};

void* run(void* given) {
  const start what = *static_cast<start*>(given);
  std::free(given);
  counted_here = true;
  const running_thread counted;
  return what.routine(what.arg);
}

// The threads beside the forking one number `running` either way: when a
// started thread forks, the main thread takes its place in the count.
void note_child() noexcept {
  if (running.load() > 0) forked_beside_threads = true;
  running.store(counted_here ? 1 : 0);  // the child has the forking thread only
}

create_function find_real_create() noexcept {
  if (real_create == nullptr) {
    real_create = reinterpret_cast<create_function>(dlsym(RTLD_NEXT, "pthread_create"));
  }
  return real_create;
}

__attribute__((constructor)) void watch_forks() {
  (void)find_real_create();
  (void)::pthread_atfork(nullptr, nullptr, note_child);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) {
  const create_function create = find_real_create();
  if (create == nullptr || forked_beside_threads) return EAGAIN;
  // malloc, not operator new: a host program may replace operator new.
  auto* what = static_cast<start*>(std::malloc(sizeof(start)));
  if (what == nullptr) return EAGAIN;
  *what = start{routine, arg};
  running.fetch_add(1);
  const int result = create(thread, attr, run, what);
  if (result != 0) {
    running.fetch_sub(1);
    std::free(what);
  }
  return result;
}
