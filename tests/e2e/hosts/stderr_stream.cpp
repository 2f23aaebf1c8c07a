// SPDX-License-Identifier: MIT
// Standard error beside the console: the ordinary ways of writing it
// (fprintf, perror, std::cerr, std::clog, fputs; with the argument "wide",
// fwprintf and std::wcerr), each between two console calls in the library
// builds; and, with an argument, what
// fclose(stderr) ("close") or freopen(PATH, "w", stderr) ("reopen PATH")
// does to it, reported on standard output.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string_view>

#ifdef HOST_LIBRARY
#include <subprog/console.hpp>
#endif

namespace {

// A console call in the library builds; nothing without the library.
void console_text([[maybe_unused]] const char* text) {
#ifdef HOST_LIBRARY
  subprog::cprintf("%s", text);
#endif
}

void console_move([[maybe_unused]] int x, [[maybe_unused]] int y) {
#ifdef HOST_LIBRARY
  subprog::gotoxy(x, y);
#endif
}

int in_order() {
  console_text("first");
  std::fprintf(stderr, " err%d\n", 1);
  console_text("second\r\n");
  errno = ENOENT;
  std::perror("perror");
  console_text("third\r\n");
  std::cerr << "cerr " << 2 << '\n';
  std::clog << "clog " << 3 << std::endl;
  console_move(30, 10);
  std::fputs("at 30,10", stderr);
  console_text("!");
  return 0;
}

// Wide output, which gives stderr its orientation.
int wide() {
  console_text("first");
  std::fwprintf(stderr, L" wide %d\n", 1);
  console_text("second\r\n");
  std::wcerr << L"wcerr " << 2 << L'\n';
  console_text("third");
  return 0;
}

int closed() {
  errno = 0;
  const int result = std::fclose(stderr);
  std::printf("fclose %d errno %d\n", result, errno);
  errno = 0;
  const int printed = std::fprintf(stderr, "lost\n");
  std::printf("fprintf %d errno %s\n", printed, errno == EBADF ? "EBADF" : "other");
  std::cerr << "lost too" << std::endl;
  std::printf("std::cerr %s\n", std::cerr.good() ? "good" : "failed");
  const int next = ::open("/dev/null", O_RDONLY);
  std::printf("open %d\n", next);
  console_text("console after the close");
  return 0;
}

int reopened(const char* path) {
  console_text("console before\r\n");
  errno = 0;
  const FILE* stream = std::freopen(path, "w", stderr);
  std::printf("freopen %s errno %d\n", stream == stderr ? "stderr" : "other", errno);
  std::printf("fileno %d\n", fileno(stderr));
  std::fprintf(stderr, "fprintf in the file\n");
  std::cerr << "std::cerr in the file" << std::endl;
  console_text("console after");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view how = argc > 1 ? argv[1] : "order";
  if (how == "close") return closed();
  if (how == "wide") return wide();
  if (how == "reopen" && argc > 2) return reopened(argv[2]);
  return in_order();
}
