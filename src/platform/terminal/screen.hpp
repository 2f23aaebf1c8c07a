// SPDX-License-Identifier: MIT
// The console's model of the screen the program draws: the code and
// attribute of every cell, the cursor, the current attribute and the text
// window, as a DOS program sees them. Operations change the model only;
// what reaches the terminal is worked out later, by comparing the model
// with what the terminal is known to show (render.hpp). Pure: no
// descriptors, no system calls.
//
// Two kinds of bytes are handed out at once, in `out`, rather than
// rendered: the bell, and in plain mode the text itself. Plain mode is for
// a terminal that cannot place its cursor, or one the program may not take
// over because it runs as a background job: the glyphs in the order they
// are written, a change of row as one line break, blanks up to the column a
// glyph lands in, no escape sequence at all.
//
// Coordinates: the cursor (x(), y(), gotoxy) counts from 1 at the window's
// top-left corner; cells (cell(), the rectangle routines) count from 1 at
// the screen's.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/code_pages.hpp"
#include "terminal/colours.hpp"

namespace subprog::platform {

struct screen_cell {
  std::uint8_t code = ' ';
  text_attr attr = kDefaultAttr;
  // Written by the program (a glyph, a blank of a clear or a scroll). A cell
  // the program never touched shows whatever the terminal had there, and is
  // never drawn; once rows moved across it that the terminal could not move
  // in step, it is drawn as a blank in the terminal's colours (render.hpp).
  bool drawn = false;

  friend bool operator==(const screen_cell&, const screen_cell&) = default;
};

// A rectangle of the screen, columns `left` to `right` and rows `top` to
// `bottom`, all counted from 1 and inclusive.
struct screen_rect {
  int left = 1;
  int top = 1;
  int right = 1;
  int bottom = 1;

  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  friend bool operator==(const screen_rect&, const screen_rect&) = default;
};

// The rows of a rectangle that moved as a block since the last render: up
// by `count` rows (or down, when negative), the rows brought in blank. For
// the whole screen moving up, `logged` of the rows that left its top (the
// last ones) are kept, in order, in the model's scrolled-off rows.
struct row_shift {
  screen_rect area;
  int count;
  int logged = 0;
};

// Moves the rows of `area` in `cells` (row after row of `cols` cells) up
// by `count` rows (down when negative), the rows brought in made `blank`,
// and tells `row_moved(y, from)` of each row of the area in turn: it holds
// row `from`'s cells now, or blanks when `from` is 0. For the model's cells
// and for what the terminal shows alike.
template <class Cell, class RowMoved>
void shift_area_rows(std::vector<Cell>& cells, int cols, const screen_rect& area, int count,
                     Cell blank, RowMoved row_moved) {
  const int height = area.height();
  const int n = std::min(count < 0 ? -count : count, height);
  if (n == 0) return;
  // Up: from the top row down, each row taking the one n below; down:
  // from the bottom row up, each taking the one n above.
  const int step = count > 0 ? 1 : -1;
  const int offset = count > 0 ? n : -n;
  const auto width = static_cast<std::ptrdiff_t>(area.width());
  Cell* const corner = cells.data() + (area.left - 1);  // column `left` of row 1
  auto row_start = [corner, cols](int y) {
    return corner + static_cast<std::ptrdiff_t>(y - 1) * cols;
  };
  int y = count > 0 ? area.top : area.bottom;
  for (int k = n; k < height; ++k, y += step) {
    std::copy_n(row_start(y + offset), width, row_start(y));
    row_moved(y, y + offset);
  }
  for (int k = 0; k < n; ++k, y += step) {
    std::fill_n(row_start(y), width, blank);
    row_moved(y, 0);
  }
}

class screen_model {
 public:
  static constexpr int kDefaultCols = 80;
  static constexpr int kDefaultRows = 25;
  // The largest screen kept: a terminal that reports more (65535 x 65535
  // can be set with TIOCSWINSZ) gets a screen of its top-left 1024 x 512
  // cells, 2 MiB of model, rather than gigabytes. Real terminals stay well
  // inside it.
  static constexpr int kMaxCols = 1024;
  static constexpr int kMaxRows = 512;
  // How many rows that scrolled off the top of the whole screen are kept at
  // least for the next render (at most twice as many), which passes them
  // through the terminal's top row so that they land in its scrollback in
  // order. Beyond it the oldest are let go (the screen is still right; the
  // scrollback lacks them).
  static constexpr std::size_t kMaxScrolledRows = 512;

