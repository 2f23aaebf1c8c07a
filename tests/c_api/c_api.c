/* SPDX-License-Identifier: MIT */
/* A C program of the library's C interface (<subprog/subprog.h>) that calls
   every one of its functions, in C90 so that it builds at gnu89 as at C99
   and C11 (tests/e2e/test_c_api.py builds it each way and checks what it
   reports and draws). Beside the header it includes the C library's and
   POSIX's own headers, whose names the C interface must leave alone.

     c_api numbers     the numeric routines, the generators, the number
                       text and the angles, one line each on stdout
     c_api files DIR   the text file handles and copy_text on files in DIR
     c_api commands    a command's own settings and its failure line
     c_api console     the console on a terminal, in phases that each end
                       at a key wait; what the routines return goes to
                       stderr, the prompt of pause_prompt to stdout, and
                       the keys come from the terminal, never from stdin,
                       which is read at the end */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <subprog/subprog.h>

/* ---- numbers ------------------------------------------------------------ */

static void number_line(const char* what, double value, size_t size) {
  char text[32];
  int length;
  length = number_text(value, size > 0 ? text : NULL, size);
  printf("number_text %s size %lu = \"%s\" %d\n", what, (unsigned long)size, size > 0 ? text : "",
         length);
}

static int numbers(void) {
  int x = 1;
  int y = 2;
  double u = 0.5;
  double v = 1.5;
  double value;

  printf("sign_int -7 = %d\n", sign_int(-7));
  printf("sign_int 65536 = %d\n", sign_int(65536));
  printf("sign_double -0.0 = %d\n", sign_double(-0.0));
  printf("sign_double 2.5 = %d\n", sign_double(2.5));
  printf("abs1_int -32768 = %d\n", abs1_int(-32768));
  printf("abs1_int -5 = %d\n", abs1_int(-5));
  printf("abs1_long -2147483648 = %ld\n", abs1_long(-2147483647L - 1));
  printf("abs1_long -9 = %ld\n", abs1_long(-9L));
  printf("abs1_double -2.5 = %.17g\n", abs1_double(-2.5));
  swap_int(&x, &y);
  printf("swap_int 1 2 = %d %d\n", x, y);
  swap_double(&u, &v);
  printf("swap_double 0.5 1.5 = %.17g %.17g\n", u, v);
  printf("fact 10 = %.17g\n", fact(10));
  printf("fact 170 = %.17g\n", fact(170));
  /* The message goes out through the C++ standard output stream, between
     the two halves of this line. */
  printf("fact -3 = ");
  value = fact(-3);
  printf(" %.17g\n", value);

  /* The basic sequence from program start: ch takes its first value, chr
     the next two; chr1's sequences are their own. The values are printed
     times 2^25 where they are k / 2^25 - 1. */
  printf("ch = %.17g\n", ch() * 33554432.0);
  printf("chr_int 10 1 = %d\n", chr_int(10, 1));
  printf("chr_double 10 0 = %.17g\n", chr_double(10.0, 0.0));
  printf("chr1_int 10 1 = %d\n", chr1_int(10, 1));
  printf("chr1_double 10 0 = %.17g\n", chr1_double(10.0, 0.0));
  printf("subprog_get_mn = %.17g\n", subprog_get_mn());
  subprog_set_mn(5.0);
  printf("chmn from 5 = %.17g\n", chmn() * 33554432.0);
  subprog_set_mn(7.0);
  printf("chmn after 7 = %.17g\n", chmn() * 33554432.0);
  printf("subprog_get_mn = %.17g\n", subprog_get_mn());

  number_line("1234567.891", 1234567.891, 32);
  number_line("16777216", 16777216.0, 5);
  number_line("0.000123456", 0.000123456, 0);
  number_line("-0.0", -0.0, 2);

  printf("grad 1 3 = ");
  grad(1.0, '3');
  printf("\ngrad 1 g = ");
  grad(1.0, 'g');
  printf("\ngrad -1 c = ");
  grad(-1.0, 'c');
  printf("\ngrad 1 x = ");
  grad(1.0, 'x');
  printf("\n");
  return 0;
}

