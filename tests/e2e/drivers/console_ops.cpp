// SPDX-License-Identifier: MIT
// Runs the console operations named on the command line, in order, so that
// the end-to-end tests can drive single routines on a real terminal.
//
//   c:TEXT      cprintf("%s", TEXT)
//   f:FORMAT:N  cprintf(FORMAT, N) with N an int
//   o:TEXT      std::cout << TEXT
//   g:X,Y       gotoxy(X, Y)
//   k:N         textcolor(N)
//   s           clrscr()
//   P:N         pausec(N)
//   p:N         pause(N)
//   t:N:TEXT    txt(TEXT, N)
//   v:N:L:TEXT  txt(std::string_view(TEXT, L), N): the first L bytes of
//               TEXT, NULs included, as a view not ended by a zero
//   K           getch(); the code goes to standard error as "key N"
//   w           the cursor to standard error as "at X,Y"
//
// TEXT may hold \xHH for any byte and \\ for a backslash. Reports go to
// standard error so that standard output stays the program's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include <subprog/console.hpp>
#include <subprog/pause.hpp>
#include <subprog/txt.hpp>

namespace {

std::string unescape(const char* s) {
  std::string out;
  for (; *s != '\0'; ++s) {
    if (s[0] == '\\' && s[1] == '\\') {
      out += '\\';
      ++s;
    } else if (s[0] == '\\' && s[1] == 'x' && s[2] != '\0' && s[3] != '\0') {
      const char hex[3] = {s[2], s[3], '\0'};
      out += static_cast<char>(std::strtol(hex, nullptr, 16));
      s += 3;
    } else {
      out += *s;
    }
  }
  return out;
}

[[noreturn]] void bad(const char* op) {
  std::fprintf(stderr, "console_ops: bad operation '%s'\n", op);
  std::exit(64);
}

void run(const char* op) {
  const char kind = op[0];
  const char* arg = op[1] == ':' ? op + 2 : nullptr;
  if (kind == 's' && op[1] == '\0') {
    subprog::clrscr();
  } else if (kind == 'K' && op[1] == '\0') {
    const int c = subprog::getch();
    std::fprintf(stderr, "key %d\n", c);
  } else if (kind == 'w' && op[1] == '\0') {
    std::fprintf(stderr, "at %d,%d\n", subprog::wherex(), subprog::wherey());
  } else if (arg == nullptr) {
    bad(op);
  } else if (kind == 'c') {
    subprog::cprintf("%s", unescape(arg).c_str());
  } else if (kind == 'f') {
    const char* colon = std::strrchr(arg, ':');
    if (colon == nullptr) bad(op);
    const std::string format = unescape(std::string(arg, colon).c_str());
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    subprog::cprintf(format.c_str(), std::atoi(colon + 1));
  } else if (kind == 'o') {
    std::cout << unescape(arg);
  } else if (kind == 'g') {
    int x = 0;
    int y = 0;
    if (std::sscanf(arg, "%d,%d", &x, &y) != 2) bad(op);
    subprog::gotoxy(x, y);
  } else if (kind == 'k') {
    subprog::textcolor(std::atoi(arg));
  } else if (kind == 'P') {
    subprog::pausec(std::atoi(arg));
  } else if (kind == 'p') {
    subprog::pause(std::atoi(arg));
  } else if (kind == 't') {
    const char* colon = std::strchr(arg, ':');
    if (colon == nullptr) bad(op);
    subprog::txt(unescape(colon + 1).c_str(), std::atoi(arg));
  } else if (kind == 'v') {
    const char* colon = std::strchr(arg, ':');
    const char* second = colon == nullptr ? nullptr : std::strchr(colon + 1, ':');
    if (second == nullptr) bad(op);
    const std::string text = unescape(second + 1);
    const auto length = static_cast<std::size_t>(std::atoi(colon + 1));
    if (length > text.size()) bad(op);
    subprog::txt(std::string_view(text.data(), length), std::atoi(arg));
  } else {
    bad(op);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) run(argv[i]);
  return 0;
}
