// SPDX-License-Identifier: MIT
#include "sys/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace subprog::platform {
namespace {

// A slot goes free -> filling (add_emergency writes it) -> ready, and from
// ready either back to free (remove_emergency) or to running (a handler
// took it) and then free.
enum slot_state : int { free_slot, filling, ready, running };

// Each registered restorer with the number of its registration, so that
// run_emergency can take them newest first whichever slots they went to.
struct slot {
  std::atomic<int> state{free_slot};
  emergency_fn fn = nullptr;
  void* context = nullptr;
  unsigned long order = 0;
};

slot emergency_slots[kMaxEmergency];
std::atomic<unsigned long> registrations{0};

}  // namespace

int add_emergency(emergency_fn fn, void* context) noexcept {
  const unsigned long order = registrations.fetch_add(1) + 1;
  for (int k = 0; k < kMaxEmergency; ++k) {
    slot& s = emergency_slots[k];
    int expected = free_slot;
    if (!s.state.compare_exchange_strong(expected, filling)) continue;
    s.fn = fn;
    s.context = context;
    s.order = order;
    // Whole before a handler can see it ready.
    s.state.store(ready, std::memory_order_release);
    return k;
  }
  return -1;
}

void remove_emergency(int slot_index) noexcept {
  if (slot_index < 0 || slot_index >= kMaxEmergency) return;
  slot& s = emergency_slots[slot_index];
  int expected = ready;
  if (s.state.compare_exchange_strong(expected, free_slot)) return;
  // A handler on another thread is running it: wait until it is done (it
  // ends the process, as a rule, so this wait is the last thing done here).
  while (s.state.load() == running) sched_yield();
}

void run_emergency() noexcept {
  for (;;) {
    slot* newest = nullptr;
    for (slot& s : emergency_slots) {
      if (s.state.load(std::memory_order_acquire) != ready) continue;
      if (newest == nullptr || s.order > newest->order) newest = &s;
    }
    if (newest == nullptr) return;
    // Taken before it runs: a restorer runs once even when a second way
    // out (a signal during the restore) comes through here again.
    int expected = ready;
    if (!newest->state.compare_exchange_strong(expected, running)) continue;
    newest->fn(newest->context);
    newest->state.store(free_slot);
  }
}

void open_closed_standard_descriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return;
    if (null_fd == fd) {
      (void)::fcntl(fd, F_SETFD, 0);  // kept across exec, as a standard descriptor is
    } else {
      (void)::dup2(null_fd, fd);
      (void)::close(null_fd);
    }
  }
}

void raise_with_default_action(int sig) noexcept {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction found {};
  sigaction(sig, &fallback, &found);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigset_t mask;
  pthread_sigmask(SIG_UNBLOCK, &set, &mask);
  (void)raise(sig);  // nothing else to do if the process survives it
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(sig, &found, nullptr);
}

void die_by_signal(int sig) noexcept {
  raise_with_default_action(sig);
  _exit(128 + sig);
}

}  // namespace subprog::platform