/* ---- files ---------------------------------------------------------------- */

static const char* in_dir(const char* dir, const char* name) {
  static char path[4096];
  if (strlen(dir) + strlen(name) + 2 > sizeof path) exit(2);
  strcpy(path, dir);
  strcat(path, "/");
  strcat(path, name);
  return path;
}

static void result_line(const char* what, int result) {
  printf("%s = %d%s%s\n", what, result, result < 0 ? " " : "", result < 0 ? strerror(errno) : "");
}

static void open_fails(const char* what, const char* path, const char* mode) {
  subprog_text_file* file;
  errno = 0;
  file = text_fopen(path, mode);
  printf("text_fopen %s = %s %s\n", what, file == NULL ? "null" : "a handle", strerror(errno));
  if (file != NULL) (void)text_fclose(file);
}

static int files(const char* dir) {
  subprog_text_file* r;
  subprog_text_file* w;
  subprog_text_file* full;
  int c;
  static char big[70001];

  /* Written: each LF out as CR LF. */
  w = text_fopen(in_dir(dir, "written.txt"), "w");
  if (w == NULL) return 2;
  result_line("text_fputs", text_fputs("line one\n", w));
  result_line("text_fputc X", text_fputc('X', w));
  result_line("text_fputc 266", text_fputc(266, w));
  result_line("text_fclose written", text_fclose(w));

  /* Read: CR dropped, the text ends at the Ctrl-Z, and stays ended. */
  r = text_fopen(in_dir(dir, "source.txt"), "rt");
  if (r == NULL) return 2;
  printf("text_fgetc =");
  while ((c = text_fgetc(r)) != EOF) printf(" %d", c);
  printf(" EOF, again %d\n", text_fgetc(r));
  result_line("text_fclose read", text_fclose(r));

  /* copy_text: the text each handle holds, then the rest of the source. */
  r = text_fopen(in_dir(dir, "source.txt"), "r");
  w = text_fopen(in_dir(dir, "dest.txt"), "a");
  if (r == NULL || w == NULL) return 2;
  printf("text_fgetc first = %d\n", text_fgetc(r));
  result_line("text_fputs held", text_fputs("held\n", w));
  result_line("copy_text", copy_text(r, w));
  printf("text_fgetc after copy = %d\n", text_fgetc(r));
  errno = 0;
  result_line("copy_text the wrong way", copy_text(w, r));
  result_line("text_fclose source", text_fclose(r));
  result_line("text_fclose dest", text_fclose(w));

  /* Both ways: a write after reading goes where the reading stands. */
  r = text_fopen(in_dir(dir, "both.txt"), "r+");
  if (r == NULL) return 2;
  printf("text_fgetc both = %d\n", text_fgetc(r));
  result_line("text_fputc Z", text_fputc('Z', r));
  result_line("text_fclose both", text_fclose(r));
  w = text_fopen(in_dir(dir, "made.txt"), "a+");
  if (w == NULL) return 2;
  result_line("text_fputs made", text_fputs("made\n", w));
  result_line("text_fclose made", text_fclose(w));
  w = text_fopen(in_dir(dir, "emptied.txt"), "w+t");
  if (w == NULL) return 2;
  result_line("text_fclose emptied", text_fclose(w));

  /* Refused opens. */
  open_fails("missing", in_dir(dir, "missing/file.txt"), "r");
  open_fails("binary", in_dir(dir, "source.txt"), "rb");
  open_fails("no such mode", in_dir(dir, "source.txt"), "x");
  open_fails("two pluses", in_dir(dir, "source.txt"), "r++");

  /* A full device: a write past the buffer fails, and the failure stays
     with the handle: later writes, a copy and the close fail too, with the
     first failure's reason. */
  full = text_fopen("/dev/full", "w");
  r = text_fopen(in_dir(dir, "source.txt"), "r");
  if (full == NULL || r == NULL) return 2;
  memset(big, 'y', sizeof big - 1);
  result_line("text_fputs full", text_fputs(big, full));
  errno = 0;
  result_line("text_fputc after", text_fputc('z', full));
  errno = 0;
  result_line("copy_text onto it", copy_text(r, full));
  errno = 0;
  result_line("text_fclose full", text_fclose(full));
  result_line("text_fclose its source", text_fclose(r));
  full = text_fopen("/dev/full", "a");
  if (full == NULL) return 2;
  result_line("text_fputs held for full", text_fputs("short\n", full));
  errno = 0;
  result_line("text_fclose full at the close", text_fclose(full));
  return 0;
}

