// SPDX-License-Identifier: MIT
// Escape sequences this model emits (ECMA-48 / VT100 subset):
//   ESC [ row ; col H      CUP   cursor to an absolute position (from 1)
//   ESC [ 0 ; fg ; bg m    SGR   colours from a reset, ";5" for blink
//                                (see colours.hpp for the numbers)
//   LF on the bottom row         scroll the screen up one line
//   BEL                          the bell
// Everything else written is glyphs in the terminal's encoding. The cursor
// is always placed by CUP: a terminal's deferred wrap after the last column
// is never relied on. Blank rows are written as spaces in their attribute
// rather than erased (ED/EL), because terminals differ in the colours they
// give erased cells (with or without background colour erase), and some
// leave cells they never drew untouched.
#include "terminal/screen.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "numeric/int16.hpp"

namespace subprog::platform {

namespace {

// A size the terminal reports, as the window takes it.
int window_extent(int reported, int fallback, int most) {
  if (reported < 1) return fallback;
  return std::min(reported, most);
}

// gotoxy and textcolor take the original machine's 16-bit int, as every
// routine does: an argument counts modulo 2^16, in two's complement, so
// gotoxy(65546, 3) is gotoxy(10, 3).

}  // namespace

screen_model::screen_model(int cols, int rows, encoding enc)
    : cols_(window_extent(cols, kDefaultCols, kMaxCols)),
      rows_(window_extent(rows, kDefaultRows, kMaxRows)),
      rows_cut_(rows > kMaxRows),
      enc_(enc),
      cells_(static_cast<std::size_t>(cols_) * rows_) {}

const screen_cell& screen_model::cell(int x, int y) const {
  assert(x >= 1 && x <= cols_ && y >= 1 && y <= rows_);
  return cells_[static_cast<std::size_t>(y - 1) * cols_ + (x - 1)];
}

screen_cell& screen_model::at(int x, int y) {
  assert(x >= 1 && x <= cols_ && y >= 1 && y <= rows_);
  return cells_[static_cast<std::size_t>(y - 1) * cols_ + (x - 1)];
}

void screen_model::resize(int cols, int rows) {
  if (cols < 1 || rows < 1) {
    cols = kDefaultCols;
    rows = kDefaultRows;
  }
  rows_cut_ = rows > kMaxRows;
  cols = std::min(cols, kMaxCols);
  rows = std::min(rows, kMaxRows);
  if (cols != cols_ || rows != rows_) {
    std::vector<screen_cell> cells(static_cast<std::size_t>(cols) * rows);
    for (int y = 1; y <= std::min(rows, rows_); ++y) {
      for (int x = 1; x <= std::min(cols, cols_); ++x) {
        cells[static_cast<std::size_t>(y - 1) * cols + (x - 1)] = cell(x, y);
      }
    }
    cells_ = std::move(cells);
    cols_ = cols;
    rows_ = rows;
    x_ = std::min(x_, cols_);
    y_ = std::min(y_, rows_);
  }
  term_x_ = term_y_ = 0;
}

void screen_model::place_cursor(int x, int y) {
  x_ = std::clamp(x, 1, cols_);
  y_ = std::clamp(y, 1, rows_);
  term_x_ = x_;
  term_y_ = y_;
  // Until the first clear, the rows above the cursor (and its own, when
  // the cursor stands past its first column) hold what others wrote.
  if (!cleared_) rows_in_use_ = std::max(rows_in_use_, x_ == 1 ? y_ - 1 : y_);
}

void screen_model::forget_terminal() {
  term_x_ = term_y_ = 0;
  term_attr_known_ = false;
}

void screen_model::set_plain(bool plain) {
  if (plain == plain_) return;
  plain_ = plain;
  forget_terminal();
  // Whatever the terminal showed last, the next plain glyph starts a line.
  plain_row_ = 0;
  plain_col_ = 1;
}

void screen_model::textcolor(int color) { attr_ = with_textcolor(attr_, to_int16(color)); }

void screen_model::gotoxy(int x, int y, std::string& out) {
  const int col = to_int16(x);
  const int row = to_int16(y);
  if (col < 1 || row < 1 || col > cols_ || row > rows_) return;
  x_ = col;
  y_ = row;
  sync_cursor(out);
}

// ---- Writing -------------------------------------------------------------

void screen_model::write_console(std::string_view text, std::string& out) {
  write(text, false, out);
}

void screen_model::write_teletype(std::string_view text, std::string& out) {
  write(text, true, out);
}

// The two writers differ in two points only: whose attribute a glyph gets
// (the console's current one, or the teletype's "the cell's own"), and TAB,
// which the console shows as a glyph and the teletype expands.
void screen_model::write(std::string_view text, bool teletype, std::string& out) {
  for (const char ch : text) {
    const auto code = static_cast<std::uint8_t>(ch);
    const text_attr attr = teletype ? at(x_, y_).attr : attr_;
    switch (code) {
      case '\n':
        line_feed(attr, out);
        break;
      case '\r':
        x_ = 1;
        break;
      case 8:
        if (x_ > 1) --x_;
        break;
      case 7:
        out.push_back('\a');
        break;
      case '\t':
        if (!teletype) {
          put_glyph(code, attr, out);
          break;
        }
        do {
          put_glyph(' ', at(x_, y_).attr, out);
        } while ((x_ - 1) % 8 != 0);
        break;
      default:
        put_glyph(code, attr, out);
        break;
    }
  }
  sync_cursor(out);
}

void screen_model::clrscr(std::string& out) {
  if (!cleared_) {
    cleared_ = true;
    keep_rows_in_use(out);
  }
  std::fill(cells_.begin(), cells_.end(), screen_cell{' ', attr_});
  for (int y = 1; y <= rows_; ++y) blank_row(y, attr_, out);
  x_ = y_ = 1;
  // Plain: what was printed stays; the next glyph goes on a line of its own.
  plain_row_ = 0;
  sync_cursor(out);
}

void screen_model::blank_cells(int x, int y, int count, std::string& out) {
  if (x < 1 || y < 1 || x > cols_ || y > rows_) return;
  x_ = x;
  y_ = y;
  for (int k = 0; k < count; ++k) {
    const screen_cell& c = at(x_, y_);
    if (plain_) {
      at(x_, y_).code = ' ';
    } else {
      at(x_, y_) = screen_cell{' ', c.attr};
      move_terminal_cursor(x_, y_, out);
      use_attr(c.attr, out);
      out.push_back(' ');
      term_x_ = x_ < cols_ ? x_ + 1 : 0;
    }
    if (x_ < cols_) {
      ++x_;
    } else if (y_ < rows_) {
      x_ = 1;
      ++y_;
    } else {
      break;
    }
  }
  x_ = x;
  y_ = y;
  if (plain_) {
    // A terminal that cannot place its cursor: back over the blanks as a
    // teletype does, on the line the blanks went to.
    out.append(static_cast<std::size_t>(count), '\b');
    out.append(static_cast<std::size_t>(count), ' ');
    out.append(static_cast<std::size_t>(count), '\b');
    return;
  }
  sync_cursor(out);
}

void screen_model::repaint(std::string& out) {
  if (plain_) return;
  forget_terminal();
  for (int y = 1; y <= rows_; ++y) {
    move_terminal_cursor(1, y, out);
    for (int x = 1; x <= cols_; ++x) {
      const screen_cell& c = cell(x, y);
      use_attr(c.attr, out);
      append_glyph(c.code, enc_, out);
    }
    term_x_ = term_y_ = 0;  // after the last column: terminals differ
  }
  sync_cursor(out);
}

// The glyph goes into the cell under the cursor, and the cursor one column
// on, or to the left edge of the next row past the last column; past the
// bottom row the window scrolls up, the new row blank in `attr`.
void screen_model::put_glyph(std::uint8_t code, text_attr attr, std::string& out) {
  at(x_, y_) = screen_cell{code, attr};
  if (plain_) {
    plain_move(x_, y_, out);
    ++plain_col_;
  } else {
    move_terminal_cursor(x_, y_, out);
    use_attr(attr, out);
  }
  append_glyph(code, enc_, out);
  if (x_ < cols_) {
    ++x_;
    term_x_ = x_;
    return;
  }
  term_x_ = term_y_ = 0;
  x_ = 1;
  line_feed(attr, out);
}

void screen_model::line_feed(text_attr blank, std::string& out) {
  if (y_ < rows_) {
    ++y_;
  } else {
    scroll_up(blank, out);
  }
}

void screen_model::scroll_up(text_attr blank, std::string& out) {
  ++scrolled_;
  if (rows_in_use_ > 0) --rows_in_use_;  // its top row is in the scrollback now
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), screen_cell{' ', blank});
  if (plain_) {
    // The printed line moved up with the rest.
    if (plain_row_ > 0) --plain_row_;
    return;
  }
  if (rows_cut_) {
    // The terminal's bottom row lies below the window's: draw it all anew.
    repaint(out);
    return;
  }
  // LF from column 1 of the bottom row scrolls on every terminal and leaves
  // the cursor in column 1 whether or not the tty adds a CR to it.
  move_terminal_cursor(1, rows_, out);
  out.push_back('\n');
  term_x_ = 1;
  term_y_ = rows_;
  blank_row(rows_, blank, out);
}

