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
//   a:N         set_text_attribute(N)
//   A           text_attribute(), reported as "attr N"
//   b:N         set_background(N)
//   i:N         set_intensity(N)
//   u:N         set_cursor_look(N)
//   h:N         put_char(N)
//   H:N         put_char(N), its result reported as "put N"
//   x:TEXT      put_text(TEXT)
//   X:TEXT      put_text(TEXT), its result reported as "put N"
//   e           clear_to_row_end()
//   I           insert_row()
//   D           delete_row()
//   n:L,T,R,B   set_window(L, T, R, B)
//   N           window_rect(), reported as "window L,T,R,B"
//   z           screen_columns() and screen_rows(), as "screen C,R"
//   Z:C,R       choose_screen_size(C, R), reported as "size 1" or "size 0"
//   S:L,T,R,B   save_cells() into the driver's one buffer, reported as
//               "saved 1 HH HH ..." (the buffer's bytes in hex, two a cell)
//               or "saved 0"
//   R:L,T,R,B   restore_cells() from that buffer, as "restored 1" or
//               "restored 0"
//   B           beep()
//   W:TEXT      TEXT written to descriptor 1 as it is, past the console
//   Y           screen_was_changed()
//   q           key_waiting(), reported as "waiting 1" or "waiting 0"
//   m:N         wait_ms(N)
//   C:P,F       choose_code_page(P, F), reported as "page 1" or "page 0"
//   l           one line from std::cin (std::getline), as "line TEXT"
//   L           one line from stdin (fgets), as "line TEXT" (its line
//               break dropped), or "line EOF"
//
// TEXT may hold \xHH for any byte and \\ for a backslash. Reports go to
// standard error so that standard output stays the program's own.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <subprog/console.hpp>
#include <subprog/pause.hpp>
#include <subprog/txt.hpp>

