/* SPDX-License-Identifier: MIT */
/* mover.c: a game loop, in C. A glyph moves over a framed field with the
   arrow keys. Each step of the loop takes at most one key, and only when
   key_waiting says that one is there, so the loop never stops for the
   keyboard; then it waits 100 ms (wait_ms). Keys typed faster than that,
   two arrows at once say, wait in the keyboard's queue and act at the
   steps after, one a step: none is lost. The glyph leaves a trail of dots,
   stops at the frame, and the row below the field tells where it stands
   (column and row of the field). q ends. */
#include <subprog/subprog.h>

#define STEP_MS 100
#define SCAN_UP 72 /* the arrows' scan codes, after a 0 from getch */
#define SCAN_DOWN 80
#define SCAN_LEFT 75
#define SCAN_RIGHT 77

/* The field's frame, in screen coordinates; the glyph moves inside it. */
#define FRAME_LEFT 1
#define FRAME_TOP 2
#define FRAME_RIGHT 42
#define FRAME_BOTTOM 15
#define STATUS_ROW 16

#define GLYPH 2    /* a smiling face, code page 866 */
#define TRAIL 0xFA /* a middle dot */

static void draw_frame(void) {
  int x, y;
  textcolor(SUBPROG_LIGHT_GREY);
  gotoxy(FRAME_LEFT, FRAME_TOP);
  put_char(0xDA);
  for (x = FRAME_LEFT + 1; x < FRAME_RIGHT; x++) put_char(0xC4);
  put_char(0xBF);
  for (y = FRAME_TOP + 1; y < FRAME_BOTTOM; y++) {
    gotoxy(FRAME_LEFT, y);
    put_char(0xB3);
    gotoxy(FRAME_RIGHT, y);
    put_char(0xB3);
  }
  gotoxy(FRAME_LEFT, FRAME_BOTTOM);
  put_char(0xC0);
  for (x = FRAME_LEFT + 1; x < FRAME_RIGHT; x++) put_char(0xC4);
  put_char(0xD9);
}

static void draw_mover(int x, int y) {
  gotoxy(x, y);
  textcolor(SUBPROG_YELLOW);
  put_char(GLYPH);
  gotoxy(1, STATUS_ROW);
  textcolor(SUBPROG_LIGHT_GREY);
  cprintf("at %2d,%2d", x - FRAME_LEFT, y - FRAME_TOP);
}

int main(void) {
  int x = (FRAME_LEFT + FRAME_RIGHT) / 2;
  int y = (FRAME_TOP + FRAME_BOTTOM) / 2;
  int key;

  set_cursor_look(SUBPROG_CURSOR_HIDDEN);
  textcolor(SUBPROG_LIGHT_GREY);
  clrscr();
  textcolor(SUBPROG_WHITE);
  cprintf("mover: the arrow keys move the glyph, q ends");
  draw_frame();
  draw_mover(x, y);

  for (;;) {
    if (key_waiting()) {
      int new_x = x;
      int new_y = y;
      key = getch();
      if (key == 'q' || key == 'Q') break;
      if (key == 0) {
        key = getch();
        if (key == SCAN_UP) new_y--;
        if (key == SCAN_DOWN) new_y++;
        if (key == SCAN_LEFT) new_x--;
        if (key == SCAN_RIGHT) new_x++;
      }
      if (new_x > FRAME_LEFT && new_x < FRAME_RIGHT && new_y > FRAME_TOP && new_y < FRAME_BOTTOM &&
          (new_x != x || new_y != y)) {
        gotoxy(x, y);
        textcolor(SUBPROG_DARK_GREY);
        put_char(TRAIL);
        x = new_x;
        y = new_y;
        draw_mover(x, y);
      }
    }
    wait_ms(STEP_MS);
  }

  gotoxy(1, STATUS_ROW + 1);
  return 0;
}
