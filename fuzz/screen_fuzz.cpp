// SPDX-License-Identifier: MIT
// Fuzzes the console's screen model and its renderer against a small
// terminal that carries out what the renderer emits. Operations change the
// model; after a few of them (as many as the input says, so that changes
// pile up between two renders as they do between two flushes) the model is
// rendered, and then every cell the program drew must show the model
// cell's glyph in the model cell's colours, and the terminal's cursor must
// be the model's. The terminal is strict about what the renderer promises
// real terminals:
//  - only CUP, CUU, CUD, CUF, CUB, SGR, EL, ED 2, DECSTBM, RI, CR, BEL, LF
//    from column 1, and glyphs; every move inside the screen;
//  - a glyph is never written while the terminal's own deferred wrap is
//    pending (after the last column), nor before the colours are known;
//  - erasing and scrolling only with the terminal's own background in
//    effect (a terminal with background colour erase and one without then
//    agree);
//  - in UTF-8, every glyph is one well-formed character.
// Between renders the terminal may be disturbed as a real one is (its
// colours and cursor changed by someone else; its whole screen written
// over), and it is resized together with the model. The terminal is the
// model's size, or one of its own that the renderer is told of (a DOS
// screen of a chosen size at the terminal's top left): then the part of
// the model on the terminal is compared, and nothing may be written, erased
// or scrolled outside the model's screen.
//
// Input: the encoding and the screen size, then operations, each one byte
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

#include "terminal/code_pages.hpp"
#include "terminal/colours.hpp"
#include "terminal/render.hpp"
#include "terminal/screen.hpp"

namespace {

using subprog::platform::encoding;
using subprog::platform::screen_cell;
using subprog::platform::screen_model;
using subprog::platform::screen_rect;
using subprog::platform::terminal_view;
using subprog::platform::text_attr;

constexpr int kMaxSide = 40;  // small screens wrap and scroll often

[[noreturn]] void fail(const char* what, int x, int y) {
  std::fprintf(stderr, "screen model: %s (at column %d, row %d)\n", what, x, y);
  std::abort();
}

// The colours as the terminal keeps them: an ECMA-48 foreground (39 or
// 30-37, 90-97), background (49 or 40-47) and blink.
struct colours {
  int fg = 39;
  int bg = 49;
  bool blink = false;
  friend bool operator==(const colours&, const colours&) = default;
};

colours colours_of(text_attr attr) {
  const int fg = attr.byte & 0x0F;
  colours c;
  c.fg = attr.default_fg ? 39 : (fg < 8 ? 30 : 90) + subprog::platform::kPcToAnsi[fg & 7];
  c.bg = attr.default_bg ? 49 : 40 + subprog::platform::kPcToAnsi[(attr.byte >> 4) & 7];
  c.blink = (attr.byte & 0x80) != 0;
  return c;
}

// ---- The terminal ---------------------------------------------------------

struct term_cell {
  std::string glyph;
  colours look;
  bool drawn = false;  // known to show what the renderer put there
};

class terminal {
 public:
  terminal(int cols, int rows, encoding enc) : enc_(enc) { resize(cols, rows); }

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int x() const { return x_; }
  int y() const { return y_; }
  bool wrap_pending() const { return wrap_pending_; }
  const term_cell& cell(int x, int y) const { return cells_[index(x, y)]; }
  // Crops or extends the screen, keeping what overlaps; new cells undrawn.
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
    top_ = 1;
    bottom_ = rows_;
    wrap_pending_ = false;
  }

  // The program's screen takes the terminal's top-left `cols` x `rows`
  // cells: nothing outside them may change.
  void set_screen(int cols, int rows) {
    screen_cols_ = cols;
    screen_rows_ = rows;
  }

  // The cursor is at x, y (a cursor position report tells so).
  void move_to(int x, int y) {
    x_ = x;
    y_ = y;
    wrap_pending_ = false;
  }

  // Someone else wrote over every cell.
  void forget_cells() {
    for (term_cell& c : cells_) c.drawn = false;
  }