// Line feeds on the bottom row scroll the rows in use off the top, where
// the terminal keeps them in its scrollback, before the clear draws over
// the screen. Not where the window has fewer rows than the terminal: an LF
// there would scroll rows the window does not hold.
void screen_model::keep_rows_in_use(std::string& out) {
  if (plain_ || rows_cut_ || rows_in_use_ == 0) return;
  move_terminal_cursor(1, rows_, out);
  out.append(static_cast<std::size_t>(std::min(rows_in_use_, rows_)), '\n');
  term_x_ = 1;
  term_y_ = rows_;
  rows_in_use_ = 0;
}

void screen_model::blank_row(int y, text_attr attr, std::string& out) {
  if (plain_) return;
  move_terminal_cursor(1, y, out);
  use_attr(attr, out);
  out.append(static_cast<std::size_t>(cols_), ' ');
  term_x_ = term_y_ = 0;  // after the last column: terminals differ
}

// ---- Terminal state ------------------------------------------------------

void screen_model::use_attr(text_attr attr, std::string& out) {
  if (plain_ || (term_attr_known_ && term_attr_ == attr)) return;
  append_sgr(attr, out);
  term_attr_ = attr;
  term_attr_known_ = true;
}

void screen_model::move_terminal_cursor(int x, int y, std::string& out) {
  if (plain_ || (term_x_ == x && term_y_ == y)) return;
  out += "\x1b[";
  out += std::to_string(y);
  out += ';';
  out += std::to_string(x);
  out += 'H';
  term_x_ = x;
  term_y_ = y;
}

void screen_model::sync_cursor(std::string& out) { move_terminal_cursor(x_, y_, out); }

// Plain mode, before a glyph at column x of row y: a line break when the
// glyph belongs to another row, or lies left of where the printed line has
// got to; then blanks up to its column.
void screen_model::plain_move(int x, int y, std::string& out) {
  const bool same_line = (fresh_ || plain_row_ == y) && x >= plain_col_;
  if (!same_line) {
    out += "\r\n";
    plain_col_ = 1;
  }
  fresh_ = false;
  plain_row_ = y;
  out.append(static_cast<std::size_t>(x - plain_col_), ' ');
  plain_col_ = x;
}

}  // namespace subprog::platform
