// SPDX-License-Identifier: MIT
// Text console: a colour text window with a cursor, and the keyboard.
//
// Columns and rows count from 1 at the window's top-left corner. The window
// is the whole terminal. Text reaches the screen as code page 866 glyphs.
#pragma once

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

// ---- Code pages ---------------------------------------------------------

// How the program's own text (what it hands cprintf and the other console
// routines, and standard output on the terminal) is encoded.
inline constexpr int text_in_code_page = 0;  // bytes of the screen's code page
inline constexpr int text_in_utf8 = 1;       // UTF-8: each character one cell

// Chooses the screen's code page, 866 (the default) or 437, whose glyphs
// the cells show and whose codes getch gives for typed characters ('?' for
// one it lacks), and the form of the program's text: text_in_code_page
// (the default) or text_in_utf8, where each character is stored in its
// cell as its code in the screen's code page ('?' where the page has none)
// and line input hands the program UTF-8. For the start of the program,
// before its first output. A program that does not call it gets what the
// environment says: SUBPROG_CODE_PAGE=437 or 866, SUBPROG_TEXT=utf8 or
// code-page. False, and nothing changed, for another code page or form.
bool choose_code_page(int code_page, int program_text);

}  // namespace subprog
