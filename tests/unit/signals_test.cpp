// The signal scopes: which dispositions a scope takes over and gives back,
// and the list of signals that end the program.
#include "sys/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>

namespace subprog::platform {
namespace {

extern "C" void users_handler(int) {}
extern "C" void other_handler(int) {}

void (*disposition(int sig))(int) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

void set_disposition(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Puts back the dispositions a test changed.
class dispositions_kept {
 public:
  dispositions_kept() {
    for (int sig : kSigs) sigaction(sig, nullptr, &saved_[index(sig)]);
  }
  ~dispositions_kept() {
    for (int sig : kSigs) sigaction(sig, &saved_[index(sig)], nullptr);
  }
  static constexpr int kSigs[] = {SIGUSR1, SIGUSR2, SIGHUP, SIGXFSZ, SIGALRM};

 private:
  static std::size_t index(int sig) {
    return static_cast<std::size_t>(std::find(std::begin(kSigs), std::end(kSigs), sig) -
                                    std::begin(kSigs));
  }
  struct sigaction saved_[std::size(kSigs)];
};

TEST(SignalScope, TakesDefaultsOnlyAndGivesThemBack) {
  const dispositions_kept kept;
  struct row {
    const char* why;
    int sig;
    void (*before)(int);
    void (*inside)(int);
  };
  const row rows[] = {
      {"default action: caught", SIGUSR1, SIG_DFL, end_by_signal},
      {"ignored (nohup, a background job): stays ignored", SIGHUP, SIG_IGN, SIG_IGN},
      {"the program's own handler: kept", SIGUSR2, users_handler, users_handler},
  };
  for (const row& r : rows) set_disposition(r.sig, r.before);
  {
    const int sigs[] = {SIGUSR1, SIGHUP, SIGUSR2};
    const signal_scope scope(sigs);
    for (const row& r : rows) {
      SCOPED_TRACE(r.why);
      EXPECT_EQ(disposition(r.sig), r.inside);
    }
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(disposition(r.sig), r.before) << "given back";
  }
}

TEST(SignalScope, NestedScopesAndAnIgnoringOne) {
  const dispositions_kept kept;
  set_disposition(SIGXFSZ, SIG_DFL);
  set_disposition(SIGALRM, SIG_DFL);
  const int sigs[] = {SIGXFSZ, SIGALRM};
  const int size_limit[] = {SIGXFSZ};
  {
    const signal_scope outer(sigs);
    {
      const signal_scope inner(sigs);
      EXPECT_EQ(disposition(SIGALRM), end_by_signal);
      const signal_scope ignoring(size_limit, SIG_IGN);
      EXPECT_EQ(disposition(SIGXFSZ), SIG_IGN) << "takes over the enclosing scope's handler";
    }
    EXPECT_EQ(disposition(SIGXFSZ), end_by_signal) << "the enclosing scope's handler back";
    EXPECT_EQ(disposition(SIGALRM), end_by_signal) << "the inner scope changed nothing";
  }
  EXPECT_EQ(disposition(SIGXFSZ), SIG_DFL);
  EXPECT_EQ(disposition(SIGALRM), SIG_DFL);
}

TEST(SignalScope, HandlerInstalledMeanwhileIsLeftInPlace) {
  const dispositions_kept kept;
  set_disposition(SIGUSR1, SIG_DFL);
  {
    const int sigs[] = {SIGUSR1};
    const signal_scope scope(sigs);
    set_disposition(SIGUSR1, other_handler);  // the program changes its mind
  }
  EXPECT_EQ(disposition(SIGUSR1), other_handler);
}

TEST(FatalSignals, EveryTerminatingSignalButKillAndStop) {
  const auto list = fatal_signals();
  auto has = [&](int sig) { return std::find(list.begin(), list.end(), sig) != list.end(); };
  for (const int sig :
       {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,   SIGFPE,
        SIGSEGV,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU,  SIGXFSZ,
        SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,  SIGSTKFLT, SIGPWR,  SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(sig);
    EXPECT_TRUE(has(sig));
  }
  // Signals that cannot be caught, or whose default is not to end the
  // program (stop, continue, ignore).
  for (const int sig :
       {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGWINCH, SIGURG}) {
    SCOPED_TRACE(sig);
    EXPECT_FALSE(has(sig));
  }
}

}  // namespace
}  // namespace subprog::platform
