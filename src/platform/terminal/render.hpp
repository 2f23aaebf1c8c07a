// SPDX-License-Identifier: MIT
// What the terminal is known to show, and the bytes that bring it to what
// the program's screen model holds: only the cells that differ, with short
// cursor moves and colour changes, the terminal's own scroll for rows that
// moved as a block. Pure: no descriptors, no system calls; the console
// writes the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/screen.hpp"

namespace subprog::platform {

// One cell as the terminal shows it, when known.
struct shown_cell {
  std::uint8_t code = ' ';
  text_attr attr = kDefaultAttr;
  bool known = false;
  // The model's rows moved across this cell and the terminal's did not
  // follow (the rows were drawn anew): a cell the program never wrote no
  // longer shows there what it stands for, and is drawn as a blank in the
  // terminal's colours.
  bool lost = false;
};

class terminal_view {
 public:
  terminal_view() = default;

  int cols() const { return cols_; }
  int rows() const { return rows_; }

  // Nothing known of a terminal of this size: every cell, the cursor and
  // the colours. For a new screen, a screen others wrote over, a resize.
  void reset(int cols, int rows);
  // The terminal's size, when the console knows it: the model's screen is
  // drawn at its top left, what falls outside it left out. Without it the
  // terminal is taken to be the model's size. A change forgets everything.
  void set_terminal_size(int cols, int rows);
  // The same, keeping the size.
  void forget();
  // The cursor and colours unknown, the cells kept: someone else wrote to
  // the terminal where it is known not to change cells (a line break after
  // the program's end, a cursor report).
  void forget_cursor_and_colours();

  const shown_cell& cell(int x, int y) const {
    return cells_[static_cast<std::size_t>(y - 1) * cols_ + (x - 1)];
  }
  // The cursor is at (x, y): the terminal said so.
  void set_cursor(int x, int y) {
    cursor_x_ = x;
    cursor_y_ = y;
  }
  bool cursor_known() const { return cursor_x_ > 0; }
  int cursor_x() const { return cursor_x_; }
  int cursor_y() const { return cursor_y_; }

 private:
  friend class renderer;
  shown_cell& at(int x, int y) { return cells_[static_cast<std::size_t>(y - 1) * cols_ + (x - 1)]; }
  // The rows of `area` moved up by `count` (down when negative), the rows
  // brought in blank in the terminal's default colours.
  void shift(const screen_rect& area, int count);

  int cols_ = 0;
  int rows_ = 0;
  std::vector<shown_cell> cells_;
  // Rows that must be compared cell by cell at the next render, whatever
  // the model says changed: their cells were forgotten.
  std::vector<std::uint8_t> stale_rows_;
  bool sized_by_terminal_ = false;
  int cursor_x_ = 0;  // 0: unknown (after the last column terminals differ)
  int cursor_y_ = 0;
  text_attr attr_ = kDefaultAttr;
  bool attr_known_ = false;
  // The cursor's look the renderer last set (the terminal's own: never set).
  screen_model::cursor_look look_ = screen_model::cursor_look::terminal;
};

// Appends to `out` the bytes that make the terminal show `model`, and
// notes in `view` what the terminal shows then; the model's changes are
// taken. Nothing in plain mode. With `place_cursor` false the cursor is
// left where the last cell drawn put it (and its look as it was): for
// bytes that more will follow before they are written.
void render(screen_model& model, terminal_view& view, std::string& out, bool place_cursor = true);

}  // namespace subprog::platform
