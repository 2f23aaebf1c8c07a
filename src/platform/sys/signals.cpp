#include "sys/signals.hpp"

#include <pthread.h>

#include <array>

#include "sys/process.hpp"

namespace subprog::platform {
namespace {

// The fixed part of the list; the real-time signals are added at run time,
// since SIGRTMIN depends on what the C library keeps for itself.
constexpr int kFixedFatal[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGSEGV, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,
};

struct fatal_list {
  std::array<int, 128> sigs{};
  std::size_t count = 0;

  fatal_list() {
    for (const int sig : kFixedFatal) sigs[count++] = sig;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && count < sigs.size(); ++sig) sigs[count++] = sig;
  }
};

bool is_default(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

bool is_ours(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == end_by_signal;
}

}  // namespace

std::span<const int> fatal_signals() noexcept {
  static const fatal_list list;
  return {list.sigs.data(), list.count};
}

extern "C" void end_by_signal(int sig) {
  run_emergency();
  die_by_signal(sig);
}

signal_scope::signal_scope(std::span<const int> signals, void (*handler)(int)) noexcept
    : handler_(handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  // While one handler runs, the others wait: the first signal decides how
  // the program ends.
  sigemptyset(&action.sa_mask);
  for (const int sig : fatal_signals()) sigaddset(&action.sa_mask, sig);
  for (const int sig : signals) {
    if (count_ == kMax) break;
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    const bool take = is_default(current) || (handler != end_by_signal && is_ours(current));
    if (!take) continue;
    if (::sigaction(sig, &action, nullptr) != 0) continue;
    changed_[count_++] = {sig, current};
  }
}

signal_scope::~signal_scope() {
  while (count_ > 0) {
    const changed& entry = changed_[--count_];
    struct sigaction current {};
    if (::sigaction(entry.sig, nullptr, &current) != 0) continue;
    const bool still_mine = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == handler_;
    if (still_mine) ::sigaction(entry.sig, &entry.before, nullptr);
  }
}

signals_blocked::signals_blocked(std::span<const int> signals) noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : signals) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

signals_blocked::~signals_blocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

all_signals_blocked::all_signals_blocked() noexcept {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
}

all_signals_blocked::~all_signals_blocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace subprog::platform
