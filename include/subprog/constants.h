/* SPDX-License-Identifier: MIT */
/* The named values of the console routines, for C and C++ alike: the
   sixteen colours of the PC's text attribute and its blink bit, the
   intensities, the cursor's looks, and the forms of the program's text. */
#ifndef SUBPROG_CONSTANTS_H
#define SUBPROG_CONSTANTS_H

/* C's own style for named constants, in C and C++ alike. */
/* NOLINTBEGIN(readability-identifier-naming) */

/* Colours, as textcolor and set_background take them and as they stand in
   a text attribute: foreground bits 0-3, background bits 4-6. */
enum {
  SUBPROG_BLACK = 0,
  SUBPROG_BLUE = 1,
  SUBPROG_GREEN = 2,
  SUBPROG_CYAN = 3,
  SUBPROG_RED = 4,
  SUBPROG_MAGENTA = 5,
  SUBPROG_BROWN = 6,
  SUBPROG_LIGHT_GREY = 7,
  SUBPROG_DARK_GREY = 8, /* the bright colours: foreground only */
  SUBPROG_LIGHT_BLUE = 9,
  SUBPROG_LIGHT_GREEN = 10,
  SUBPROG_LIGHT_CYAN = 11,
  SUBPROG_LIGHT_RED = 12,
  SUBPROG_LIGHT_MAGENTA = 13,
  SUBPROG_YELLOW = 14,
  SUBPROG_WHITE = 15
};

/* Blink, bit 7 of the attribute: added to a foreground colour. */
#define SUBPROG_BLINK 128

/* The intensity of the foreground (set_intensity). */
enum { SUBPROG_DIM = 0, SUBPROG_NORMAL = 1, SUBPROG_BRIGHT = 2 };

/* How the cursor is shown (set_cursor_look). */
enum { SUBPROG_CURSOR_HIDDEN = 0, SUBPROG_CURSOR_LINE = 1, SUBPROG_CURSOR_BLOCK = 2 };

/* How the program's own text is encoded (choose_code_page). */
enum { SUBPROG_TEXT_CODE_PAGE = 0, SUBPROG_TEXT_UTF8 = 1 };

/* NOLINTEND(readability-identifier-naming) */

#endif /* SUBPROG_CONSTANTS_H */
