// SPDX-License-Identifier: MIT
#include "sys/signals.hpp"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <mutex>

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

// The list, and the same signals as a set: the mask of every handler
// installed here.
struct fatal_list {
  std::array<int, 128> sigs{};
  std::size_t count = 0;
  sigset_t mask{};

  fatal_list() {
    for (const int sig : kFixedFatal) sigs[count++] = sig;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && count < sigs.size(); ++sig) sigs[count++] = sig;
    sigemptyset(&mask);
    for (std::size_t k = 0; k < count; ++k) sigaddset(&mask, sigs[k]);
  }
};

const fatal_list& fatal() {
  static const fatal_list list;
  return list;
}

bool is_default(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

bool is_handled_by(const struct sigaction& action, signal_handler handler) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handler;
}

// What the holds of one signal share.
struct signal_state {
  int holds = 0;
  bool installed = false;  // the first hold installed the handler
  signal_handler handler = nullptr;
  struct sigaction before {};
};

constexpr int kSignalSlots = 65;  // signal numbers 1-64

struct hold_table {
  std::mutex mutex;
  signal_state states[kSignalSlots];
  hold_table();
};

hold_table& holds() {
  static hold_table table;
  return table;
}

// Taken for a fork (it is held for a few sigaction calls at a time), so
// that the child starts with it free and the counts whole.
void lock_holds() { holds().mutex.lock(); }
void unlock_holds() { holds().mutex.unlock(); }

hold_table::hold_table() { (void)::pthread_atfork(lock_holds, unlock_holds, unlock_holds); }

// The action that makes `handler` (with SA_SIGINFO and `flags`) the
// disposition of a signal.
struct sigaction action_for(signal_handler handler, int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;
  // While one handler runs, the others wait: the first signal decides how
  // the program ends.
  action.sa_mask = fatal().mask;
  return action;
}

// Installs `handler` for `sig` when the signal has its default action,
// which is read into `before` by the same call; a signal that had another
// gets it back at once. False when it had another or the call failed. The
// caller blocks the signal on this thread meanwhile, so that it never
// meets the handler when it was not to have it.
bool install_over_default(int sig, signal_handler handler, int flags, struct sigaction& before) {
  const struct sigaction action = action_for(handler, flags);
  if (::sigaction(sig, &action, &before) != 0) return false;
  if (is_default(before)) return true;
  (void)::sigaction(sig, &before, nullptr);
  return false;
}

void take_hold(int sig, signal_handler handler, after_handler then, signal_state& st) {
  if (st.holds++ > 0) return;
  st.installed = false;
  struct sigaction current {};
  if (!install_over_default(sig, handler, then == after_handler::restart ? SA_RESTART : 0,
                            current)) {
    return;
  }
  st.installed = true;
  st.handler = handler;
  st.before = current;
}

// The signal given back what it had, by the same call that reads what it
// has now; a handler the program installed meanwhile is put back at once.
void end_hold(int sig, signal_state& st) {
  if (--st.holds > 0 || !st.installed) return;
  st.installed = false;
  struct sigaction current {};
  if (::sigaction(sig, &st.before, &current) != 0) return;
  if (!is_handled_by(current, st.handler)) (void)::sigaction(sig, &current, nullptr);
}

// Blocks, for its lifetime, the signals of `signals` that a hold is about
// to install or give back: only when there is one, so that a hold of
// signals held already makes no call.
class changes_blocked {
 public:
  changes_blocked(std::span<const int> signals, const hold_table& table, bool taking) {
    sigset_t set;
    sigemptyset(&set);
    bool any = false;
    for (const int sig : signals) {
      if (sig <= 0 || sig >= kSignalSlots) continue;
      const signal_state& st = table.states[sig];
      const bool changes = taking ? st.holds == 0 : st.holds == 1 && st.installed;
      if (!changes) continue;
      sigaddset(&set, sig);
      any = true;
    }
    blocked_ = any && ::pthread_sigmask(SIG_BLOCK, &set, &saved_) == 0;
  }
  ~changes_blocked() {
    if (blocked_) ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  changes_blocked(const changes_blocked&) = delete;
  changes_blocked& operator=(const changes_blocked&) = delete;

 private:
  sigset_t saved_{};
  bool blocked_ = false;
};

}  // namespace

std::span<const int> fatal_signals() noexcept {
  const fatal_list& list = fatal();
  return {list.sigs.data(), list.count};
}

bool raised_by_own_call(const siginfo_t* info) noexcept {
  return info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid();
}

extern "C" void end_by_signal(int sig, siginfo_t* info, void* /*context*/) {
  if (sig == SIGXFSZ && raised_by_own_call(info)) return;  // the write fails with EFBIG
  run_emergency();
  die_by_signal(sig);
}

namespace {

extern "C" void on_own_write_signal(int sig, siginfo_t* info, void* context) {
  if (raised_by_own_call(info)) return;  // the write fails with EPIPE or EFBIG
  end_by_signal(sig, info, context);
}

}  // namespace

void pass_own_write_signals() noexcept {
  constexpr int kOwn[] = {SIGPIPE, SIGXFSZ};
  const signals_blocked blocked(kOwn);
  for (const int sig : kOwn) {
    struct sigaction before {};
    (void)install_over_default(sig, on_own_write_signal, SA_RESTART, before);
  }
}

signal_hold::signal_hold(std::span<const int> signals, signal_handler handler,
                         after_handler then) noexcept {
  hold_table& table = holds();
  const std::lock_guard lock(table.mutex);
  const changes_blocked blocked(signals, table, true);
  for (const int sig : signals) {
    if (count_ == kMax || sig <= 0 || sig >= kSignalSlots) continue;
    take_hold(sig, handler, then, table.states[sig]);
    signals_[count_++] = sig;
  }
}

signal_hold::~signal_hold() {
  hold_table& table = holds();
  const std::lock_guard lock(table.mutex);
  const changes_blocked blocked(std::span<const int>(signals_, count_), table, false);
  while (count_ > 0) {
    const int sig = signals_[--count_];
    end_hold(sig, table.states[sig]);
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
