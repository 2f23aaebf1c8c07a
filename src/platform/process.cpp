/*
 * Keeps cleanup functions in a fixed table of atomic slots, null meaning free, so that a signal
 * handler can run them without a mutex or an allocation. Ending by signal does not run the table;
 * a caller that wants the restorers calls run_emergency first.
 */
#include "platform/process.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace subprog::platform {
namespace {

constexpr int kMaxEmergency = 8;
std::atomic<emergency_fn> emergency_slots[kMaxEmergency];

}  // namespace

void add_emergency(emergency_fn fn) noexcept {
  for (auto& slot : emergency_slots) {
    if (slot.load() == fn) return;
  }
  for (auto& slot : emergency_slots) {
    emergency_fn expected = nullptr;
    if (slot.compare_exchange_strong(expected, fn)) return;
  }
}

void remove_emergency(emergency_fn fn) noexcept {
  for (auto& slot : emergency_slots) {
    emergency_fn expected = fn;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void run_emergency() noexcept {
  for (int i = kMaxEmergency - 1; i >= 0; --i) {
    // Emptied before the call, so a restorer that faults and leads back here is not run again.
    emergency_fn fn = emergency_slots[i].exchange(nullptr);
    if (fn != nullptr) fn();
  }
}

void die_by_signal(int sig) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // Inside its own handler the signal is normally blocked, and raise would only leave it pending.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  (void)raise(sig);  // nothing else to do if the process survives it
  // The shell's convention, such as 139 for signal 11; exit handlers and stdio flushing are
  // skipped.
  _exit(128 + sig);
}

}  // namespace subprog::platform