  explicit screen_model(int cols = kDefaultCols, int rows = kDefaultRows,
                        encoding enc = encoding::utf8, code_page page = code_page::cp866);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // The terminal's encoding, and the code page whose glyphs the cells show.
  encoding text_encoding() const { return enc_; }
  code_page page() const { return page_; }
  // The cursor, in the window's coordinates.
  int x() const { return x_ - window_.left + 1; }
  int y() const { return y_ - window_.top + 1; }
  // The cursor, in the screen's coordinates.
  int screen_x() const { return x_; }
  int screen_y() const { return y_; }
  const screen_rect& window() const { return window_; }
  text_attr attr() const { return attr_; }
  // The cell at column `x`, row `y` of the screen (both from 1, inside it).
  const screen_cell& cell(int x, int y) const {
    assert(x >= 1 && x <= cols_ && y >= 1 && y <= rows_);
    return cells_[static_cast<std::size_t>(y - 1) * cols_ + (x - 1)];
  }

  // Plain text output instead of rendering (see above).
  void set_plain(bool plain);
  bool plain() const { return plain_; }

  // Takes the terminal's size (values below 1 mean unknown: 80x25; values
  // above the maximum are cut to it). Cells are kept where old and new
  // screens overlap, the others not drawn; the window becomes the whole
  // screen when it no longer fits, and the cursor is pulled inside it.
  void resize(int cols, int rows);
  // The terminal has more rows than the model keeps (see kMaxRows): its own
  // scroll on the model's bottom row is not the model's.
  bool rows_cut() const { return rows_cut_; }

  // Takes the cursor position the terminal reported, in the screen's
  // coordinates (pulled inside the window). Until the first clear of the
  // whole screen, the rows above it, and its own row when it stands past
  // column 1, count as in use: they hold what was on the terminal.
  void place_cursor(int x, int y);

  // textcolor: foreground and blink from `color` (a 16-bit int).
  void textcolor(int color);
  // The whole attribute at once.
  void set_attr(text_attr attr) { attr_ = attr; }
  // The background alone (0-7).
  void set_background(int colour);
  // The foreground's intensity bit (3) set or cleared, or the attribute
  // the screen had at the start (see intensity).
  enum class intensity { dim, normal, bright };
  void set_intensity(intensity level);

  // DOS colours from now on: every cell written or cleared carries a whole
  // PC attribute, the background black unless one was chosen, rather than
  // the terminal's own colours (a light terminal then shows the program as
  // DOS did). Taken at the program's first choice of a colour.
  void use_dos_colours();
  bool dos_colours() const { return dos_colours_; }

  // The cursor as the program wants it shown: the terminal's own until the
  // program chooses one.
  enum class cursor_look { terminal, hidden, line, block };
  void set_cursor_look(cursor_look look) { cursor_look_ = look; }
  cursor_look cursor() const { return cursor_look_; }

  // The bell, at once.
  static void beep(std::string& out) { out.push_back('\a'); }

  // gotoxy: moves when (x, y), taken as 16-bit ints, lies inside the
  // window; otherwise does nothing.
  void gotoxy(int x, int y);

  // A new text window, in the screen's coordinates: false (and nothing
  // changed) for a rectangle that is empty, reversed or not inside the
  // screen. The cursor goes to the window's 1,1.
  bool set_window(const screen_rect& area);

  // cprintf's output: glyphs in the current attribute; "\n" down keeping the
  // column, "\r" to the window's left edge, 8 left (not past the edge), 7
  // the bell. Text wraps at the window's right edge and scrolls the window
  // at its bottom.
  void write_console(std::string_view text, std::string& out);

  // The standard output stream's bytes, as a teletype shows them: CR, LF
  // and 8 as above, 7 the bell, TAB blanks up to the next multiple of 8;
  // every other byte a glyph in the attribute of the cell it lands on.
  void write_teletype(std::string_view text, std::string& out);

  // The same for decoded text (program_text_decoder): a unit below 0x100
  // is a byte as above, kGlyphUnit | code the glyph of `code` whatever it
  // is (a picture of codes 1-31 that UTF-8 text named, say).
  void write_console(std::span<const std::uint16_t> units, std::string& out);
  void write_teletype(std::span<const std::uint16_t> units, std::string& out);

  // clrscr: the window blank in the current attribute, cursor at 1,1. The
  // first clear of the whole screen keeps what the terminal showed before:
  // the rows in use (see place_cursor) scroll into the terminal's
  // scrollback first.
  void clrscr(std::string& out);

  // Blanks from the cursor to the window's right edge, in the current
  // attribute; the cursor stays.
  void clear_to_row_end();
  // A blank row in the current attribute at the cursor's row of the window,
  // the rows below moving down, the window's last row lost; and the
  // cursor's row deleted, the rows below moving up, a blank row coming in
  // at the window's bottom.
  void insert_row();
  void delete_row();

