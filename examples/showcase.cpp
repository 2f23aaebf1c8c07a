// SPDX-License-Identifier: MIT
// A tour of the subprog library on the terminal: centred coloured lines, a
// table of angles in the three forms of grad, draws of the generators,
// factorials, and the key-wait prompt at the end (Esc ends with status 1).
//
// The screen it draws (80 columns; rows counted from 1):
//    2-4   three lines centred with txt, in yellow, light green, light cyan
//    6     the table's heading, 7-13 one angle a row
//    15-16 draws of chr and chr1
//    18    factorials
//    20    the prompt, from column 4
#include <iostream>
#include <numbers>
#include <string>

#include <subprog/console.hpp>
#include <subprog/grad.hpp>
#include <subprog/numeric.hpp>
#include <subprog/pause.hpp>
#include <subprog/random.hpp>
#include <subprog/txt.hpp>

namespace {

// DOS text colours, as textcolor takes them.
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

// Columns of the angle table.
constexpr int kNameColumn = 3;
constexpr int kDegreesColumn = 16;
constexpr int kSecondsColumn = 26;
constexpr int kTurnsColumn = 38;

// "ТЕКСТОВАЯ ГРАФИКА" (text graphics) in code page 866.
constexpr char kTextGraphics[] =
    "\x92\x85\x8A\x91\x92\x8E\x82\x80\x9F \x83\x90\x80\x94\x88\x8A\x80";

void centred_lines() {
  subprog::txt("subprog: routines for a DOS text console", kYellow);
  subprog::txt(kTextGraphics, kLightGreen);
  subprog::txt("centred with txt, 80 columns, sixteen colours", kLightCyan);
}

// One row of the angle table: the angle's name, then grad in whole degrees,
// whole arc-seconds and turns with degrees, minutes and seconds. grad writes
// through std::cout, which moves the console's cursor like cprintf does but
// does not take the console's current colour.
void angle_row(int row, const char* name, double radians) {
  subprog::gotoxy(kNameColumn, row);
  subprog::textcolor(kLightGrey);
  subprog::cprintf("%s", name);
  subprog::gotoxy(kDegreesColumn, row);
  subprog::grad(radians, 'g');
  subprog::gotoxy(kSecondsColumn, row);
  subprog::grad(radians, 'c');
  subprog::gotoxy(kTurnsColumn, row);
  subprog::grad(radians, '3');
}

void angle_table(int first_row) {
  constexpr double pi = std::numbers::pi;
  struct angle {
    const char* name;
    double radians;
  };
  constexpr angle angles[] = {
      {"0", 0.0}, {"pi/4", pi / 4}, {"1 rad", 1.0},     {"-1 rad", -1.0},
      {"pi", pi}, {"2 pi", 2 * pi}, {"-7 pi", -7 * pi},
  };

  subprog::textcolor(kBrown);
  subprog::gotoxy(kNameColumn, first_row);
  subprog::cprintf("angle");
  subprog::gotoxy(kDegreesColumn, first_row);
  subprog::cprintf("degrees");
  subprog::gotoxy(kSecondsColumn, first_row);
  subprog::cprintf("seconds");
  subprog::gotoxy(kTurnsColumn, first_row);
  subprog::cprintf("turns_degrees.minutes.seconds.");

  int row = first_row + 1;
  for (const angle& a : angles) angle_row(row++, a.name, a.radians);
}

// Draws of the shared sequence (chr) and of a private one (chr1), from
// their built-in seeds.
void draws(int row) {
  subprog::gotoxy(kNameColumn, row);
  subprog::textcolor(kLightGrey);
  subprog::cprintf("chr(10, 1)      ");
  subprog::textcolor(kWhite);
  for (int i = 0; i < 6; ++i) subprog::cprintf(" %d", subprog::chr(10, 1));

  subprog::gotoxy(kNameColumn, row + 1);
  subprog::textcolor(kLightGrey);
  subprog::cprintf("chr1(10.0, 0.0) ");
  subprog::textcolor(kWhite);
  for (int i = 0; i < 3; ++i) {
    const std::string value = subprog::number_text(subprog::chr1(10.0, 0.0));
    subprog::cprintf(" %s", value.c_str());
  }
}

void factorials(int row) {
  constexpr int arguments[] = {1, 5, 10, 15, 20};
  subprog::gotoxy(kNameColumn, row);
  for (int m : arguments) {
    subprog::textcolor(kLightGrey);
    subprog::cprintf("%d! ", m);
    subprog::textcolor(kWhite);
    const std::string value = subprog::number_text(subprog::fact(m));
    subprog::cprintf("%s   ", value.c_str());
  }
}

}  // namespace

int main() {
  subprog::clrscr();
  centred_lines();
  angle_table(6);
  draws(15);
  factorials(18);
  // The prompt goes on the row below the cursor: row 20.
  subprog::gotoxy(1, 19);
  subprog::pausec(0);
  return 0;
}
