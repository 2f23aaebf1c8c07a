/* SPDX-License-Identifier: MIT */
/* menu.c: a menu in a framed text window, in C. It shows set_window and
   clrscr inside it, a background colour (set_background), the cursor
   hidden while the menu is up (set_cursor_look), the arrow keys as getch
   gives them (0, then the key's scan code), and the screen put back at the
   end: the cells under the menu saved with save_cells before it is drawn
   and restored with restore_cells, then the whole screen as the window,
   the colours of the start, the cursor shown again where it stood.

   Up and Down move the highlight (round from the last item to the first),
   Enter shows the item picked on the menu's bottom row, Esc ends. The menu
   stands in the middle of the screen, whatever the terminal's size. What
   the cells under it held comes back as the program found it in the
   console; a cell of the terminal's own text, which the program never
   wrote, comes back blank. */
#include <subprog/subprog.h>

#define KEY_ENTER 13
#define KEY_ESC 27
#define SCAN_UP 72 /* after a 0 from getch */
#define SCAN_DOWN 80

/* The frame's size, its edges included. */
#define MENU_WIDTH 30
#define MENU_HEIGHT 11
#define ITEM_COUNT 5
/* In the window inside the frame: the items from row 2, the highlight
   ITEM_WIDTH cells from column 2; the item picked on the bottom row. */
#define FIRST_ITEM_ROW 2
#define ITEM_WIDTH 26
#define PICKED_ROW (MENU_HEIGHT - 2)

#define FRAME_COLOURS (SUBPROG_YELLOW + (SUBPROG_BLUE << 4))
#define HIGHLIGHT_COLOURS (SUBPROG_BLACK + (SUBPROG_CYAN << 4))

static const char* const items[ITEM_COUNT] = {"Copy", "Move", "Rename", "Delete", "Make folder"};

/* What the menu covers, two bytes a cell. */
static unsigned char under_menu[MENU_WIDTH * MENU_HEIGHT * 2];

/* A double-line frame from left,top to right,bottom (whole-screen
   coordinates), " Menu " in the middle of its top edge. */
static void draw_frame(int left, int top, int right, int bottom) {
  int x, y;
  set_text_attribute(FRAME_COLOURS);
  gotoxy(left, top);
  put_char(0xC9); /* the corners and edges in code page 866 */
  for (x = left + 1; x < right; x++) put_char(0xCD);
  put_char(0xBB);
  for (y = top + 1; y < bottom; y++) {
    gotoxy(left, y);
    put_char(0xBA);
    gotoxy(right, y);
    put_char(0xBA);
  }
  gotoxy(left, bottom);
  put_char(0xC8);
  for (x = left + 1; x < right; x++) put_char(0xCD);
  put_char(0xBC);
  gotoxy(left + (MENU_WIDTH - 6) / 2, top);
  cprintf(" Menu ");
}

/* The items, in the window's coordinates, the one at `current` highlighted. */
static void draw_items(int current) {
  int i;
  for (i = 0; i < ITEM_COUNT; i++) {
    if (i == current)
      set_text_attribute(HIGHLIGHT_COLOURS);
    else
      set_text_attribute(SUBPROG_WHITE + (SUBPROG_BLUE << 4));
    gotoxy(2, FIRST_ITEM_ROW + i);
    cprintf(" %-*s", ITEM_WIDTH - 1, items[i]);
  }
}

static void show_picked(int current) {
  gotoxy(2, PICKED_ROW);
  set_text_attribute(SUBPROG_LIGHT_CYAN + (SUBPROG_BLUE << 4));
  clear_to_row_end();
  cprintf("Picked: %s", items[current]);
}

int main(void) {
  int columns = screen_columns();
  int rows = screen_rows();
  int left = (columns - MENU_WIDTH) / 2 + 1;
  int top = (rows - MENU_HEIGHT) / 2 + 1;
  int right = left + MENU_WIDTH - 1;
  int bottom = top + MENU_HEIGHT - 1;
  int start_x = wherex(); /* the window is the whole screen here */
  int start_y = wherey();
  int current = 0;
  int key;

  save_cells(left, top, right, bottom, under_menu);
  set_cursor_look(SUBPROG_CURSOR_HIDDEN);
  draw_frame(left, top, right, bottom);

  /* The inside of the frame, blue: clrscr fills the window alone. */
  set_window(left + 1, top + 1, right - 1, bottom - 1);
  textcolor(SUBPROG_WHITE);
  set_background(SUBPROG_BLUE);
  clrscr();

  for (;;) {
    draw_items(current);
    key = getch();
    if (key == 0) {
      key = getch();
      if (key == SCAN_UP) current = (current + ITEM_COUNT - 1) % ITEM_COUNT;
      if (key == SCAN_DOWN) current = (current + 1) % ITEM_COUNT;
    } else if (key == KEY_ENTER) {
      show_picked(current);
    } else if (key == KEY_ESC) {
      break;
    }
  }

  /* The screen as it was found. */
  set_window(1, 1, columns, rows);
  restore_cells(left, top, right, bottom, under_menu);
  set_text_attribute(SUBPROG_LIGHT_GREY);
  gotoxy(start_x, start_y);
  set_cursor_look(SUBPROG_CURSOR_LINE);
  return 0;
}