  // Someone else moved the cursor and changed the colours.
  void disturb(int x, int y, bool wrap_pending) {
    x_ = std::clamp(x, 1, cols_);
    y_ = std::clamp(y, 1, rows_);
    wrap_pending_ = wrap_pending;
    known_ = false;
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
      } else if (b == '\r') {
        x_ = 1;
        wrap_pending_ = false;
        ++i;
      } else if (b == '\a') {
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        fail("a control byte other than CR, LF, BEL or ESC", x_, y_);
      } else {
        i = glyph(bytes, i);
      }
    }
  }

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y - 1) * cols_ + (x - 1);
  }

  std::size_t escape(const std::string& bytes, std::size_t i) {
    if (i + 1 >= bytes.size()) fail("ESC cut short", x_, y_);
    if (bytes[i + 1] == 'M') {
      reverse_index();
      return i + 2;
    }
    if (bytes[i + 1] != '[') fail("ESC followed by neither [ nor M", x_, y_);
    std::size_t end = i + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
      ++end;
    if (end == bytes.size()) fail("a control sequence cut short", x_, y_);
    const std::string params = bytes.substr(i + 2, end - i - 2);
    const int n = params.empty() ? 1 : std::atoi(params.c_str());
    switch (bytes[end]) {
      case 'm':
        sgr(params);
        break;
      case 'H': {
        int row = 1;
        int col = 1;
        if (!params.empty() && std::sscanf(params.c_str(), "%d;%d", &row, &col) < 1)
          fail("CUP unreadable", x_, y_);
        if (col < 1 || col > cols_ || row < 1 || row > rows_)
          fail("CUP outside the screen", col, row);
        move_to(col, row);
        break;
      }
      case 'A':
        if (y_ - n < 1) fail("CUU past the top", x_, y_);
        move_to(x_, y_ - n);
        break;
      case 'B':
        if (y_ + n > rows_) fail("CUD past the bottom", x_, y_);
        move_to(x_, y_ + n);
        break;
      case 'C':
        if (wrap_pending_) fail("CUF from the deferred wrap", x_, y_);
        if (x_ + n > cols_) fail("CUF past the last column", x_, y_);
        move_to(x_ + n, y_);
        break;
      case 'D':
        if (wrap_pending_) fail("CUB from the deferred wrap", x_, y_);
        if (x_ - n < 1) fail("CUB past the first column", x_, y_);
        move_to(x_ - n, y_);
        break;
      case 'K':
        erase(y_, x_, cols_);
        wrap_pending_ = false;
        break;
      case 'J':
        if (params != "2") fail("an ED other than ED 2", x_, y_);
        for (int y = 1; y <= rows_; ++y) erase(y, 1, cols_);
        break;
      case 'r': {
        int top = 1;
        int bottom = rows_;
        if (!params.empty() && std::sscanf(params.c_str(), "%d;%d", &top, &bottom) != 2)
          fail("DECSTBM unreadable", x_, y_);
        if (top < 1 || bottom > rows_ || top >= bottom) fail("DECSTBM out of range", top, bottom);
        top_ = top;
        bottom_ = bottom;
        move_to(1, 1);
        break;
      }
      default:
        fail("a control sequence this renderer does not send", x_, y_);
    }
    return end + 1;
  }

  void sgr(const std::string& params) {
    std::size_t at = 0;
    do {
      const std::size_t end = params.find(';', at);
      const std::string p = params.substr(at, end == std::string::npos ? end : end - at);
      const int v = p.empty() ? 0 : std::atoi(p.c_str());
      if (v == 0) {
        look_ = colours{};
        known_ = true;
      } else if (!known_) {
        fail("an SGR change from unknown colours without a reset", x_, y_);
      } else if ((v >= 30 && v <= 37) || v == 39 || (v >= 90 && v <= 97)) {
        look_.fg = v;
      } else if ((v >= 40 && v <= 47) || v == 49) {
        look_.bg = v;
      } else if (v == 5 || v == 25) {
        look_.blink = v == 5;
      } else {
        fail("an SGR parameter this renderer does not send", x_, y_);
      }
      at = end == std::string::npos ? end : end + 1;
    } while (at != std::string::npos);
  }

  void require_own_background(const char* what) {
    if (!known_ || look_.bg != 49) fail(what, x_, y_);
  }

  void require_inside_screen(int x, int y, const char* what) {
    if (x > screen_cols_ || y > screen_rows_) fail(what, x, y);
  }

  void erase(int y, int from, int to) {
    require_own_background("an erase in another background");
    require_inside_screen(to, y, "an erase outside the program's screen");
    for (int x = from; x <= to; ++x) cells_[index(x, y)] = term_cell{" ", look_, true};
  }

  // The rows top..bottom up by one (down when `up` is false), a blank row
  // brought in: in the terminal's own colours, as the renderer assumes.
  void scroll(bool up) {
    require_own_background("a scroll in another background");
    require_inside_screen(cols_, bottom_, "a scroll of rows outside the program's screen");
    const auto row = [&](int y) {
      return cells_.begin() + static_cast<std::ptrdiff_t>(index(1, y));
    };
    if (up) {
      std::move(row(top_ + 1), row(bottom_) + cols_, row(top_));
      std::fill(row(bottom_), row(bottom_) + cols_, term_cell{" ", colours{}, true});
    } else {
      std::move_backward(row(top_), row(bottom_), row(bottom_) + cols_);
      std::fill(row(top_), row(top_) + cols_, term_cell{" ", colours{}, true});
    }
  }

  void line_feed() {
    if (x_ != 1) fail("LF away from column 1 (the tty may or may not add CR)", x_, y_);
    wrap_pending_ = false;
    if (y_ == bottom_) {
      scroll(true);
    } else if (y_ < rows_) {
      ++y_;
    }
  }

  void reverse_index() {
    wrap_pending_ = false;
    if (y_ == top_) {
      scroll(false);
    } else if (y_ > 1) {
      --y_;
    }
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
    if (!known_) fail("a glyph before the colours were set", x_, y_);
    require_inside_screen(x_, y_, "a glyph outside the program's screen");
    cells_[index(x_, y_)] = term_cell{bytes.substr(i, length), look_, true};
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
  int top_ = 1;
  int bottom_ = 1;
  int screen_cols_ = kMaxSide;
  int screen_rows_ = kMaxSide;
  bool wrap_pending_ = false;
  colours look_;
  bool known_ = false;
};

