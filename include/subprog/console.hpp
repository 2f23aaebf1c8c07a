// SPDX-License-Identifier: MIT
// Text console: a colour text window with a cursor, and the keyboard.
//
// Columns and rows count from 1 at the window's top-left corner. The window
// is the whole terminal. Text reaches the screen as code page 866 glyphs.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

namespace subprog {

// Sets the foreground (bits 0-3) and blink (bit 7) of the current text
// attribute from the same bits of `color`; the background stays.
void textcolor(int color);

// Moves the cursor to column `x`, row `y`, both taken as 16-bit ints
// (gotoxy(65546, 3) is gotoxy(10, 3)); does nothing when that position lies
// outside the window.
void gotoxy(int x, int y);

// The cursor's column and row.
int wherex();
int wherey();

// Formats as printf does and writes the result at the cursor in the current
// attribute, straight to the screen (never through standard output).
// Returns the number of bytes written.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fills the window with blanks in the current attribute; cursor to 1,1.
void clrscr();

// Waits for one key and returns its code, 0-255, without echo. An extended
// key gives 0, then its scan code on the next call.
int getch();

}  // namespace subprog

#endif  // __cplusplus >= 202002L
