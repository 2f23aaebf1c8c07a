/* SPDX-License-Identifier: MIT */
/* cp437.c: a program written in code page 437, in C. This file's bytes are
   code page 437, not UTF-8: its string literals hold the letters, signs and
   box glyphs of that page a byte each, as a DOS program's source did (to
   read it on a UTF-8 terminal: iconv -f cp437 -t utf-8 cp437.c). Its first
   call, choose_code_page(437, SUBPROG_TEXT_CODE_PAGE), makes 437 the
   screen's code page and the program's text bytes of that page, so that
   each byte shows as its glyph. A key typed shows with its code in the
   page (a character the page lacks as ?, code 63); Esc ends. */
#include <subprog/subprog.h>

/* clang warns about bytes of a literal that are not UTF-8; these are code
   page 437 on purpose. gcc takes them as they are. */
#ifdef __clang__
#pragma clang diagnostic ignored "-Winvalid-source-encoding"
#endif

#define KEY_ESC 27
#define CARD_LEFT 3
#define CARD_TOP 2
#define CARD_ROWS 10
#define KEY_ROW 13

static const char* const card[CARD_ROWS] = {
    "ÉÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍ»",
    "º  Caf‚ Mller, Zrich         º",
    "ÇÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ¶",
    "º  Caf‚ crŠme ........... œ1«  º",
    "º  Crˆpe au sucre ....... œ2¬  º",
    "º  Msli, Frchte ....... œ3   º",
    "º  Th‚ … la menthe ...... œ1   º",
    "ÇÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ¶",
    "º  °±²Û  ¤ á ¨ ­ ® ¯ ›  ñ     º",
    "ÈÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍÍ¼",
};

int main(void) {
  int i, key, key_column;

  choose_code_page(437, SUBPROG_TEXT_CODE_PAGE); /* before any console call */
  textcolor(SUBPROG_LIGHT_GREY);
  clrscr();
  set_text_attribute(SUBPROG_WHITE + (SUBPROG_BLUE << 4));
  for (i = 0; i < CARD_ROWS; i++) {
    gotoxy(CARD_LEFT, CARD_TOP + i);
    cprintf("%s", card[i]);
  }

  set_text_attribute(SUBPROG_LIGHT_GREY);
  gotoxy(CARD_LEFT, KEY_ROW);
  cprintf("Type a key (Esc ends): ");
  key_column = wherex();
  while ((key = getch()) != KEY_ESC) {
    if (key == 0) { /* an extended key, which is no character: its scan code */
      getch();
      continue;
    }
    gotoxy(key_column, KEY_ROW);
    textcolor(SUBPROG_LIGHT_GREEN);
    put_char(key < ' ' ? ' ' : key); /* a control key moves no cursor here */
    cprintf(" = %3d", key);
  }
  return 0;
}