// ---- The comparison -------------------------------------------------------

class expected_glyphs {
 public:
  const std::string& glyph(std::uint8_t code, encoding enc) {
    std::string& text = glyphs_[static_cast<int>(enc)][code];
    if (text.empty()) subprog::platform::append_glyph(code, enc, text);
    return text;
  }

 private:
  std::string glyphs_[3][256];
};

void compare(const screen_model& model, const terminal& term, encoding enc,
             expected_glyphs& expected) {
  const int cols = std::min(model.cols(), term.cols());
  const int rows = std::min(model.rows(), term.rows());
  for (int y = 1; y <= rows; ++y) {
    for (int x = 1; x <= cols; ++x) {
      const screen_cell& want = model.cell(x, y);
      if (!want.drawn) continue;
      const term_cell& shown = term.cell(x, y);
      if (!shown.drawn) fail("a cell the program drew is not on the terminal", x, y);
      if (shown.glyph != expected.glyph(want.code, enc))
        fail("the terminal shows another glyph", x, y);
      if (!(shown.look == colours_of(want.attr))) fail("the terminal shows other colours", x, y);
    }
  }
  if (term.wrap_pending() || term.x() != std::min(model.screen_x(), cols) ||
      term.y() != std::min(model.screen_y(), rows))
    fail("the terminal's cursor is not the model's", term.x(), term.y());
}

screen_rect some_rect(FuzzedDataProvider& input, const screen_model& model) {
  screen_rect r;
  r.left = input.ConsumeIntegralInRange<int>(0, model.cols() + 1);
  r.top = input.ConsumeIntegralInRange<int>(0, model.rows() + 1);
  r.right = input.ConsumeIntegralInRange<int>(0, model.cols() + 1);
  r.bottom = input.ConsumeIntegralInRange<int>(0, model.rows() + 1);
  return r;
}

