// SPDX-License-Identifier: MIT
#include "terminal/early_text.hpp"

#include <algorithm>
#include <span>

namespace subprog::platform {

early_text::early_text(encoding enc, code_page page, bool utf8, int cols)
    : enc_(enc),
      page_(page),
      cols_(cols > 0 ? cols : screen_model::kDefaultCols),
      decoder_(utf8, page) {}

void early_text::put(std::uint8_t code, std::string& out) {
  append_glyph(code, page_, enc_, out);
  if (++col_ <= cols_) return;
  // The last column written: on at once, as the console's teletype does.
  out += "\r\n";
  col_ = 1;
}

void early_text::write(std::string_view text, std::string& out) {
  units_.clear();
  decoder_.decode(text, units_);
  for (const std::uint16_t unit : units_) {
    const auto code = static_cast<std::uint8_t>(unit);
    if (unit >= kGlyphUnit) {
      put(code, out);
      continue;
    }
    switch (code) {
      case '\n':
        // CR always comes first in standard output's text (DOS text mode),
        // so the column is the first already, for the teletype and for a
        // terminal whose output processing (ONLCR) starts a line at LF.
        out += '\n';
        col_ = 1;
        break;
      case '\r':
        out += '\r';
        col_ = 1;
        break;
      case 8:
        if (col_ > 1) {
          out += '\b';
          --col_;
        }
        break;
      case 7:
        out += '\a';
        break;
      case '\t':
        do {
          put(' ', out);
        } while ((col_ - 1) % 8 != 0);
        break;
      default:
        put(code, out);
        break;
    }
  }
  kept_.append(text);
  if (kept_.size() > kKept) {
    // Its last half, from a line's start on: enough for any screen.
    const std::size_t from = kept_.find('\n', kept_.size() - kKept / 2);
    kept_.erase(0, from == std::string::npos ? kept_.size() : from + 1);
  }
}

void early_text::units_of(std::string_view text, std::vector<std::uint16_t>& units) const {
  units.clear();
  program_text_decoder decoder(decoder_.utf8(), page_);
  decoder.decode(text, units);
}

void early_text::write_into(screen_model& model, std::string& out) const {
  std::vector<std::uint16_t> units;
  units_of(kept_, units);
  model.write_teletype(std::span<const std::uint16_t>(units), out);
}

namespace {

// The rows `units` move the teletype's cursor down, from a line's start on
// a screen `cols` wide (a line feed, a wrap past the last column), and the
// column it ends in.
int rows_advanced(std::span<const std::uint16_t> units, int cols, int& col) {
  int rows = 0;
  col = 1;
  const auto glyph = [&] {
    if (++col <= cols) return;
    col = 1;
    ++rows;
  };
  for (const std::uint16_t unit : units) {
    if (unit >= kGlyphUnit) {
      glyph();
      continue;
    }
    switch (unit) {
      case '\n':
        ++rows;
        break;
      case '\r':
        col = 1;
        break;
      case 8:
        if (col > 1) --col;
        break;
      case 7:
        break;
      case '\t':
        do {
          glyph();
        } while ((col - 1) % 8 != 0);
        break;
      default:
        glyph();
        break;
    }
  }
  return rows;
}

}  // namespace

bool early_text::replay(screen_model& model, int x, int y) const {
  const int cols = model.cols();
  const int rows = model.rows();
  if (y < 1 || y > rows || x < 1 || x > cols) return false;
  std::vector<std::uint16_t> units;
  units_of(kept_, units);
  int col = 1;
  const int advanced = rows_advanced(units, cols, col);
  if (col != x) return false;
  std::string discarded;
  if (y - advanced >= 1) {
    // The terminal did not scroll: the text from its first row, the cells
    // it did not write left as they were.
    model.place_cursor(1, y - advanced);
    model.write_teletype(std::span<const std::uint16_t>(units), discarded);
    return model.screen_x() == x && model.screen_y() == y;
  }
  // The terminal scrolled, and every row on it came in with the text: the
  // text written on a screen of the same size from the top, which scrolls
  // as far, is what it shows.
  if (y != rows) return false;
  screen_model scratch(cols, rows, model.text_encoding(), model.page());
  scratch.place_cursor(1, 1);
  scratch.write_teletype(std::span<const std::uint16_t>(units), discarded);
  std::vector<screen_cell> cells(static_cast<std::size_t>(cols) * rows);
  if (!scratch.copy_cells(screen_rect{1, 1, cols, rows}, cells)) return false;
  model.place_cursor(x, y);
  return model.put_cells(screen_rect{1, 1, cols, rows}, cells);
}

}  // namespace subprog::platform
