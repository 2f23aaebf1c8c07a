// SPDX-License-Identifier: MIT
// Fuzzes the console's screen model against a small terminal that carries
// out what the model emits. After every operation each cell that the
// terminal has drawn must show the model cell's glyph in the model cell's
// colours, and after an operation that places the cursor the terminal's
// cursor must be the model's. The terminal is strict about the promises the
// model makes to real terminals:
//  - only CUP inside the window, SGR, BEL, LF from column 1 and glyphs;
//  - a glyph is never written while the terminal's own deferred wrap is
//    pending (after the last column), nor before the colours are set;
//  - in UTF-8, every glyph is one well-formed character.
// Between operations the terminal may be disturbed as a real one is (its
// colours and cursor changed by someone else, then forget_terminal), and
// it is resized together with the model.
//
// Input: the encoding and the window size, then operations, each one byte
// with operands (FuzzedDataProvider takes integers from the end and byte
// strings from the front).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/colours.hpp"
#include "terminal/cp866.hpp"
#include "terminal/screen.hpp"

namespace {

using subprog::platform::encoding;
using subprog::platform::screen_model;

constexpr int kMaxSide = 40;  // small windows wrap and scroll often

[[noreturn]] void fail(const char* what, int x, int y) {
  std::fprintf(stderr, "screen model: %s (at column %d, row %d)\n", what, x, y);
  std::abort();
}

// ---- The terminal ---------------------------------------------------------

struct term_cell {
  std::string glyph;
  std::string sgr;
  bool drawn = false;
};

class terminal {
 public:
  terminal(int cols, int rows, encoding enc) : enc_(enc) { resize(cols, rows); }

  int x() const { return x_; }
  int y() const { return y_; }
  bool wrap_pending() const { return wrap_pending_; }
  const term_cell& cell(int x, int y) const { return cells_[index(x, y)]; }
  // Crops or extends the window, keeping what overlaps; new cells undrawn.
  void resize(int cols, int rows) {
    std::vector<term_cell> cells(static_cast<std::size_t>(cols) * rows);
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
    wrap_pending_ = false;
  }

  // The cursor is at x, y (a cursor position report tells so).
  void move_to(int x, int y) {
    x_ = x;
    y_ = y;
    wrap_pending_ = false;
  }

  // What was drawn in another encoding no longer counts.
  void forget_cells() {
    for (term_cell& c : cells_) c.drawn = false;
  }
  bool all_drawn() const {
    for (const term_cell& c : cells_) {
      if (!c.drawn) return false;
    }
    return true;
  }

  // Someone else moved the cursor and changed the colours.
  void disturb(int x, int y, bool wrap_pending) {
    x_ = std::clamp(x, 1, cols_);
    y_ = std::clamp(y, 1, rows_);
    wrap_pending_ = wrap_pending;
    sgr_.clear();
  }

  void run(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      if (b == 0x1B) {
        i = escape(bytes, i);
      } else if (b == '\n') {
        line_feed();
        ++i;
      } else if (b == '\a') {
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        fail("a control byte other than LF, BEL or ESC", x_, y_);
      } else {
        i = glyph(bytes, i);
      }
    }
  }

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y - 1) * cols_ + (x - 1);
  }

  // ESC [ params final: CUP and SGR only.
  std::size_t escape(const std::string& bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') fail("ESC not followed by [", x_, y_);
    std::size_t end = i + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
      ++end;
    if (end == bytes.size()) fail("a control sequence cut short", x_, y_);
    const std::string params = bytes.substr(i + 2, end - i - 2);
    if (bytes[end] == 'm') {
      sgr_ = bytes.substr(i, end + 1 - i);
    } else if (bytes[end] == 'H') {
      int row = 0;
      int col = 0;
      if (std::sscanf(params.c_str(), "%d;%d", &row, &col) != 2) fail("CUP without both", x_, y_);
      if (col < 1 || col > cols_ || row < 1 || row > rows_)
        fail("CUP outside the window", col, row);
      x_ = col;
      y_ = row;
      wrap_pending_ = false;
    } else {
      fail("a control sequence other than CUP and SGR", x_, y_);
    }
    return end + 1;
  }

  void line_feed() {
    if (x_ != 1) fail("LF away from column 1 (the tty may or may not add CR)", x_, y_);
    wrap_pending_ = false;
    if (y_ < rows_) {
      ++y_;
      return;
    }
    std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
    std::fill(cells_.end() - cols_, cells_.end(), term_cell{});
  }

  std::size_t glyph(const std::string& bytes, std::size_t i) {
    std::size_t length = 1;
    if (enc_ == encoding::utf8) {
      const auto lead = static_cast<std::uint8_t>(bytes[i]);
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
      } else if (lead >= 0x80) {
        fail("not a UTF-8 lead byte", x_, y_);
      }
      if (i + length > bytes.size()) fail("a UTF-8 character cut short", x_, y_);
      for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<std::uint8_t>(bytes[i + k]) & 0xC0) != 0x80)
          fail("a broken UTF-8 character", x_, y_);
      }
    } else if (enc_ == encoding::ascii && static_cast<std::uint8_t>(bytes[i]) >= 0x80) {
      fail("a byte above ASCII on an ASCII terminal", x_, y_);
    }
    if (wrap_pending_) fail("a glyph that relies on the terminal's deferred wrap", x_, y_);
    if (sgr_.empty()) fail("a glyph before the colours were set", x_, y_);
    cells_[index(x_, y_)] = term_cell{bytes.substr(i, length), sgr_, true};
    if (x_ < cols_) {
      ++x_;
    } else {
      wrap_pending_ = true;
    }
    return i + length;
  }

  encoding enc_;
  int cols_ = 0;
  int rows_ = 0;
  std::vector<term_cell> cells_;
  int x_ = 1;
  int y_ = 1;
  bool wrap_pending_ = false;
  std::string sgr_;  // the last SGR (each one starts from a reset); empty: unknown
};