namespace {

// save_cells' buffer, big enough for the largest screen; bytes no save
// wrote read 0xEE.
std::vector<unsigned char>& cell_buffer() {
  static std::vector<unsigned char> buffer(std::size_t{2} * 1024 * 512, 0xEE);
  return buffer;
}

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

struct rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

rect rect_of(const char* op, const char* arg) {
  rect r;
  if (std::sscanf(arg, "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) != 4) bad(op);
  return r;
}

void pair_of(const char* op, const char* arg, int& a, int& b) {
  if (std::sscanf(arg, "%d,%d", &a, &b) != 2) bad(op);
}

// The cells of `r` from the buffer, two bytes each, as hex after `what`.
void report_cells(const char* what, bool done, const rect& r) {
  std::string line = std::string(what) + (done ? " 1" : " 0");
  const long width = r.right - r.left + 1;
  const long height = r.bottom - r.top + 1;
  const long cells = width > 0 && height > 0 ? width * height : 0;
  const auto bytes =
      std::min<std::size_t>(static_cast<std::size_t>(2 * cells), cell_buffer().size());
  for (std::size_t k = 0; k < bytes; ++k) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", cell_buffer()[k]);
    line += hex;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// The operations with no argument.
bool run_bare(char kind) {
  switch (kind) {
    case 's':
      subprog::clrscr();
      return true;
    case 'K':
      std::fprintf(stderr, "key %d\n", subprog::getch());
      return true;
    case 'w':
      std::fprintf(stderr, "at %d,%d\n", subprog::wherex(), subprog::wherey());
      return true;
    case 'A':
      std::fprintf(stderr, "attr %d\n", subprog::text_attribute());
      return true;
    case 'e':
      subprog::clear_to_row_end();
      return true;
    case 'I':
      subprog::insert_row();
      return true;
    case 'D':
      subprog::delete_row();
      return true;
    case 'N': {
      int left = 0;
      int top = 0;
      int right = 0;
      int bottom = 0;
      subprog::window_rect(&left, &top, &right, &bottom);
      std::fprintf(stderr, "window %d,%d,%d,%d\n", left, top, right, bottom);
      return true;
    }
    case 'z':
      std::fprintf(stderr, "screen %d,%d\n", subprog::screen_columns(), subprog::screen_rows());
      return true;
    case 'B':
      subprog::beep();
      return true;
    case 'Y':
      subprog::screen_was_changed();
      return true;
    case 'q':
      std::fprintf(stderr, "waiting %d\n", subprog::key_waiting() ? 1 : 0);
      return true;
    case 'l': {
      std::string line;
      if (std::getline(std::cin, line)) {
        std::fprintf(stderr, "line %s\n", line.c_str());
      } else {
        std::fprintf(stderr, "line EOF\n");
      }
      return true;
    }
    case 'L': {
      char line[512];
      if (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        std::fprintf(stderr, "line %s\n", line);
      } else {
        std::fprintf(stderr, "line EOF\n");
      }
      return true;
    }
    default:
      return false;
  }
}

// The operations of the window, the screen and the cells.
bool run_area(const char* op, char kind, const char* arg) {
  switch (kind) {
    case 'n': {
      const rect r = rect_of(op, arg);
      subprog::set_window(r.left, r.top, r.right, r.bottom);
      return true;
    }
    case 'Z': {
      int cols = 0;
      int rows = 0;
      pair_of(op, arg, cols, rows);
      std::fprintf(stderr, "size %d\n", subprog::choose_screen_size(cols, rows) ? 1 : 0);
      return true;
    }
    case 'S': {
      const rect r = rect_of(op, arg);
      const bool saved =
          subprog::save_cells(r.left, r.top, r.right, r.bottom, cell_buffer().data());
      report_cells("saved", saved, r);
      return true;
    }
    case 'R': {
      const rect r = rect_of(op, arg);
      const bool put =
          subprog::restore_cells(r.left, r.top, r.right, r.bottom, cell_buffer().data());
      std::fprintf(stderr, "restored %d\n", put ? 1 : 0);
      return true;
    }
    case 'C': {
      int page = 0;
      int form = 0;
      pair_of(op, arg, page, form);
      std::fprintf(stderr, "page %d\n", subprog::choose_code_page(page, form) ? 1 : 0);
      return true;
    }
    default:
      return false;
  }
}

void run(const char* op) {
  const char kind = op[0];
  const char* arg = op[1] == ':' ? op + 2 : nullptr;
  if (op[1] == '\0' && run_bare(kind)) return;
  if (arg == nullptr) bad(op);
  if (run_area(op, kind, arg)) return;
  if (kind == 'c') {
    subprog::cprintf("%s", unescape(arg).c_str());
  } else if (kind == 'f') {
    const char* colon = std::strrchr(arg, ':');
    if (colon == nullptr) bad(op);
    const std::string format = unescape(std::string(arg, colon).c_str());
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    subprog::cprintf(format.c_str(), std::atoi(colon + 1));
  } else if (kind == 'o') {
    std::cout << unescape(arg);
  } else if (kind == 'W') {
    const std::string bytes = unescape(arg);
    if (::write(1, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bad(op);
  } else if (kind == 'g') {
    int x = 0;
    int y = 0;
    pair_of(op, arg, x, y);
    subprog::gotoxy(x, y);
  } else if (kind == 'k') {
    subprog::textcolor(std::atoi(arg));
  } else if (kind == 'a') {
    subprog::set_text_attribute(std::atoi(arg));
  } else if (kind == 'b') {
    subprog::set_background(std::atoi(arg));
  } else if (kind == 'i') {
    subprog::set_intensity(std::atoi(arg));
  } else if (kind == 'u') {
    subprog::set_cursor_look(std::atoi(arg));
  } else if (kind == 'h') {
    (void)subprog::put_char(std::atoi(arg));
  } else if (kind == 'H') {
    std::fprintf(stderr, "put %d\n", subprog::put_char(std::atoi(arg)));
  } else if (kind == 'x') {
    (void)subprog::put_text(unescape(arg).c_str());
  } else if (kind == 'X') {
    std::fprintf(stderr, "put %d\n", subprog::put_text(unescape(arg).c_str()));
  } else if (kind == 'm') {
    subprog::wait_ms(std::atoi(arg));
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
