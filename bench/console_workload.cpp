// SPDX-License-Identifier: MIT
// The console workloads of the drawing comparison (bench/console_bench.py),
// written once for the library, once for ncurses (WORKLOAD_NCURSES) and
// once for termbox (WORKLOAD_TERMBOX), so that all draw the same screens
// the way each is meant to be used:
//
//   a  1000 frames of 25 rows, each row's text new in every frame
//   s  the same frames drawn again and again, only a counter changing
//   b  100,000 single cells at pseudo-random places
//   c  100,000 lines written with the console, scrolling
//   d  100,000 lines printed through the standard output stream
//   e  10,000 steps of a 20-item menu's highlight (two rows redrawn a step)
//
// With the library every frame, cell, line or step ends with key_waiting(),
// the point at which a DOS game loop looks for a key and the console writes
// what changed; with ncurses with refresh(), with termbox with
// tb_present(). The program prints nothing
// else, so that its bytes are the drawing's alone.
//
//   console_workload MODE [COUNT]     COUNT: frames, cells, lines or steps
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(WORKLOAD_NCURSES)
#include <curses.h>
#elif defined(WORKLOAD_TERMBOX)
#include <termbox.h>
#else
#include <subprog/console.hpp>
#endif

namespace {

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr int kLightGrey = 7;

// A row's text for frame `frame`: 79 characters, different in every frame
// (a), or the same in every frame but for the counter of row 1 (s).
std::string row_text(int row, int frame, bool changing) {
  char head[32];
  const int seed = changing ? frame : 0;
  (void)std::snprintf(head, sizeof head, "%5d %2d ", row == 1 ? frame : seed, row);
  std::string text = head;
  for (int k = 0; static_cast<int>(text.size()) < kCols - 1; ++k) {
    text.push_back(static_cast<char>('a' + (k + row + seed) % 26));
  }
  return text;
}

// The sixteen DOS colours, one per row and frame, none black (on black).
int colour_of(int row, int frame) { return 1 + (row + frame) % 15; }

#ifdef WORKLOAD_NCURSES

// DOS palette order to the terminal's (blue in bit 0 against red).
constexpr short kDosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// One pair per DOS foreground on black, and per foreground on light grey
// (the menu's highlight).
void start() {
  initscr();
  start_color();
  // The terminal's own colours for the cells nobody coloured, as the
  // library leaves them until the program chooses a colour.
  use_default_colors();
  for (short c = 0; c < 16; ++c) {
    const short fg = static_cast<short>(kDosToCurses[c & 7] + (c >= 8 ? 8 : 0));
    init_pair(static_cast<short>(1 + c), fg, COLOR_BLACK);
    init_pair(static_cast<short>(17 + c), fg, COLOR_WHITE);
  }
  clear();
  refresh();
}
void colour(int c) { attrset(COLOR_PAIR(1 + c)); }
void highlight(int c) { attrset(COLOR_PAIR(17 + c)); }
void at(int x, int y) { move(y - 1, x - 1); }
void text(const std::string& s) { addstr(s.c_str()); }
void cell(int ch) { addch(static_cast<chtype>(ch)); }
void step_done() { refresh(); }
void lines_start() { scrollok(stdscr, TRUE); }
void console_line(const std::string& s) {
  addstr(s.c_str());
  addch('\n');
}
void printed_line(const std::string& s) {
  addstr(s.c_str());
  addch('\n');
}
void finish() { endwin(); }

#elif defined(WORKLOAD_TERMBOX)

// termbox keeps a grid of cells and sends what changed at each present:
// the program keeps its own cursor and colours, and scrolls by moving the
// grid's rows itself (termbox has no scrolling of its own).
constexpr std::uint16_t kDosToTermbox[8] = {TB_BLACK, TB_BLUE,    TB_GREEN,  TB_CYAN,
                                            TB_RED,   TB_MAGENTA, TB_YELLOW, TB_WHITE};
int cursor_x = 0;
int cursor_y = 0;
std::uint16_t fg = TB_DEFAULT;
std::uint16_t bg = TB_DEFAULT;
bool scrolling = false;

// A DOS colour: the eight base colours, the bright ones bold, as the
// terminal shows bold text in the bright colour.
std::uint16_t termbox_colour(int c) {
  return static_cast<std::uint16_t>(kDosToTermbox[c & 7] | (c >= 8 ? TB_BOLD : 0));
}

void start() {
  if (tb_init() < 0) {
    std::fprintf(stderr, "console_workload: no terminal for termbox\n");
    std::exit(1);
  }
  tb_select_output_mode(TB_OUTPUT_NORMAL);
  tb_clear();
  tb_present();
}
void colour(int c) {
  fg = termbox_colour(c);
  bg = TB_BLACK;
}
void highlight(int c) {
  fg = termbox_colour(c);
  bg = TB_WHITE;
}
void at(int x, int y) {
  cursor_x = x - 1;
  cursor_y = y - 1;
}
void scroll_up() {
  tb_cell* cells = tb_cell_buffer();
  std::memmove(cells, cells + kCols, sizeof(tb_cell) * kCols * (kRows - 1));
  for (int x = 0; x < kCols; ++x) tb_change_cell(x, kRows - 1, ' ', TB_DEFAULT, TB_DEFAULT);
}
void put(char ch) {
  if (ch == '\n') {
    cursor_x = 0;
    if (cursor_y == kRows - 1 && scrolling) {
      scroll_up();
    } else if (cursor_y < kRows - 1) {
      ++cursor_y;
    }
    return;
  }
  if (cursor_x >= kCols) return;
  tb_change_cell(cursor_x++, cursor_y, static_cast<unsigned char>(ch), fg, bg);
}
void text(const std::string& s) {
  for (const char ch : s) put(ch);
}
void cell(int ch) { put(static_cast<char>(ch)); }
void step_done() { tb_present(); }
void lines_start() { scrolling = true; }
void console_line(const std::string& s) {
  text(s);
  put('\n');
}
void printed_line(const std::string& s) {
  fg = TB_DEFAULT;
  bg = TB_DEFAULT;
  text(s);
  put('\n');
}
void finish() { tb_shutdown(); }

#else

void start() { subprog::clrscr(); }
void colour(int c) { subprog::set_text_attribute(c); }
void highlight(int c) { subprog::set_text_attribute(c | (SUBPROG_LIGHT_GREY << 4)); }
void at(int x, int y) { subprog::gotoxy(x, y); }
void text(const std::string& s) { subprog::cprintf("%s", s.c_str()); }
void cell(int ch) { subprog::put_char(ch); }
void step_done() { (void)subprog::key_waiting(); }
void lines_start() {}
void console_line(const std::string& s) { subprog::cprintf("%s\r\n", s.c_str()); }
void printed_line(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}
void finish() {}

#endif

void frames(int count, bool changing) {
  for (int frame = 1; frame <= count; ++frame) {
    for (int row = 1; row <= kRows; ++row) {
      at(1, row);
      colour(colour_of(row, changing ? frame : 0));
      text(row_text(row, frame, changing));
    }
    step_done();
  }
}

void cells(int count) {
  unsigned state = 12345;
  for (int k = 0; k < count; ++k) {
    state = state * 1103515245u + 12345u;
    const int x = 1 + static_cast<int>((state >> 8) % (kCols - 1));
    const int y = 1 + static_cast<int>((state >> 20) % kRows);
    at(x, y);
    colour(1 + k % 15);
    cell('A' + k % 26);
    step_done();
  }
}

void lines(int count, bool printed) {
  lines_start();
  at(1, kRows);
  for (int k = 1; k <= count; ++k) {
    char line[64];
    (void)std::snprintf(line, sizeof line, "line %6d of the %s text", k,
                        printed ? "printed" : "scrolling");
    if (printed) {
      printed_line(line);
    } else {
      console_line(line);
    }
    step_done();
  }
}

void menu(int steps) {
  constexpr int kItems = 20;
  auto item = [](int i) {
    char name[32];
    (void)std::snprintf(name, sizeof name, "  Menu item %2d      ", i + 1);
    return std::string(name);
  };
  for (int i = 0; i < kItems; ++i) {
    at(30, 3 + i);
    colour(kLightGrey);
    text(item(i));
  }
  step_done();
  int selected = 0;
  for (int k = 0; k < steps; ++k) {
    at(30, 3 + selected);
    colour(kLightGrey);
    text(item(selected));
    selected = (selected + 1) % kItems;
    at(30, 3 + selected);
    highlight(0);
    text(item(selected));
    step_done();
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: console_workload a|s|b|c|d|e [COUNT]\n");
    return 2;
  }
  const char mode = argv[1][0];
  const int count = argc > 2 ? std::atoi(argv[2]) : 0;
  start();
  switch (mode) {
    case 'a':
      frames(count > 0 ? count : 1000, true);
      break;
    case 's':
      frames(count > 0 ? count : 1000, false);
      break;
    case 'b':
      cells(count > 0 ? count : 100000);
      break;
    case 'c':
      lines(count > 0 ? count : 100000, false);
      break;
    case 'd':
      lines(count > 0 ? count : 100000, true);
      break;
    case 'e':
      menu(count > 0 ? count : 10000);
      break;
    default:
      finish();
      std::fprintf(stderr, "console_workload: no mode %c\n", mode);
      return 2;
  }
  finish();
  return 0;
}