// ---- The comparison -------------------------------------------------------

// The glyph and SGR texts the model's cells stand for, worked out once.
class expected_texts {
 public:
  const std::string& glyph(std::uint8_t code, encoding enc) {
    std::string& text = glyphs_[static_cast<int>(enc)][code];
    if (text.empty()) subprog::platform::append_glyph(code, enc, text);
    return text;
  }
  const std::string& sgr(const subprog::platform::text_attr& attr) {
    std::string& text = sgrs_[attr.byte][(attr.default_fg ? 2 : 0) + (attr.default_bg ? 1 : 0)];
    if (text.empty()) subprog::platform::append_sgr(attr, text);
    return text;
  }

 private:
  std::string glyphs_[3][256];
  std::string sgrs_[256][4];
};

void compare_cells(const screen_model& model, const terminal& term, encoding enc,
                   expected_texts& expected) {
  for (int y = 1; y <= model.rows(); ++y) {
    for (int x = 1; x <= model.cols(); ++x) {
      const term_cell& shown = term.cell(x, y);
      if (!shown.drawn) continue;
      if (shown.glyph != expected.glyph(model.cell(x, y).code, enc))
        fail("the terminal shows another glyph", x, y);
      if (shown.sgr != expected.sgr(model.cell(x, y).attr))
        fail("the terminal shows other colours", x, y);
    }
  }
}

void compare_cursor(const screen_model& model, const terminal& term) {
  if (model.x() < 1 || model.x() > model.cols() || model.y() < 1 || model.y() > model.rows())
    fail("the model's cursor outside its window", model.x(), model.y());
  if (term.wrap_pending() || term.x() != model.x() || term.y() != model.y())
    fail("the terminal's cursor is not the model's", term.x(), term.y());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const encoding encodings[] = {encoding::utf8, encoding::cp866, encoding::ascii};
  const encoding enc = encodings[input.ConsumeIntegralInRange<int>(0, 2)];
  const int cols = input.ConsumeIntegralInRange<int>(1, kMaxSide);
  const int rows = input.ConsumeIntegralInRange<int>(1, kMaxSide);
  screen_model model(cols, rows, enc);
  terminal term(cols, rows, enc);
  term.disturb(cols, rows, true);  // where the terminal's cursor starts is unknown

  static expected_texts expected;
  std::string out;
  for (int op = 0; op < 200 && input.remaining_bytes() > 0; ++op) {
    out.clear();
    bool placed = true;  // the operation ends with the cursor placed
    bool repainted = false;
    switch (input.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
        model.textcolor(input.ConsumeIntegral<int>());
        placed = false;
        break;
      case 1: {
        const int x = input.ConsumeIntegralInRange<int>(-2, model.cols() + 2);
        const int y = input.ConsumeIntegralInRange<int>(-2, model.rows() + 2);
        const int old_x = model.x();
        const int old_y = model.y();
        model.gotoxy(x, y, out);
        const bool inside = x >= 1 && y >= 1 && x <= model.cols() && y <= model.rows();
        if (inside ? (model.x() != x || model.y() != y)
                   : (model.x() != old_x || model.y() != old_y))
          fail("gotoxy: moved other than to an inside position", x, y);
        if (!inside && !out.empty()) fail("gotoxy outside the window wrote something", x, y);
        placed = inside;
        break;
      }
      case 2:
        model.clrscr(out);
        if (model.x() != 1 || model.y() != 1)
          fail("clrscr: cursor not at 1,1", model.x(), model.y());
        for (int y = 1; y <= model.rows(); ++y) {
          for (int x = 1; x <= model.cols(); ++x) {
            if (model.cell(x, y).code != ' ' || !(model.cell(x, y).attr == model.attr()))
              fail("clrscr: a cell not blank in the current attribute", x, y);
          }
        }
        break;
      case 3: {
        // A real terminal's size changes and the console reads it afresh.
        int new_cols = input.ConsumeIntegralInRange<int>(0, kMaxSide);
        int new_rows = input.ConsumeIntegralInRange<int>(0, kMaxSide);
        model.resize(new_cols, new_rows);
        term.resize(model.cols(), model.rows());
        placed = false;
        break;
      }
      case 4: {
        // The terminal's cursor is somewhere else (a shell moved it), and a
        // cursor query tells the console where.
        const int x = input.ConsumeIntegralInRange<int>(1, model.cols());
        const int y = input.ConsumeIntegralInRange<int>(1, model.rows());
        term.move_to(x, y);
        model.place_cursor(x, y);
        break;
      }
      case 5: {
        term.disturb(input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>(),
                     input.ConsumeBool());
        model.forget_terminal();
        placed = false;
        break;
      }
      case 6:
        // Others wrote over the whole screen (the shell, while the program
        // was stopped); the console draws it all again.
        term.forget_cells();
        term.disturb(input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>(),
                     input.ConsumeBool());
        model.repaint(out);
        repainted = true;
        break;
      case 7:
        model.write_teletype(input.ConsumeBytesAsString(input.ConsumeIntegralInRange<int>(0, 48)),
                             out);
        break;
      default:
        model.write_console(input.ConsumeBytesAsString(input.ConsumeIntegralInRange<int>(0, 48)),
                            out);
        break;
    }
    term.run(out);
    if (repainted && !term.all_drawn()) fail("repaint left a cell undrawn", 0, 0);
    compare_cells(model, term, enc, expected);
    if (placed) compare_cursor(model, term);
  }
  return 0;
}
