// SPDX-License-Identifier: MIT
// utf8.cpp: a program whose text is UTF-8, in C++. Its literals are UTF-8,
// as a Linux source's are; its first call,
// choose_code_page(866, SUBPROG_TEXT_UTF8), keeps the screen's code page
// 866 and makes the program's text UTF-8: each character takes one cell,
// stored as its code in code page 866, and a character the page lacks (the
// accented Latin letters) shows as ?. A line read from the keyboard comes
// back as UTF-8 again. The program counts characters, not bytes, where it
// lines text up: a Cyrillic letter is two bytes of UTF-8 and one cell.
#include <iostream>
#include <string>
#include <string_view>

#include <subprog/console.hpp>

namespace {

// The cells that UTF-8 text takes: its bytes but the continuation bytes.
int cells(std::string_view text) {
  int count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// `text` at column `left`, row `top`, in a double-line frame as wide as
// the text's cells and a blank either side.
void framed(int left, int top, std::string_view text) {
  const int inside = cells(text) + 2;
  std::string edge;
  for (int i = 0; i < inside; ++i) edge += "═";
  subprog::gotoxy(left, top);
  subprog::cprintf("╔%s╗", edge.c_str());
  subprog::gotoxy(left, top + 1);
  subprog::cprintf("║ %.*s ║", static_cast<int>(text.size()), text.data());
  subprog::gotoxy(left, top + 2);
  subprog::cprintf("╚%s╝", edge.c_str());
}

}  // namespace

int main() {
  subprog::choose_code_page(866, SUBPROG_TEXT_UTF8);  // before any console call
  subprog::textcolor(SUBPROG_LIGHT_GREY);
  subprog::clrscr();

  subprog::textcolor(SUBPROG_YELLOW);
  framed(3, 2, "Текст программы в UTF-8");

  subprog::textcolor(SUBPROG_LIGHT_GREEN);
  subprog::gotoxy(3, 6);
  subprog::cprintf("Русский: Привет, мир! Ёлка, щука, эхо.");
  subprog::textcolor(SUBPROG_LIGHT_RED);
  subprog::gotoxy(3, 7);
  subprog::cprintf("Français: café, naïve, Zürich");
  subprog::textcolor(SUBPROG_DARK_GREY);
  subprog::gotoxy(3, 8);
  subprog::cprintf("(the accented letters are not in code page 866: each shows as ?)");

  subprog::textcolor(SUBPROG_WHITE);
  subprog::gotoxy(3, 10);
  subprog::cprintf("Как вас зовут? ");
  std::string name;
  // Line input: each key echoed as it is typed, in the colours the cells
  // there have (as DOS echoed), the line handed over as UTF-8.
  std::getline(std::cin, name);

  subprog::textcolor(SUBPROG_LIGHT_CYAN);
  subprog::gotoxy(3, 12);
  subprog::cprintf("Здравствуйте, %s!", name.c_str());
  subprog::gotoxy(3, 13);
  subprog::cprintf("(байтов UTF-8: %d, знаков: %d)", static_cast<int>(name.size()), cells(name));

  subprog::textcolor(SUBPROG_LIGHT_GREY);
  subprog::gotoxy(3, 15);
  subprog::cprintf("Любая клавиша - конец.");
  subprog::getch();
  return 0;
}
