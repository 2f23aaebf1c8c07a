// SPDX-License-Identifier: MIT
// freopen(PATH, "r", stdin) with standard input on the terminal: a line
// read with fgets and a word with std::cin from the file, each written
// back. With the argument "console" the library builds draw a console line
// first (so that the session holds the terminal when stdin is reopened).
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#ifdef HOST_LIBRARY
#include <subprog/subprog.hpp>
#endif

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool console = argc > 2 && std::string_view(argv[2]) == "console";
#ifdef HOST_LIBRARY
  if (console) subprog::cprintf("console first\r\n");
#else
  (void)console;
#endif
  const FILE* reopened = std::freopen(argv[1], "r", stdin);
  std::fprintf(stderr, "freopen %s errno %d\n",
               reopened == nullptr ? "null"
               : reopened == stdin ? "stdin"
                                   : "another stream",
               reopened == nullptr ? errno : 0);
  char line[128];
  if (std::fgets(line, sizeof line, stdin) != nullptr) std::printf("fgets: %s", line);
  std::string word;
  if (std::cin >> word) std::printf("std::cin: %s\n", word.c_str());
  std::fprintf(stderr, "fileno %d\n", fileno(stdin));
  return 0;
}
