// SPDX-License-Identifier: MIT
// A DOS-style program of the console session and line input, for the
// end-to-end tests. What it reports goes to standard error, one line each;
// "busy" tells the test when to type ahead.
//
//   typeahead   "press keys now", a busy second, two getch, then a number
//               read with scanf after "number: " on the next row
//   cin         the same, the number read with std::cin
//   word        a word read with std::cin, then one with scanf
//   eof         a line read with fgets after "> ": "eof" at the end of input
//   line        a line read with fgets after "> ", reported in hex
//   child       "before", then system("cat"), then one getch
//   exec        "before", then cat by fork and execlp, then one getch
//   fork        a forked child that ends with exit(0), then one getch
//   input       all of standard input read with fread, reported in hex
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <subprog/console.hpp>

namespace {

void report(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string hex(const std::string& bytes) {
  std::string out;
  char digits[4];
  for (const char ch : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(ch));
    out += digits;
  }
  return out;
}

// The first part of typeahead and cin: keys typed while busy, two getch.
void busy_then_two_keys() {
  subprog::cprintf("press keys now");
  report("busy");
  sleep(1);
  const int first = subprog::getch();
  const int second = subprog::getch();
  report("keys " + std::to_string(first) + " " + std::to_string(second));
  subprog::cprintf("\r\nnumber: ");
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "typeahead") {
    busy_then_two_keys();
    int n = -1;
    const int got = std::scanf("%d", &n);
    report("scanf " + std::to_string(got) + " " + std::to_string(n));
    report("row " + std::to_string(subprog::wherey()) + " col " +
           std::to_string(subprog::wherex()));
  } else if (mode == "cin") {
    busy_then_two_keys();
    int n = -1;
    std::cin >> n;
    report("cin " + std::to_string(static_cast<bool>(std::cin)) + " " + std::to_string(n));
  } else if (mode == "word") {
    subprog::cprintf("> ");
    std::string word;
    std::cin >> word;
    char second[64] = {};
    const int got = std::scanf("%63s", second);
    report("words " + word + " " + std::to_string(got) + " " + second);
  } else if (mode == "eof" || mode == "line") {
    subprog::cprintf("> ");
    char line[256];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
      report(std::feof(stdin) ? "eof" : "error");
    } else {
      report("line " + hex(line));
    }
  } else if (mode == "child") {
    subprog::cprintf("before");
    report("cat " + std::to_string(std::system("cat")));
    subprog::cprintf("after");
    report("key " + std::to_string(subprog::getch()));
  } else if (mode == "exec") {
    subprog::cprintf("before");
    const pid_t child = fork();
    if (child == 0) {
      execlp("cat", "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    (void)waitpid(child, &status, 0);
    report("cat " + std::to_string(status));
    subprog::cprintf("after");
    report("key " + std::to_string(subprog::getch()));
  } else if (mode == "fork") {
    subprog::cprintf("parent");
    const pid_t child = fork();
    if (child == 0) std::exit(0);  // exit handlers and all, in the child
    int status = 0;
    (void)waitpid(child, &status, 0);
    report("forked");
    report("key " + std::to_string(subprog::getch()));
  } else if (mode == "input") {
    std::string all;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) all.append(buf, n);
    report("input " + hex(all));
  } else {
    report("unknown mode");
    return 2;
  }
  return 0;
}
