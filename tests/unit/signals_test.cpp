// SPDX-License-Identifier: MIT
// The signal holds: which dispositions a hold takes over and gives back, how
// holds on several threads are counted, the fatal handler's one exception
// (a file-size limit reached by the process's own write), the emergency
// restorers it runs, and the list of signals that end the program.
#include "sys/signals.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
  static emergency_restorer restorer;
  restorer.add([](void*) noexcept { (void)!::write(2, "restored\n", 9); }, nullptr);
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
  static emergency_restorer restorers[3];
  restorers[0].add(say, static_cast<void*>(&kWords[0]));
  restorers[1].add(say, static_cast<void*>(&kWords[2]));
  restorers[2].add(say, static_cast<void*>(&kWords[1]));
  restorers[1].remove();
  run_emergency();
  run_emergency();  // each ran once: a second way out finds none
  _exit(0);
}

TEST(EmergencyDeathTest, NewestFirstWithTheirContextsAndRemovedOnesNever) {
  EXPECT_EXIT(run_three_restorers_one_removed(), ::testing::ExitedWithCode(0), "^second\nfirst\n$");
}

// Writes its number, a byte, to standard error.
void say_number(void* context) noexcept {
  const char digit = static_cast<char>(*static_cast<const int*>(context));
  (void)!::write(2, &digit, 1);
}

[[noreturn]] void run_many_restorers() {
  // More than any fixed table would hold: every one of them runs.
  constexpr int kMany = 60;
  static int numbers[kMany];
  static emergency_restorer restorers[kMany];
  for (int k = 0; k < kMany; ++k) {
    numbers[k] = '0' + k;
    restorers[k].add(say_number, &numbers[k]);
  }
  run_emergency();
  _exit(0);
}

TEST(EmergencyDeathTest, EveryRegistrantHasAPlace) {
  std::string newest_first;
  for (int k = 59; k >= 0; --k) newest_first += static_cast<char>('0' + k);
  EXPECT_EXIT(run_many_restorers(), ::testing::ExitedWithCode(0), ::testing::Eq(newest_first));
}

[[noreturn]] void fork_with_a_restorer_each() {
  static const char* kWords[] = {"parent\n", "child\n"};
  static emergency_restorer parents;
  parents.add(say, static_cast<void*>(&kWords[0]));
  const pid_t child = ::fork();
  if (child == 0) {
    // The parent's restorer is the parent's: a child's way out leaves the
    // parent's files and terminal alone, and runs what it registered.
    static emergency_restorer childs;
    childs.add(say, static_cast<void*>(&kWords[1]));
    run_emergency();
    _exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0) _exit(1);
  run_emergency();
  _exit(0);
}

TEST(EmergencyDeathTest, AForkedChildRunsOnlyItsOwn) {
  EXPECT_EXIT(fork_with_a_restorer_each(), ::testing::ExitedWithCode(0), "^child\nparent\n$");
}

// A restorer's context: whether it is running now, and how often it ran.
struct watched {
  std::atomic<int> inside{0};
  std::atomic<int> runs{0};
};

void note_run(void* context) noexcept {
  auto* w = static_cast<watched*>(context);
  w->inside.fetch_add(1);
  sched_yield();
  w->runs.fetch_add(1);
  w->inside.fetch_sub(1);
}

TEST(Emergency, RemoveWhileAnotherThreadRunsTheList) {
  // Threads register and withdraw restorers of their own, on the heap and
  // freed at once, while this thread runs the list again and again: once
  // remove has returned, the restorer is not running, never runs again,
  // and neither it nor its node is touched (AddressSanitizer would see a
  // freed one read). Each registration runs at most once.
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<long> ran{0};
  auto registrant = [&] {
    for (int round = 0; round < 3000; ++round) {
      auto* context = new watched;
      auto* node = new emergency_restorer;
      node->add(note_run, context);
      if (round % 2 == 0) sched_yield();
      node->remove();
      const int runs = context->runs.load();
      if (context->inside.load() != 0 || runs > 1) wrong.fetch_add(1);
      delete node;
      sched_yield();
      if (context->runs.load() != runs) wrong.fetch_add(1);
      ran.fetch_add(runs);
      delete context;
    }
  };
  std::thread a(registrant);
  std::thread b(registrant);
  std::thread c(registrant);
  std::thread walker([&] {
    while (!done.load()) run_emergency();
  });
  a.join();
  b.join();
  c.join();
  done.store(true);
  walker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(ran.load(), 0) << "the list was never run while a restorer was on it";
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
