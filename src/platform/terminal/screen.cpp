// SPDX-License-Identifier: MIT
#include "terminal/screen.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <type_traits>

#include "numeric/int16.hpp"

namespace subprog::platform {

namespace {

// A size the terminal reports, as the model takes it.
int screen_extent(int reported, int fallback, int most) {
  if (reported < 1) return fallback;
  return std::min(reported, most);
}

// gotoxy and textcolor take the original machine's 16-bit int, as every
// routine does: an argument counts modulo 2^16, in two's complement, so
// gotoxy(65546, 3) is gotoxy(10, 3).

// Whether a unit of text names a glyph by its code (kGlyphUnit | code); a
// byte of a string never does.
template <class Unit>
bool names_glyph(Unit unit) {
  return static_cast<std::uint16_t>(static_cast<std::make_unsigned_t<Unit>>(unit)) >= kGlyphUnit;
}

}  // namespace

screen_model::screen_model(int cols, int rows, encoding enc, code_page page)
    : cols_(screen_extent(cols, kDefaultCols, kMaxCols)),
      rows_(screen_extent(rows, kDefaultRows, kMaxRows)),
      rows_cut_(rows > kMaxRows),
      enc_(enc),
      page_(page),
      cells_(static_cast<std::size_t>(cols_) * rows_),
      window_{1, 1, cols_, rows_},
      changed_(static_cast<std::size_t>(rows_)) {}

void screen_model::resize(int cols, int rows) {
  if (cols < 1 || rows < 1) {
    cols = kDefaultCols;
    rows = kDefaultRows;
  }
  rows_cut_ = rows > kMaxRows;
  cols = std::min(cols, kMaxCols);
  rows = std::min(rows, kMaxRows);
  if (cols == cols_ && rows == rows_) return;
  std::vector<screen_cell> cells(static_cast<std::size_t>(cols) * rows);
  for (int y = 1; y <= std::min(rows, rows_); ++y) {
    for (int x = 1; x <= std::min(cols, cols_); ++x) {
      cells[static_cast<std::size_t>(y - 1) * cols + (x - 1)] = cell(x, y);
    }
  }
  const bool whole = window_ == whole_screen();
  cells_ = std::move(cells);
  cols_ = cols;
  rows_ = rows;
  // A window that was the whole screen stays the whole screen.
  if (whole || window_.right > cols_ || window_.bottom > rows_) window_ = whole_screen();
  x_ = std::clamp(x_, window_.left, window_.right);
  y_ = std::clamp(y_, window_.top, window_.bottom);
  // The renderer starts afresh on a screen of another size.
  resized_ = true;
  changed_.assign(static_cast<std::size_t>(rows_), row_change{});
  shifts_.clear();
  scrolled_off_.clear();
  mark_all();
}

void screen_model::place_cursor(int x, int y) {
  x_ = std::clamp(x, window_.left, window_.right);
  y_ = std::clamp(y, window_.top, window_.bottom);
  // Until the first clear, the rows above the cursor (and its own, when
  // the cursor stands past its first column) hold what others wrote.
  if (!cleared_) rows_in_use_ = std::max(rows_in_use_, x_ == 1 ? y_ - 1 : y_);
}

void screen_model::set_plain(bool plain) {
  if (plain == plain_) return;
  plain_ = plain;
  // Whatever the terminal showed last, the next plain glyph starts a line.
  plain_row_ = 0;
  plain_col_ = 1;
}

void screen_model::textcolor(int color) {
  attr_ = cell_attr(with_textcolor(attr_, to_int16(color)));
}

void screen_model::set_background(int colour) {
  attr_.byte = static_cast<std::uint8_t>((attr_.byte & 0x8F) | ((colour & 7) << 4));
  attr_.default_bg = false;
  attr_ = cell_attr(attr_);
}

void screen_model::set_intensity(intensity level) {
  switch (level) {
    case intensity::bright:
      attr_.byte = static_cast<std::uint8_t>(attr_.byte | 0x08);
      attr_.default_fg = false;
      break;
    case intensity::dim:
      attr_.byte = static_cast<std::uint8_t>(attr_.byte & ~0x08);
      attr_.default_fg = false;
      break;
    case intensity::normal:
      attr_ = kDefaultAttr;
      break;
  }
  attr_ = cell_attr(attr_);
}

void screen_model::use_dos_colours() {
  dos_colours_ = true;
  attr_ = cell_attr(attr_);
}

text_attr screen_model::cell_attr(text_attr attr) const {
  if (!dos_colours_) return attr;
  // The bits a default colour stood for are the PC's start-up light grey
  // (foreground 7) and black (background 0).
  if (attr.default_fg) attr.byte = static_cast<std::uint8_t>((attr.byte & 0xF0) | 0x07);
  if (attr.default_bg) attr.byte = static_cast<std::uint8_t>(attr.byte & 0x8F);
  attr.default_fg = attr.default_bg = false;
  return attr;
}

bool screen_model::inside(const screen_rect& area) const {
  return area.left >= 1 && area.top >= 1 && area.right <= cols_ && area.bottom <= rows_ &&
         area.left <= area.right && area.top <= area.bottom;
}

void screen_model::gotoxy(int x, int y) {
  const int col = to_int16(x);
  const int row = to_int16(y);
  if (col < 1 || row < 1 || col > window_.width() || row > window_.height()) return;
  x_ = window_.left + col - 1;
  y_ = window_.top + row - 1;
}

bool screen_model::set_window(const screen_rect& area) {
  if (!inside(area)) return false;
  window_ = area;
  x_ = area.left;
  y_ = area.top;
  return true;
}

// ---- Writing -------------------------------------------------------------

void screen_model::write_console(std::string_view text, std::string& out) {
  write(text, false, out);
}

void screen_model::write_teletype(std::string_view text, std::string& out) {
  write(text, true, out);
}

void screen_model::write_console(std::span<const std::uint16_t> units, std::string& out) {
  write(units, false, out);
}

void screen_model::write_teletype(std::span<const std::uint16_t> units, std::string& out) {
  write(units, true, out);
}

// The two writers differ in two points only: whose attribute a glyph gets
// (the console's current one, or the teletype's "the cell's own"), and TAB,
// which the console shows as a glyph and the teletype expands.
template <class Units>
void screen_model::write(const Units& units, bool teletype, std::string& out) {
  const auto end = units.end();
  for (auto it = units.begin(); it != end; ++it) {
    if (!teletype && !plain_) {
      it = put_glyph_run(it, end);
      if (it == end) break;
    }
    const auto unit = *it;
    const auto code = static_cast<std::uint8_t>(unit);
    const text_attr attr = teletype ? cell_attr(at(x_, y_).attr) : attr_;
    if (names_glyph(unit)) {
      put_glyph(code, attr, out);
      continue;
    }
    switch (code) {
      case '\n':
        line_feed(attr);
        break;
      case '\r':
        x_ = window_.left;
        break;
      case 8:
        if (x_ > window_.left) --x_;
        break;
      case 7:
        beep(out);
        break;
      case '\t':
        if (!teletype) {
          put_glyph(code, attr, out);
          break;
        }
        do {
          put_glyph(' ', cell_attr(at(x_, y_).attr), out);
        } while ((x_ - window_.left) % 8 != 0);
        break;
      default:
        put_glyph(code, attr, out);
        break;
    }
  }
}

// The console's glyphs from `it` on, each into the cell under the cursor in
// the current attribute, while the cursor stays left of the window's right
// edge (the glyph there wraps, which put_glyph does): the cells that change
// marked once for the run. Returns where the run stopped: a control code,
// the right edge or the end.
template <class It>
It screen_model::put_glyph_run(It it, It end) {
  screen_cell* const row = &at(1, y_);  // row[x - 1] is column x
  int first = 0;
  int last = 0;
  for (; it != end && x_ < window_.right; ++it) {
    const auto unit = *it;
    const auto code = static_cast<std::uint8_t>(unit);
    const bool glyph =
        names_glyph(unit) || (code != '\n' && code != '\r' && code != 8 && code != 7);
    if (!glyph) break;
    const screen_cell now{code, attr_, true};
    screen_cell& cell = row[x_ - 1];
    if (cell != now) {
      cell = now;
      if (first == 0) first = x_;
      last = x_;
    }
    ++x_;
  }
  if (first != 0) mark(y_, first, last);
  return it;
}

// The glyph goes into the cell under the cursor, and the cursor one column
// on, or to the left edge of the next row past the window's last column;
// past the bottom row the window scrolls up, the new row blank in `attr`.
void screen_model::put_glyph(std::uint8_t code, text_attr attr, std::string& out) {
  screen_cell& cell = at(x_, y_);
  const screen_cell now{code, attr, true};
  // A cell that already holds the glyph is not marked: a frame drawn again
  // as it was leaves the renderer nothing to compare.
  const bool changed = cell != now;
  cell = now;
  if (plain_) {
    plain_move(x_, y_, out);
    append_glyph(code, page_, enc_, out);
    ++plain_col_;
  } else if (changed) {
    mark(y_, x_, x_);
  }
  if (x_ < window_.right) {
    ++x_;
    return;
  }
  x_ = window_.left;
  line_feed(attr);
}

void screen_model::line_feed(text_attr blank) {
  if (y_ < window_.bottom) {
    ++y_;
    return;
  }
  ++scrolled_;
  if (rows_in_use_ > 0) --rows_in_use_;  // its top row is in the scrollback now
  if (plain_) {
    // The printed line moved up with the rest.
    if (plain_row_ > 0) --plain_row_;
  }
  shift_rows(window_, 1, blank);
}

void screen_model::clrscr(std::string& /*out*/) {
  const bool whole = window_ == whole_screen();
  if (whole && !cleared_) {
    cleared_ = true;
    // The rows in use go to the terminal's scrollback as the whole screen
    // scrolls up; the model's own rows are blanked below in any case.
    if (rows_in_use_ > 0 && !plain_) note_shift(window_, std::min(rows_in_use_, rows_), 0);
    rows_in_use_ = 0;
  }
  fill(window_, screen_cell{' ', attr_, true});
  x_ = window_.left;
  y_ = window_.top;
  // Plain: what was printed stays; the next glyph goes on a line of its own.
  plain_row_ = 0;
}

void screen_model::clear_to_row_end() {
  fill(screen_rect{x_, y_, window_.right, y_}, screen_cell{' ', attr_, true});
}

void screen_model::insert_row() {
  shift_rows(screen_rect{window_.left, y_, window_.right, window_.bottom}, -1, attr_);
}

void screen_model::delete_row() {
  shift_rows(screen_rect{window_.left, y_, window_.right, window_.bottom}, 1, attr_);
}

void screen_model::blank_cells(int x, int y, int count, std::string& out) {
  if (x < 1 || y < 1 || x > window_.width() || y > window_.height()) return;
  const int left = window_.left + x - 1;
  const int top = window_.top + y - 1;
  int cx = left;
  int cy = top;
  for (int k = 0; k < count; ++k) {
    screen_cell& c = at(cx, cy);
    c = screen_cell{' ', cell_attr(c.attr), true};
    if (!plain_) mark(cy, cx, cx);
    if (cx < window_.right) {
      ++cx;
    } else if (cy < window_.bottom) {
      cx = window_.left;
      ++cy;
    } else {
      break;
    }
  }
  x_ = left;
  y_ = top;
  if (plain_) {
    // A terminal that cannot place its cursor: back over the blanks as a
    // teletype does, on the line the blanks went to.
    out.append(static_cast<std::size_t>(count), '\b');
    out.append(static_cast<std::size_t>(count), ' ');
    out.append(static_cast<std::size_t>(count), '\b');
  }
}

void screen_model::take_whole_screen() {
  for (screen_cell& c : cells_) {
    if (!c.drawn) c = screen_cell{' ', cell_attr(kDefaultAttr), true};
  }
  if (!plain_) mark_all();
}

// ---- Rectangles ----------------------------------------------------------

bool screen_model::copy_cells(const screen_rect& area, std::span<screen_cell> cells) const {
  if (!inside(area) || cells.size() != static_cast<std::size_t>(area.width()) * area.height()) {
    return false;
  }
  std::size_t k = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) cells[k++] = cell(x, y);
  }
  return true;
}

