// SPDX-License-Identifier: MIT
// The signal holds: which dispositions a hold takes over and gives back, how
// holds on several threads are counted, the fatal handler's one exception
// (a file-size limit reached by the process's own write), the emergency
// restorers it runs, and the list of signals that end the program.
#include "sys/signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "sys/process.hpp"

namespace subprog::platform {
namespace {

using ::testing::KilledBySignal;

extern "C" void users_handler(int) {}
extern "C" void other_handler(int) {}

// The disposition of `sig`, as a plain handler or end_by_signal's address.
const void* disposition(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  if ((now.sa_flags & SA_SIGINFO) != 0) return reinterpret_cast<const void*>(now.sa_sigaction);
  return reinterpret_cast<const void*>(now.sa_handler);
}

const void* as_disposition(void (*handler)(int)) { return reinterpret_cast<const void*>(handler); }

const void* kEndBySignal = reinterpret_cast<const void*>(end_by_signal);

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

TEST(SignalHold, TakesDefaultsOnlyAndGivesThemBack) {
  const dispositions_kept kept;
  struct row {
    const char* why;
    int sig;
    void (*before)(int);
    const void* inside;
  };
  const row rows[] = {
      {"default action: caught", SIGUSR1, SIG_DFL, kEndBySignal},
      {"ignored (nohup, a background job): stays ignored", SIGHUP, SIG_IGN,
       as_disposition(SIG_IGN)},
      {"the program's own handler: kept", SIGUSR2, users_handler, as_disposition(users_handler)},
  };
  for (const row& r : rows) set_disposition(r.sig, r.before);
  {
    const int sigs[] = {SIGUSR1, SIGHUP, SIGUSR2};
    const signal_hold hold(sigs);
    for (const row& r : rows) {
      SCOPED_TRACE(r.why);
      EXPECT_EQ(disposition(r.sig), r.inside);
    }
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(disposition(r.sig), as_disposition(r.before)) << "given back";
  }
}

// Two holds that overlap, as two copies on two threads do: the handler
// stays until the last one ends, whichever ends first.
TEST(SignalHold, CountedAcrossThreadsUntilTheLastEnds) {
  const dispositions_kept kept;
  set_disposition(SIGALRM, SIG_DFL);
  const int sigs[] = {SIGALRM};
  auto* first = new signal_hold(sigs);
  std::thread other([&] {
    const signal_hold second(sigs);
    delete first;  // the first holder ends while the second still holds
    EXPECT_EQ(disposition(SIGALRM), kEndBySignal) << "the second hold still covered";
  });
  other.join();
  EXPECT_EQ(disposition(SIGALRM), as_disposition(SIG_DFL)) << "both ended";
}

TEST(SignalHold, HandlerInstalledMeanwhileIsLeftInPlace) {
  const dispositions_kept kept;
  set_disposition(SIGUSR1, SIG_DFL);
  {
    const int sigs[] = {SIGUSR1};
    const signal_hold hold(sigs);
    set_disposition(SIGUSR1, other_handler);  // the program changes its mind
  }
  EXPECT_EQ(disposition(SIGUSR1), as_disposition(other_handler));
}

// A write past the file-size limit fails with EFBIG and the program goes
// on; the same signal sent by another process ends it, after the
// restorers ran.
[[noreturn]] void hit_the_limit_then_get_killed() {
  set_disposition(SIGXFSZ, SIG_DFL);
  const int sigs[] = {SIGXFSZ};
  const signal_hold hold(sigs);
  (void)add_emergency([](void*) noexcept { (void)!::write(2, "restored\n", 9); }, nullptr);
  // The limit holds for every file, the test's captured standard error
  // too: room for the messages, none for a byte more in the scratch file.
  std::FILE* f = std::tmpfile();
  static char block[65536];
  const rlimit limit{sizeof block, sizeof block};
  setrlimit(RLIMIT_FSIZE, &limit);
  const bool filled = ::write(fileno(f), block, sizeof block) == static_cast<ssize_t>(sizeof block);
  const bool refused = ::write(fileno(f), "x", 1) < 0 && errno == EFBIG;
  if (!filled || !refused) _exit(1);
  (void)!::write(2, "EFBIG\n", 6);
  const pid_t parent = getpid();
  if (fork() == 0) {
    kill(parent, SIGXFSZ);
    _exit(0);
  }
  alarm(10);  // a kill that never ends it ends it otherwise
  for (;;) pause();
}

TEST(SignalHoldDeathTest, OwnFileSizeLimitPassesAKillDoesNot) {
  EXPECT_EXIT(hit_the_limit_then_get_killed(), KilledBySignal(SIGXFSZ), "^EFBIG\nrestored\n$");
}

void say(void* context) noexcept {
  const char* word = *static_cast<const char* const*>(context);
  (void)!::write(2, word, std::char_traits<char>::length(word));
}

[[noreturn]] void run_three_restorers_one_removed() {
  static const char* kWords[] = {"first\n", "second\n", "removed\n"};
  (void)add_emergency(say, static_cast<void*>(&kWords[0]));
  const int gone = add_emergency(say, static_cast<void*>(&kWords[2]));
  (void)add_emergency(say, static_cast<void*>(&kWords[1]));
  remove_emergency(gone);
  run_emergency();
  run_emergency();  // each ran once: a second way out finds none
  _exit(0);
}

TEST(EmergencyDeathTest, NewestFirstWithTheirContextsAndRemovedOnesNever) {
  EXPECT_EXIT(run_three_restorers_one_removed(), ::testing::ExitedWithCode(0), "^second\nfirst\n$");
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
