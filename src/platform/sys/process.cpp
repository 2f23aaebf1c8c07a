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

// A restorer goes idle -> ready (add) and from ready either back to idle
// (remove) or to running (a handler took it) and then ran, until remove.
enum restorer_state : int { idle, ready, running, ran };

// The list, newest first. Its links change under a spin lock that add and
// remove take (never a handler: a handler only reads the links, each of
// them whole, as an atomic); a node is linked only once its fields are
// set, and is unlinked in one store, so that a handler walking the list
// on another thread sees every node it passes whole. A node unlinked may
// still be under such a walker: remove waits until no walker is left
// before it lets the node go.
std::atomic<emergency_restorer*> newest{nullptr};
std::atomic<bool> list_locked{false};
std::atomic<int> walkers{0};

void lock_list() noexcept {
  while (list_locked.exchange(true, std::memory_order_acquire)) sched_yield();
}

void unlock_list() noexcept { list_locked.store(false, std::memory_order_release); }

// A child forked while another thread held the lock, or walked the list
// (a parent that is ending), has neither thread: its own registrations go
// on.
void forget_other_threads() noexcept {
  list_locked.store(false);
  walkers.store(0);
}

}  // namespace

void emergency_restorer::add(emergency_fn fn, void* context) noexcept {
  if (linked_) return;
  static const bool fork_handled = ::pthread_atfork(nullptr, nullptr, forget_other_threads) == 0;
  (void)fork_handled;
  fn_ = fn;
  context_ = context;
  owner_ = this_process();  // kept: no getpid(2) at every copy
  state_.store(ready, std::memory_order_relaxed);
  lock_list();
  next_.store(newest.load(std::memory_order_relaxed), std::memory_order_relaxed);
  // Whole before a handler can find it.
  newest.store(this, std::memory_order_release);
  unlock_list();
  linked_ = true;
}

void emergency_restorer::remove() noexcept {
  if (!linked_) return;
  int expected = ready;
  if (!state_.compare_exchange_strong(expected, idle)) {
    // A handler on another thread is running it: wait until it is done (it
    // ends the process, as a rule, so this wait is the last thing done here).
    while (state_.load() == running) sched_yield();
  }
  lock_list();
  std::atomic<emergency_restorer*>* link = &newest;
  for (emergency_restorer* at = link->load(); at != nullptr && at != this; at = link->load()) {
    link = &at->next_;
  }
  if (link->load() == this) link->store(next_.load(std::memory_order_relaxed));
  unlock_list();
  // A walker that found the node before it was unlinked may still read it.
  while (walkers.load() != 0) sched_yield();
  state_.store(idle);
  linked_ = false;
}

void run_emergency() noexcept {
  const pid_t me = ::getpid();
  walkers.fetch_add(1);
  // From the newest each time: a restorer registered meanwhile on another
  // thread runs before the older ones left. Each is taken before it runs,
  // so that it runs once even when a second way out (a signal during the
  // restore) comes through here again.
  for (bool found = true; found;) {
    found = false;
    for (emergency_restorer* r = newest.load(std::memory_order_acquire); r != nullptr;
         r = r->next_.load(std::memory_order_acquire)) {
      if (r->owner_ != me) continue;  // the parent's, in a forked child
      int expected = ready;
      if (!r->state_.compare_exchange_strong(expected, running)) continue;
      r->fn_(r->context_);
      r->state_.store(ran);
      found = true;
      break;
    }
  }
  walkers.fetch_sub(1);
}

namespace {

std::atomic<pid_t> kept_pid{0};

void forget_pid_in_child() noexcept { kept_pid.store(::getpid()); }

}  // namespace

pid_t this_process() noexcept {
  pid_t pid = kept_pid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static const bool registered = ::pthread_atfork(nullptr, nullptr, forget_pid_in_child) == 0;
  (void)registered;
  pid = ::getpid();
  kept_pid.store(pid, std::memory_order_relaxed);
  return pid;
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