bool screen_model::put_cells(const screen_rect& area, std::span<const screen_cell> cells) {
  if (!inside(area) || cells.size() != static_cast<std::size_t>(area.width()) * area.height()) {
    return false;
  }
  std::size_t k = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) at(x, y) = cells[k++];
    if (!plain_) mark(y, area.left, area.right);
  }
  return true;
}

// ---- Moving rows ---------------------------------------------------------

// Moves the rows of `area` up by `count` (down when negative), the rows
// brought in blank in `blank`. A whole-screen scroll up keeps the row that
// leaves the top for the renderer (see scrolled_off). The marks of changed
// cells move with their rows, so that they stay true once the renderer has
// moved the terminal's rows the same way.
void screen_model::shift_rows(const screen_rect& area, int count, text_attr blank) {
  const int n = std::min(count < 0 ? -count : count, area.height());
  if (n == 0) return;
  const screen_cell blank_cell{' ', cell_attr(blank), true};
  const bool whole = area == whole_screen();
  int logged = 0;
  if (whole && count > 0 && !plain_) {
    const auto row_cells = static_cast<std::ptrdiff_t>(cols_);
    scrolled_off_.insert(scrolled_off_.end(), cells_.begin(), cells_.begin() + n * row_cells);
    logged = n;
  }
  shift_area_rows(cells_, cols_, area, count, blank_cell, [&](int y, int from) {
    if (whole) changed_[y - 1] = from != 0 ? changed_[from - 1] : row_change{};
  });
  if (plain_) return;
  note_shift(area, count > 0 ? n : -n, logged);
  if (!whole) {
    // The renderer may have to draw the area anew: every row of it counts
    // as changed across the area's columns.
    for (int y = area.top; y <= area.bottom; ++y) mark(y, area.left, area.right);
  } else {
    // The rows brought in may differ from what the terminal brings in.
    const int first_new = count > 0 ? area.bottom - n + 1 : area.top;
    for (int y = first_new; y < first_new + n; ++y) mark(y, 1, cols_);
  }
}

