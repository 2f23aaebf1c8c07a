// SPDX-License-Identifier: MIT
// Text console: a colour text screen with a cursor and a text window, and
// the keyboard.
//
// The screen is the terminal's own size unless the program chooses a DOS
// screen of its own (choose_screen_size). The text window is the whole
// screen until set_window makes it a rectangle of it: the cursor's
// coordinates count from 1 at the window's top-left corner, and writing,
// wrapping, scrolling, clearing and rows inserted or deleted keep to it.
// Cell rectangles (save_cells, restore_cells) are in screen coordinates.
// Text reaches the screen as glyphs of the screen's code page (866 unless
// chosen otherwise). The named colours, intensities and cursor looks are
// in <subprog/constants.h>.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

#include <subprog/constants.h>

namespace subprog {

// ---- Colours ------------------------------------------------------------
// Until the program chooses a colour, text is drawn in the terminal's own
// colours. From its first choice (textcolor, set_text_attribute,
// set_background, set_intensity, txt) on, every cell it writes or clears
// carries the whole PC attribute, the background black unless it chose
// another, so that the program looks as on DOS on a light terminal as on
// a dark one.

// Sets the foreground (bits 0-3) and blink (bit 7) of the current text
// attribute from the same bits of `color`; the background stays.
void textcolor(int color);

// Sets the whole current attribute: foreground bits 0-3, background bits
// 4-6, blink bit 7 (SUBPROG_YELLOW + (SUBPROG_BLUE << 4), say).
void set_text_attribute(int attribute);

// The current attribute, as set_text_attribute takes it (7, light grey on
// black, for the terminal's own colours).
int text_attribute();

// Sets the background (0-7, bits above ignored); the foreground and blink
// stay.
void set_background(int colour);

// SUBPROG_BRIGHT sets the foreground's intensity bit (3), SUBPROG_DIM
// clears it, SUBPROG_NORMAL puts back the attribute of the start (light
// grey on black). Other values do nothing.
void set_intensity(int intensity);

// ---- The cursor and the window ------------------------------------------

// Moves the cursor to column `x`, row `y` of the window, both taken as
// 16-bit ints (gotoxy(65546, 3) is gotoxy(10, 3)); does nothing when that
// position lies outside the window.
void gotoxy(int x, int y);

// The cursor's column and row in the window.
int wherex();
int wherey();

// Makes the rectangle from column `left`, row `top` to column `right`, row
// `bottom` of the screen (counted from 1, inclusive) the text window and
// puts the cursor at its 1,1. A rectangle that is empty, reversed or not
// inside the screen is ignored: the window stays as it was. The whole
// screen again: set_window(1, 1, screen_columns(), screen_rows()).
void set_window(int left, int top, int right, int bottom);

// The window's rectangle in screen coordinates; a null pointer skips that
// value.
void window_rect(int* left, int* top, int* right, int* bottom);

// The screen's size.
int screen_columns();
int screen_rows();

// The screen's size: a DOS screen of 80 columns by 25, 43 or 50 rows,
// drawn at the terminal's top left (a terminal smaller than that shows
// what fits), or the terminal's own size for 0, 0 (the default; the
// environment variable SUBPROG_SCREEN=80x25, 80x43 or 80x50 chooses for a
// program that does not call this). The window becomes the whole screen.
// False, nothing changed, for any other size.
bool choose_screen_size(int columns, int rows);

// SUBPROG_CURSOR_HIDDEN, SUBPROG_CURSOR_LINE (as DOS shows it) or
// SUBPROG_CURSOR_BLOCK, where the terminal can show them; the terminal's
// own cursor again on every way out. Other values do nothing.
void set_cursor_look(int look);

// ---- Writing --------------------------------------------------------------

// Formats as printf does and writes the result at the cursor in the current
// attribute, straight to the screen (never through standard output):
// glyphs, "\n" down keeping the column, "\r" to the window's left edge, 8
// one column left (not past the edge), 7 the bell. Text wraps at the
// window's right edge and scrolls the window at its bottom. Returns the
// number of bytes written.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the character `c` (its byte, 0-255) at the cursor as cprintf
// would; returns it.
int put_char(int c);

// Writes the zero-terminated `text` at the cursor as cprintf("%s", text)
// would; returns the number of bytes written.
int put_text(const char* text);

// Fills the window with blanks in the current attribute; cursor to 1,1.
void clrscr();

// Blanks from the cursor to the window's right edge in the current
// attribute; the cursor stays.
void clear_to_row_end();

// Inserts a blank row (current attribute) at the cursor's row of the
// window: the rows below move down, the window's last row is lost.
void insert_row();

// Deletes the cursor's row of the window: the rows below move up, a blank
// row (current attribute) comes in at the window's bottom.
void delete_row();

// Copies the cells of the rectangle (screen coordinates, as set_window
// takes them) into `cells`, two bytes a cell, row by row: the character,
// then its attribute; and back from such a buffer, so that a pop-up can
// save what it covers and put it back. A cell that holds the two bytes
// put back already is left as it is: a cell the program never wrote (saved
// as a blank in 7) still shows what the terminal has there. Both refuse
// (return false, nothing copied) a rectangle that is empty, reversed or
// not inside the screen.
bool save_cells(int left, int top, int right, int bottom, void* cells);
bool restore_cells(int left, int top, int right, int bottom, const void* cells);

// Rings the terminal's bell.
void beep();

// Tells the console that the terminal's screen was changed behind its back
// (a raw write to the terminal, another program that drew on it): it
// forgets what the terminal shows, asks the terminal where its cursor is
// before it draws again, and at its next flush point (a key wait, a
// key-waiting check, a delay) draws every cell the program wrote anew.
void screen_was_changed();

// ---- Keys and time ------------------------------------------------------

// Waits for one key and returns its code, 0-255, without echo. An extended
// key gives 0, then its scan code on the next call.
int getch();

// Whether getch would give a code at once, without taking it: a key typed
// ahead or held already, or the scan code owed after a getch that gave 0.
// With standard input not a terminal: whether a byte can be read now, and
// true at its end (the next getch gives 26).
bool key_waiting();

// Waits `milliseconds` (nothing for 0 or less). Ctrl-C and Ctrl-\ end it
// as they end a key wait; Ctrl-Z stops it, and after `fg` the rest of the
// time is waited (the time stopped does not count). What the program drew
// is on the screen before the wait.
void wait_ms(int milliseconds);

// ---- Code pages ---------------------------------------------------------

// Chooses the screen's code page, 866 (the default) or 437, whose glyphs
// the cells show and whose codes getch gives for typed characters ('?' for
// one it lacks), and the form of the program's text: SUBPROG_TEXT_CODE_PAGE
// (the default) or SUBPROG_TEXT_UTF8, where each character is stored in its
// cell as its code in the screen's code page ('?' where the page has none)
// and line input hands the program UTF-8. For the start of the program,
// before its first output. A program that does not call it gets what the
// environment says: SUBPROG_CODE_PAGE=437 or 866, SUBPROG_TEXT=utf8 or
// code-page. False, and nothing changed, for another code page or form.
bool choose_code_page(int code_page, int program_text);

}  // namespace subprog

#endif  // __cplusplus >= 202002L
