// SPDX-License-Identifier: MIT
// popup.cpp: a pop-up box over a screen of text, in C++. It shows a DOS
// screen of 80 by 25 (choose_screen_size) drawn at the terminal's top left,
// a screen of coloured text, and a pop-up that saves the cells it covers
// (save_cells), waits for a key and puts them back (restore_cells): the
// screen is then exactly as it was before the pop-up, characters and
// colours. Any key shows the pop-up, Esc ends.
#include <array>

#include <subprog/console.hpp>

namespace {

constexpr int kEsc = 27;

constexpr int attribute(int foreground, int background) { return foreground + (background << 4); }

// The screen: a title bar, lines of text, a status bar.
constexpr int kTitleBar = attribute(SUBPROG_BLACK, SUBPROG_CYAN);
constexpr int kText = attribute(SUBPROG_LIGHT_GREY, SUBPROG_BLUE);
constexpr int kStatusBar = attribute(SUBPROG_BLACK, SUBPROG_CYAN);
constexpr int kCode = attribute(SUBPROG_LIGHT_GREEN, SUBPROG_BLUE);

struct line {
  int column, row, colours;
  const char* text;
};

constexpr line kLines[] = {
    {3, 3, attribute(SUBPROG_YELLOW, SUBPROG_BLUE), "Porting a DOS program"},
    {3, 5, kText, "The screen of a DOS program is 80 columns by 25 rows of cells,"},
    {3, 6, kText, "each a character and its colours. A pop-up box keeps the cells"},
    {3, 7, kText, "it covers and puts them back when it goes, so that the program"},
    {3, 8, kText, "need not draw its screen again."},
    {3, 10, kCode, "save_cells(left, top, right, bottom, buffer)"},
    {3, 11, kCode, "restore_cells(left, top, right, bottom, buffer)"},
    {3, 13, kText, "Two bytes a cell: the character, then its attribute."},
    {3, 15, attribute(SUBPROG_WHITE, SUBPROG_RED), " A line in white on red "},
    {50, 15, attribute(SUBPROG_LIGHT_RED + SUBPROG_BLINK, SUBPROG_BLUE), "and one that blinks"},
};

// The pop-up's frame, in screen coordinates, and its colours.
constexpr int kLeft = 20;
constexpr int kTop = 9;
constexpr int kRight = 61;
constexpr int kBottom = 17;
constexpr int kPopUp = attribute(SUBPROG_WHITE, SUBPROG_RED);

// A bar across the whole row, `text` from its second column.
void bar(int row, int colours, const char* text) {
  subprog::set_text_attribute(colours);
  subprog::gotoxy(1, row);
  subprog::clear_to_row_end();
  subprog::gotoxy(2, row);
  subprog::cprintf("%s", text);
}

void draw_screen() {
  subprog::set_text_attribute(kText);
  subprog::clrscr();
  bar(1, kTitleBar, "popup: a pop-up box that puts back what it covers");
  for (const line& l : kLines) {
    subprog::set_text_attribute(l.colours);
    subprog::gotoxy(l.column, l.row);
    subprog::cprintf("%s", l.text);
  }
  // The last row's last cell is left alone: a character there would
  // scroll the screen.
  bar(25, kStatusBar, "Any key: the pop-up   Esc: the end");
}

// A single-line frame of code page 866 glyphs.
void frame(int left, int top, int right, int bottom) {
  subprog::gotoxy(left, top);
  subprog::put_char(0xDA);
  for (int x = left + 1; x < right; ++x) subprog::put_char(0xC4);
  subprog::put_char(0xBF);
  for (int y = top + 1; y < bottom; ++y) {
    subprog::gotoxy(left, y);
    subprog::put_char(0xB3);
    subprog::gotoxy(right, y);
    subprog::put_char(0xB3);
  }
  subprog::gotoxy(left, bottom);
  subprog::put_char(0xC0);
  for (int x = left + 1; x < right; ++x) subprog::put_char(0xC4);
  subprog::put_char(0xD9);
}

int key() {
  const int code = subprog::getch();
  if (code == 0) subprog::getch();  // an extended key: its scan code too
  return code;
}

void pop_up() {
  std::array<unsigned char, (kRight - kLeft + 1) * (kBottom - kTop + 1) * 2> under{};
  subprog::save_cells(kLeft, kTop, kRight, kBottom, under.data());

  subprog::set_text_attribute(kPopUp);
  frame(kLeft, kTop, kRight, kBottom);
  subprog::set_window(kLeft + 1, kTop + 1, kRight - 1, kBottom - 1);
  subprog::clrscr();  // the inside of the frame, in the pop-up's colours
  subprog::gotoxy(3, 2);
  subprog::cprintf("The cells under this box are saved.");
  subprog::gotoxy(3, 4);
  subprog::textcolor(SUBPROG_YELLOW);
  subprog::cprintf("Any key puts them back.");
  subprog::set_window(1, 1, subprog::screen_columns(), subprog::screen_rows());
  key();

  subprog::restore_cells(kLeft, kTop, kRight, kBottom, under.data());
}

}  // namespace

int main() {
  subprog::choose_screen_size(80, 25);
  draw_screen();
  while (key() != kEsc) pop_up();
  return 0;
}