bool inside(const screen_rect& r, const screen_model& model) {
  return r.left >= 1 && r.top >= 1 && r.right <= model.cols() && r.bottom <= model.rows() &&
         r.left <= r.right && r.top <= r.bottom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const encoding encodings[] = {encoding::utf8, encoding::cp866, encoding::ascii};
  const encoding enc = encodings[input.ConsumeIntegralInRange<int>(0, 2)];
  const int cols = input.ConsumeIntegralInRange<int>(1, kMaxSide);
  const int rows = input.ConsumeIntegralInRange<int>(1, kMaxSide);
  screen_model model(cols, rows, enc);
  terminal_view view;
  const bool own_size = input.ConsumeBool();
  int term_cols = cols;
  int term_rows = rows;
  if (own_size) {
    term_cols = input.ConsumeIntegralInRange<int>(1, kMaxSide);
    term_rows = input.ConsumeIntegralInRange<int>(1, kMaxSide);
    view.set_terminal_size(term_cols, term_rows);
  }
  terminal term(term_cols, term_rows, enc);
  term.set_screen(cols, rows);
  term.disturb(cols, rows, true);  // where the terminal's cursor starts is unknown

  static expected_glyphs expected;
  std::string out;
  for (int op = 0; op < 200 && input.remaining_bytes() > 0; ++op) {
    switch (input.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
        model.textcolor(input.ConsumeIntegral<int>());
        break;
      case 1: {
        text_attr attr{input.ConsumeIntegral<std::uint8_t>(), input.ConsumeBool(),
                       input.ConsumeBool()};
        model.set_attr(attr);
        break;
      }
      case 2: {
        const int width = model.window().width();
        const int height = model.window().height();
        const int x = input.ConsumeIntegralInRange<int>(-2, width + 2);
        const int y = input.ConsumeIntegralInRange<int>(-2, height + 2);
        const int old_x = model.x();
        const int old_y = model.y();
        model.gotoxy(x, y);
        const bool in = x >= 1 && y >= 1 && x <= width && y <= height;
        if (in ? (model.x() != x || model.y() != y) : (model.x() != old_x || model.y() != old_y))
          fail("gotoxy: moved other than to an inside position", x, y);
        break;
      }
      case 3:
        model.clrscr(out);
        if (model.x() != 1 || model.y() != 1)
          fail("clrscr: cursor not at the window's 1,1", model.x(), model.y());
        break;
      case 4: {
        // A real terminal's size changes and the console reads it afresh;
        // a screen of its own size may take another one at the same time.
        const int new_cols = input.ConsumeIntegralInRange<int>(0, kMaxSide);
        const int new_rows = input.ConsumeIntegralInRange<int>(0, kMaxSide);
        model.resize(new_cols, new_rows);
        if (own_size) {
          const int cols_now = input.ConsumeIntegralInRange<int>(1, kMaxSide);
          const int rows_now = input.ConsumeIntegralInRange<int>(1, kMaxSide);
          term.resize(cols_now, rows_now);
          view.set_terminal_size(cols_now, rows_now);
        } else {
          term.resize(model.cols(), model.rows());
        }
        term.set_screen(model.cols(), model.rows());
        break;
      }
      case 5: {
        // The terminal's cursor is somewhere else (a shell moved it), and a
        // cursor query tells the console where.
        const int x = input.ConsumeIntegralInRange<int>(1, term.cols());
        const int y = input.ConsumeIntegralInRange<int>(1, term.rows());
        term.move_to(x, y);
        view.set_cursor(x, y);
        model.place_cursor(x, y);
        break;
      }
      case 6:
        term.disturb(input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>(),
                     input.ConsumeBool());
        view.forget_cursor_and_colours();
        break;
      case 7:
        // Others wrote over the whole screen (the shell, while the program
        // was stopped); the console draws it all again.
        term.forget_cells();
        term.disturb(input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>(),
                     input.ConsumeBool());
        model.take_whole_screen();
        view.forget();
        break;
      case 8: {
        const screen_rect area = some_rect(input, model);
        const screen_rect before = model.window();
        if (model.set_window(area) != inside(area, model)) fail("set_window's answer", 0, 0);
        if (!inside(area, model) && !(model.window() == before)) fail("set_window changed", 0, 0);
        break;
      }
      case 9:
        model.clear_to_row_end();
        break;
      case 10:
        model.insert_row();
        break;
      case 11:
        model.delete_row();
        break;
      case 12: {
        const screen_rect area = some_rect(input, model);
        if (!inside(area, model)) break;
        std::vector<screen_cell> cells(static_cast<std::size_t>(area.width()) * area.height());
        for (screen_cell& c : cells) {
          c = screen_cell{input.ConsumeIntegral<std::uint8_t>(),
                          text_attr{input.ConsumeIntegral<std::uint8_t>(), input.ConsumeBool(),
                                    input.ConsumeBool()},
                          input.ConsumeBool()};
        }
        if (!model.put_cells(area, cells)) fail("put_cells refused an inside area", 0, 0);
        std::vector<screen_cell> back(cells.size());
        if (!model.copy_cells(area, back) || back != cells)
          fail("copy_cells gave other cells", 0, 0);
        break;
      }
      case 13:
        model.write_teletype(input.ConsumeBytesAsString(input.ConsumeIntegralInRange<int>(0, 48)),
                             out);
        break;
      default:
        model.write_console(input.ConsumeBytesAsString(input.ConsumeIntegralInRange<int>(0, 48)),
                            out);
        break;
    }
    // Render after this operation or let changes pile up, as the input says.
    if (input.ConsumeBool()) {
      render(model, view, out);
      term.run(out);
      out.clear();
      compare(model, term, enc, expected);
    }
  }
  return 0;
}