/* ---- commands ------------------------------------------------------------- */

static int commands(void) {
  struct stat null_device;
  struct stat zero;
  int pipe_ends[2];
  long written;

  /* Descriptor 0 closed, then /dev/null on it. */
  close(0);
  open_closed_standard_descriptors();
  if (stat("/dev/null", &null_device) != 0 || fstat(0, &zero) != 0) return 2;
  printf("open_closed_standard_descriptors: 0 is /dev/null = %d\n",
         zero.st_rdev == null_device.st_rdev && S_ISCHR(zero.st_mode));

  /* A write to a pipe with no reader fails instead of ending the program. */
  pass_own_write_signals();
  if (pipe(pipe_ends) != 0) return 2;
  close(pipe_ends[0]);
  written = (long)write(pipe_ends[1], "x", 1);
  printf("pass_own_write_signals: write = %ld %s\n", written, strerror(errno));
  close(pipe_ends[1]);
  fflush(stdout);

  report_failure("bad\tname\n", "it failed");
  report_failure(NULL, NULL);
  return 0;
}

/* ---- console -------------------------------------------------------------- */

static double monotonic_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

/* The end of a phase: what it reported is out, then a key wait. */
static void key_wait(const char* phase) { fprintf(stderr, "%s: getch = %d\n", phase, getch()); }