// Adds a move of the rows of `area` to what the renderer takes, joined to
// the last one when it moves the same rows the same way, and lets the
// oldest logged rows go past kMaxScrolledRows.
void screen_model::note_shift(const screen_rect& area, int count, int logged) {
  if (!shifts_.empty() && shifts_.back().area == area &&
      (shifts_.back().count > 0) == (count > 0)) {
    shifts_.back().count += count;
    shifts_.back().logged += logged;
  } else {
    shifts_.push_back(row_shift{area, count, logged});
  }
  // Let go in bulk, once twice the bound is kept, so that a long run of
  // scrolls between two renders moves the kept rows rarely.
  const auto kept = static_cast<std::ptrdiff_t>(scrolled_off_.size() / cols_);
  if (kept <= 2 * static_cast<std::ptrdiff_t>(kMaxScrolledRows)) return;
  auto excess = kept - static_cast<std::ptrdiff_t>(kMaxScrolledRows);
  scrolled_off_.erase(scrolled_off_.begin(), scrolled_off_.begin() + excess * cols_);
  for (row_shift& shift : shifts_) {
    const int drop = static_cast<int>(std::min<std::ptrdiff_t>(excess, shift.logged));
    shift.logged -= drop;
    excess -= drop;
    if (excess == 0) break;
  }
}

void screen_model::fill(const screen_rect& area, screen_cell blank) {
  for (int y = area.top; y <= area.bottom; ++y) {
    std::fill_n(cells_.begin() + static_cast<std::ptrdiff_t>(y - 1) * cols_ + (area.left - 1),
                area.width(), blank);
    if (!plain_) mark(y, area.left, area.right);
  }
}

// ---- Changes for the renderer --------------------------------------------

void screen_model::mark(int y, int first, int last) {
  any_changed_ = true;
  row_change& row = changed_[y - 1];
  if (row.first == 0) {
    row = row_change{first, last};
  } else {
    row.first = std::min(row.first, first);
    row.last = std::max(row.last, last);
  }
}

void screen_model::mark_all() {
  for (int y = 1; y <= rows_; ++y) mark(y, 1, cols_);
}

void screen_model::take_changes() {
  if (any_changed_) std::fill(changed_.begin(), changed_.end(), row_change{});
  any_changed_ = false;
  resized_ = false;
  shifts_.clear();
  scrolled_off_.clear();
}

// ---- Plain mode ----------------------------------------------------------

// Before a glyph at column x of row y: a line break when the glyph belongs
// to another row, or lies left of where the printed line has got to; then
// blanks up to its column.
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