  // How many rows the window has scrolled up since the model was made: a
  // position taken earlier now stands that many rows higher.
  std::uint64_t scrolled() const { return scrolled_; }

  // Blanks `count` cells from column `x`, row `y` of the window on (each in
  // its own attribute, going on at the next row past the window's last
  // column, never past its end) and puts the cursor at (x, y): line input
  // erasing what it echoed.
  void blank_cells(int x, int y, int count, std::string& out);

  // The cells of `area` (screen coordinates), row by row, into `cells`
  // (area.width() x area.height() of them), and back from them. False,
  // nothing copied, for an area not inside the screen or a span of another
  // size.
  bool copy_cells(const screen_rect& area, std::span<screen_cell> cells) const;
  bool put_cells(const screen_rect& area, std::span<const screen_cell> cells);

  // Every cell the program never wrote becomes a blank of its own, in the
  // terminal's colours: for drawing the whole screen again over what others
  // wrote there (the shell, while the program was stopped).
  void take_whole_screen();

  // Whether what the terminal shows next would not start a line of its
  // own: the cursor stands past column 1 (in plain mode, the line printed
  // last has glyphs on it).
  bool mid_line() const { return plain_ ? !fresh_ && plain_col_ > 1 : x_ != 1; }

  // ---- For the renderer ---------------------------------------------------
  // What changed since the renderer last took it: the rows whose cells
  // changed (first and last column, 0 when none), and the blocks of rows
  // that moved, in order, with the rows that left the top of the whole
  // screen (row after row of cols() cells, oldest first; see row_shift).
  // The first clear's rows in use are a whole-screen shift with none
  // logged: the terminal's own rows go to its scrollback.
  struct row_change {
    int first = 0;
    int last = 0;
  };
  const std::vector<row_change>& changed_rows() const { return changed_; }
  const std::vector<row_shift>& shifts() const { return shifts_; }
  const std::vector<screen_cell>& scrolled_off() const { return scrolled_off_; }
  bool has_changes() const { return !shifts_.empty() || any_changed_ || resized_; }
  // The screen's size changed: what the terminal shows is unknown (a
  // terminal may move its cursor, cut or rewrap its rows on a resize).
  bool resized() const { return resized_; }
  // Everything above has been rendered.
  void take_changes();

 private:
  screen_cell& at(int x, int y) {
    assert(x >= 1 && x <= cols_ && y >= 1 && y <= rows_);
    return cells_[static_cast<std::size_t>(y - 1) * cols_ + (x - 1)];
  }
  screen_rect whole_screen() const { return {1, 1, cols_, rows_}; }
  // Whether `area` is a rectangle of the screen's, none of its sides
  // reversed.
  bool inside(const screen_rect& area) const;
  // `attr` as a cell gets it: with DOS colours, the terminal's own colours
  // become light grey on black.
  text_attr cell_attr(text_attr attr) const;
  template <class Units>
  void write(const Units& units, bool teletype, std::string& out);
  template <class It>
  It put_glyph_run(It it, It end);
  void put_glyph(std::uint8_t code, text_attr attr, std::string& out);
  void line_feed(text_attr blank);
  void shift_rows(const screen_rect& area, int count, text_attr blank);
  void note_shift(const screen_rect& area, int count, int logged);
  void fill(const screen_rect& area, screen_cell blank);
  void mark(int y, int first, int last);
  void mark_all();
  void plain_move(int x, int y, std::string& out);

  int cols_;
  int rows_;
  bool rows_cut_ = false;
  std::uint64_t scrolled_ = 0;
  encoding enc_;
  code_page page_;
  std::vector<screen_cell> cells_;
  screen_rect window_;
  // The cursor, in the screen's coordinates.
  int x_ = 1;
  int y_ = 1;
  text_attr attr_ = kDefaultAttr;
  bool dos_colours_ = false;
  cursor_look cursor_look_ = cursor_look::terminal;
  // Rows at the top that others wrote before the first clear of the whole
  // screen, and whether that clear has been made.
  int rows_in_use_ = 0;
  bool cleared_ = false;
  // Pending for the renderer.
  std::vector<row_change> changed_;
  bool any_changed_ = false;
  bool resized_ = false;
  std::vector<row_shift> shifts_;
  std::vector<screen_cell> scrolled_off_;
  // Plain mode: the screen row that the line being printed belongs to (0:
  // none known) and the column its next glyph takes; `fresh_` while
  // nothing was printed at all (the line is taken to be empty).
  bool plain_ = false;
  int plain_row_ = 0;
  int plain_col_ = 1;
  bool fresh_ = true;
};

}  // namespace subprog::platform
