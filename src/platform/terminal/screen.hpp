// SPDX-License-Identifier: MIT
// The console's model of the text window: cursor, current attribute and the
// code and attribute of every cell. Each operation updates the model and
// appends to `out` the bytes that make an ECMA-48 terminal show the same;
// the model, never the terminal's own wrap or scroll rules, decides where
// things go. Pure: no descriptors, no system calls.
//
// In plain mode (a terminal that cannot place its cursor, or one the
// program may not take over because it runs as a background job) the same
// operations append plain text instead: the glyphs in the order they are
// written, a change of row as one line break, blanks up to the column a
// glyph lands in. No escape sequence at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/colours.hpp"
#include "terminal/cp866.hpp"

namespace subprog::platform {

struct screen_cell {
  std::uint8_t code = ' ';
  text_attr attr = kDefaultAttr;

  friend bool operator==(const screen_cell&, const screen_cell&) = default;
};

class screen_model {
 public:
  static constexpr int kDefaultCols = 80;
  static constexpr int kDefaultRows = 25;
  // The largest window kept: a terminal that reports more (65535 x 65535
  // can be set with TIOCSWINSZ) gets a window of its top-left 1024 x 512
  // cells, 2 MiB of model, rather than gigabytes. Real terminals stay well
  // inside it.
  static constexpr int kMaxCols = 1024;
  static constexpr int kMaxRows = 512;

  explicit screen_model(int cols = kDefaultCols, int rows = kDefaultRows,
                        encoding enc = encoding::utf8);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int x() const { return x_; }
  int y() const { return y_; }
  text_attr attr() const { return attr_; }
  encoding text_encoding() const { return enc_; }
  // The cell at column `x`, row `y` (both from 1, inside the window).
  const screen_cell& cell(int x, int y) const;

  // Plain text output instead of escape sequences (see above).
  void set_plain(bool plain);
  bool plain() const { return plain_; }

  // Takes the terminal's size (values below 1 mean unknown: 80x25; values
  // above the maximum are cut to it). Cells are kept where old and new
  // windows overlap; the cursor is pulled inside. The terminal's cursor is
  // taken as unknown afterwards.
  void resize(int cols, int rows);

  // Takes the cursor position the terminal reported (pulled inside). Until
  // the first clear, the rows above it, and its own row when it stands past
  // column 1, count as in use: they hold what was on the terminal.
  void place_cursor(int x, int y);

  // Forgets what the terminal's cursor and colours are, so that the next
  // output positions and colours explicitly.
  void forget_terminal();

  // textcolor: foreground and blink from `color` (a 16-bit int); nothing is
  // emitted until something is written.
  void textcolor(int color);

  // gotoxy: moves when (x, y), taken as 16-bit ints, lies inside the window;
  // otherwise does nothing.
  void gotoxy(int x, int y, std::string& out);

  // cprintf's output: glyphs in the current attribute; "\n" down keeping the
  // column, "\r" to the left edge, 8 left (not past the edge), 7 the bell.
  void write_console(std::string_view text, std::string& out);

  // The standard output stream's bytes, as a teletype shows them: CR, LF
  // and 8 as above, 7 the bell, TAB blanks up to the next multiple of 8;
  // every other byte a glyph in the attribute of the cell it lands on.
  void write_teletype(std::string_view text, std::string& out);

  // clrscr: the window blank in the current attribute, cursor at 1,1. The
  // first clear keeps what the terminal showed before: the rows in use (see
  // place_cursor) are first scrolled into the terminal's scrollback by line
  // feeds on its bottom row.
  void clrscr(std::string& out);

  // How many rows the window has scrolled up since the model was made: a
  // position taken earlier now stands that many rows higher.
  std::uint64_t scrolled() const { return scrolled_; }

  // Blanks `count` cells from column `x`, row `y` on (each in its own
  // attribute, going on at the next row past the last column, never past
  // the window's end) and puts the cursor at (x, y): line input erasing
  // what it echoed.
  void blank_cells(int x, int y, int count, std::string& out);

  // Whether what the terminal shows next would not start a line of its
  // own: the cursor stands past column 1 (in plain mode, the line printed
  // last has glyphs on it).
  bool mid_line() const { return plain_ ? !fresh_ && plain_col_ > 1 : x_ != 1; }

  // Draws every cell of the window again and puts the cursor back: for a
  // screen that others wrote over (the shell, while the program was
  // stopped). Nothing in plain mode.
  void repaint(std::string& out);

 private:
  screen_cell& at(int x, int y);
  void write(std::string_view text, bool teletype, std::string& out);
  void put_glyph(std::uint8_t code, text_attr attr, std::string& out);
  void line_feed(text_attr blank, std::string& out);
  void scroll_up(text_attr blank, std::string& out);
  void blank_row(int y, text_attr attr, std::string& out);
  void keep_rows_in_use(std::string& out);
  void use_attr(text_attr attr, std::string& out);
  void move_terminal_cursor(int x, int y, std::string& out);
  void sync_cursor(std::string& out);
  void plain_move(int x, int y, std::string& out);

  int cols_;
  int rows_;
  // The terminal has more rows than the window keeps: its own scroll (LF on
  // its bottom row) is not the window's, so the window scrolls by redrawing.
  bool rows_cut_ = false;
  std::uint64_t scrolled_ = 0;
  // Rows at the top that others wrote before the first clear, and whether
  // that clear has been made.
  int rows_in_use_ = 0;
  bool cleared_ = false;
  encoding enc_;
  std::vector<screen_cell> cells_;
  int x_ = 1;
  int y_ = 1;
  text_attr attr_ = kDefaultAttr;
  // What the terminal is known to show: its cursor (0 when unknown, e.g.
  // after a glyph in the last column, where terminals differ) and colours.
  int term_x_ = 0;
  int term_y_ = 0;
  text_attr term_attr_ = kDefaultAttr;
  bool term_attr_known_ = false;
  // Plain mode: the window row that the line being printed belongs to (0:
  // none known) and the column its next glyph takes; `fresh_` while
  // nothing was printed at all (the line is taken to be empty).
  bool plain_ = false;
  int plain_row_ = 0;
  int plain_col_ = 1;
  bool fresh_ = true;
};

}  // namespace subprog::platform
