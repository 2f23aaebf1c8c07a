// SPDX-License-Identifier: MIT
// A host program of the installed library, built three ways: with the
// `subprog` link choice (HOST_STREAMS), with `subprog-core` (HOST_CORE),
// and with no library at all (neither: only `start`, the baseline). Each
// mode shows one thing a program that links the library relies on:
//
//   start    the signal dispositions, the locale and the standard
//            descriptors at the start of main, as lines on descriptor 1
//   order    stdio and std::cout in turn, one line each
//   threads  4 threads x 20,000 whole lines, two through std::cout, two
//            through printf
//   bytes    UTF-8 text, an escape and LF through std::cout and printf
//   numbers  fact and sign, exact
//   console  stdio lines on the terminal, then the console (the row it
//            reports goes to standard error)
//   copies   SRC1 DST1 SRC2 DST2: two copy_text calls at once, on two
//            threads; how each ended, one line each
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#if defined(HOST_STREAMS) || defined(HOST_CORE)
#include <subprog/subprog.hpp>
#endif

namespace {

void say(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(1, text.data(), text.size());
}

int start() {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    const bool info = (now.sa_flags & SA_SIGINFO) != 0;
    const char* what = info                        ? "caught"
                       : now.sa_handler == SIG_DFL ? "default"
                       : now.sa_handler == SIG_IGN ? "ignored"
                                                   : "caught";
    say("signal " + std::to_string(sig) + " " + what);
  }
  sigset_t blocked;
  sigemptyset(&blocked);
  (void)::sigprocmask(SIG_BLOCK, nullptr, &blocked);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&blocked, sig) == 1) say("signal " + std::to_string(sig) + " blocked");
  }
  const char* locale = std::setlocale(LC_ALL, nullptr);
  say(std::string("locale ") + (locale != nullptr ? locale : "(none)"));
  for (int fd = 0; fd <= 2; ++fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    say("descriptor " + std::to_string(fd) + " flags " + std::to_string(flags));
  }
  return 0;
}

#if defined(HOST_STREAMS) || defined(HOST_CORE)

int order() {
  std::printf("p1\n");
  std::cout << "c2\n";
  std::puts("p3");
  std::cout << "c4" << std::endl;
  std::fputs("p5\n", stdout);
  std::putchar('6');
  std::putchar('\n');
  std::cout << "c7\n";
  std::fwrite("p8\n", 1, 3, stdout);
  std::cout << "c9\n";
  return 0;
}

int threads() {
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < 20000; ++i) {
        if (t < 2) {
          std::cout << "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n";
        } else {
          std::printf("thread %d line %d\n", t, i);
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  return 0;
}

int bytes() {
  std::cout << "caf\xc3\xa9 \x1b[1mbold\x1b[0m\n";
  std::printf("\xd0\xaf\x1b\n");
  return 0;
}

int numbers() {
  std::printf("fact 25 %.17g\n", subprog::fact(25));
  std::printf("fact 170 %.17g\n", subprog::fact(170));
  std::printf("sign %d %d %d\n", subprog::sign(-0.0), subprog::sign(-1e-300), subprog::sign(7));
  return 0;
}

int console() {
#if defined(HOST_STREAMS)
  // One stream: the console's cursor follows stdio's text, code page 866
  // byte 0xCE included (its glyph on the terminal).
  subprog::cprintf("start");
  std::printf("\none\n");
  std::puts("two \xCE");
  std::cout << "three\n";
  const int row = subprog::wherey();
  subprog::cprintf("five");
#else
  // The host's own stdout: the console asks the terminal where it went.
  std::printf("one\ntwo\n");
  const int row = subprog::wherey();
  subprog::cprintf("below");
#endif
  std::fprintf(stderr, "row %d\n", row);
  return 0;
}

int copies(char* argv[]) {
  std::string outcome[2];
  auto copy = [&](int k) {
    subprog::ifstream r(argv[2 + 2 * k]);
    subprog::ofstream w(argv[3 + 2 * k], std::ios::app);
    if (!r || !w) {
      outcome[k] = "open failed";
      return;
    }
    subprog::copy_text(r, w);
    outcome[k] = !w ? std::string("put back: ") + std::strerror(errno) : "copied";
  };
  std::thread first(copy, 0);
  std::thread second(copy, 1);
  first.join();
  second.join();
  say("copy 1 " + outcome[0]);
  say("copy 2 " + outcome[1]);
  return 0;
}

#endif

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "start") return start();
#if defined(HOST_STREAMS) || defined(HOST_CORE)
  if (mode == "order") return order();
  if (mode == "threads") return threads();
  if (mode == "bytes") return bytes();
  if (mode == "numbers") return numbers();
  if (mode == "console") return console();
  if (mode == "copies" && argc == 6) return copies(argv);
#endif
  std::fprintf(stderr, "host: unknown mode %s\n", mode.c_str());
  return 2;
}
