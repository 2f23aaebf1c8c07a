#include "sys/process.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace subprog::platform {
namespace {

// Each registered restorer with the number of its registration, so that
// run_emergency can take them newest first whichever slots they went to.
struct slot {
  std::atomic<emergency_fn> fn{nullptr};
  std::atomic<unsigned long> order{0};
};

constexpr int kMaxEmergency = 8;
slot emergency_slots[kMaxEmergency];
std::atomic<unsigned long> registrations{0};

}  // namespace

void add_emergency(emergency_fn fn) noexcept {
  for (auto& s : emergency_slots) {
    if (s.fn.load() == fn) return;
  }
  const unsigned long order = registrations.fetch_add(1) + 1;
  for (auto& s : emergency_slots) {
    emergency_fn expected = nullptr;
    if (s.fn.compare_exchange_strong(expected, fn)) {
      // A handler that runs before this store sees the slot's old number:
      // the restorer still runs, only its place in the order may differ.
      s.order.store(order);
      return;
    }
  }
}

void remove_emergency(emergency_fn fn) noexcept {
  for (auto& s : emergency_slots) {
    emergency_fn expected = fn;
    s.fn.compare_exchange_strong(expected, nullptr);
  }
}

void run_emergency() noexcept {
  for (;;) {
    slot* newest = nullptr;
    for (auto& s : emergency_slots) {
      if (s.fn.load() != nullptr && (newest == nullptr || s.order.load() > newest->order.load())) {
        newest = &s;
      }
    }
    if (newest == nullptr) return;
    // Taken out before it runs: a restorer runs once even when a second
    // way out (a signal during the restore) comes through here again.
    const emergency_fn fn = newest->fn.exchange(nullptr);
    if (fn != nullptr) fn();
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