static int console(void) {
  unsigned char cells[6];
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int length;
  double start;
  char rest[64];
  size_t got;

  keys_from_terminal_only();
  fprintf(stderr, "choose_code_page 437 = %d\n", choose_code_page(437, SUBPROG_TEXT_CODE_PAGE));
  fprintf(stderr, "choose_code_page 850 = %d\n", choose_code_page(850, SUBPROG_TEXT_CODE_PAGE));
  fprintf(stderr, "choose_screen_size 80 30 = %d\n", choose_screen_size(80, 30));
  fprintf(stderr, "choose_screen_size 0 0 = %d\n", choose_screen_size(0, 0));
  fprintf(stderr, "screen = %d %d\n", screen_columns(), screen_rows());

  /* Phase 1: text, colours, rows and cells, a window. */
  clrscr();
  textcolor(SUBPROG_YELLOW);
  gotoxy(3, 2);
  length = cprintf("%s=%d", "n", 42);
  fprintf(stderr, "cprintf = %d, at %d %d\n", length, wherex(), wherey());
  set_text_attribute(SUBPROG_WHITE + (SUBPROG_BLUE << 4));
  fprintf(stderr, "text_attribute = %d\n", text_attribute());
  gotoxy(1, 3);
  fprintf(stderr, "put_text = %d\n", put_text("white on blue"));
  set_background(SUBPROG_RED);
  fprintf(stderr, "set_background: text_attribute = %d\n", text_attribute());
  fprintf(stderr, "put_char = %d\n", put_char('!'));
  set_intensity(SUBPROG_DIM);
  fprintf(stderr, "dim = %d\n", text_attribute());
  set_intensity(SUBPROG_BRIGHT);
  fprintf(stderr, "bright = %d\n", text_attribute());
  set_intensity(SUBPROG_NORMAL);
  fprintf(stderr, "normal = %d\n", text_attribute());
  gotoxy(1, 4);
  fprintf(stderr, "put_char 0x9B = %d\n", put_char(0x9B));
  txt("centred", SUBPROG_LIGHT_GREEN);
  txt_n("a\0b", 3, SUBPROG_LIGHT_RED);
  fprintf(stderr, "after txt: text_attribute = %d\n", text_attribute());
  set_intensity(SUBPROG_NORMAL);

  gotoxy(1, 8);
  put_text("row eight");
  gotoxy(1, 9);
  put_text("row nine");
  gotoxy(1, 10);
  put_text("row ten");
  gotoxy(1, 8);
  insert_row();
  gotoxy(1, 10);
  delete_row();
  gotoxy(1, 12);
  put_text("keep|drop");
  gotoxy(5, 12);
  clear_to_row_end();
  fprintf(stderr, "save_cells = %d:", save_cells(1, 9, 3, 9, cells));
  fprintf(stderr, " %d %d %d %d %d %d\n", cells[0], cells[1], cells[2], cells[3], cells[4],
          cells[5]);
  fprintf(stderr, "restore_cells = %d\n", restore_cells(10, 13, 12, 13, cells));
  fprintf(stderr, "save_cells reversed = %d\n", save_cells(3, 1, 1, 1, cells));
  fprintf(stderr, "restore_cells outside = %d\n", restore_cells(79, 1, 81, 1, cells));

  set_window(20, 15, 40, 17);
  fprintf(stderr, "set_window: at %d %d\n", wherex(), wherey());
  window_rect(&left, &top, &right, &bottom);
  fprintf(stderr, "window_rect = %d %d %d %d\n", left, top, right, bottom);
  cprintf("%s", "0123456789012345678901234");
  window_rect(NULL, NULL, &right, NULL);
  fprintf(stderr, "window_rect right only = %d\n", right);
  set_window(1, 1, screen_columns(), screen_rows());
  window_rect(&left, &top, &right, &bottom);
  fprintf(stderr, "window_rect whole = %d %d %d %d\n", left, top, right, bottom);
  set_cursor_look(SUBPROG_CURSOR_HIDDEN);
  beep();
  screen_was_changed();
  gotoxy(1, 20);
  key_wait("phase 1");

  /* Phase 2: an extended key, its scan code owed. */
  fprintf(stderr, "key_waiting before = %d\n", key_waiting());
  fprintf(stderr, "getch = %d\n", getch());
  fprintf(stderr, "key_waiting owed = %d\n", key_waiting());
  fprintf(stderr, "getch = %d\n", getch());

  /* Phase 3: the prompt on the console, then the window cleared. */
  gotoxy(1, 18);
  pausec(0);
  fprintf(stderr, "pausec 0: at %d %d\n", wherex(), wherey());

  /* Phase 4: the prompt through the standard output stream; then waits
     that clear nothing. */
  pause_prompt(0);
  fprintf(stderr, "pause_prompt 0: at %d %d\n", wherex(), wherey());
  gotoxy(5, 5);
  put_text("stays");
  pausec(2);
  fprintf(stderr, "pausec 2: at %d %d\n", wherex(), wherey());
  pause_prompt(2);
  fprintf(stderr, "pause_prompt 2: at %d %d\n", wherex(), wherey());

  /* The library counts whole milliseconds of the same clock, so that the
     wait may come out up to one millisecond short of 50. */
  start = monotonic_ms();
  wait_ms(50);
  fprintf(stderr, "wait_ms 50: waited = %d\n", monotonic_ms() - start > 49.0);

  /* Standard input as it was given: no key was taken from it. */
  got = fread(rest, 1, sizeof rest - 1, stdin);
  rest[got] = '\0';
  fprintf(stderr, "stdin = %s\n", rest);
  return 0;
}

int main(int argc, char* argv[]) {
  if (argc == 2 && strcmp(argv[1], "numbers") == 0) return numbers();
  if (argc == 3 && strcmp(argv[1], "files") == 0) return files(argv[2]);
  if (argc == 2 && strcmp(argv[1], "commands") == 0) return commands();
  if (argc == 2 && strcmp(argv[1], "console") == 0) return console();
  fprintf(stderr, "c_api: unknown mode\n");
  return 64;
}
