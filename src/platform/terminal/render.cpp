// SPDX-License-Identifier: MIT
// Escape sequences this renderer emits (ECMA-48 / VT100 subset):
//   ESC [ row ; col H      CUP   cursor to an absolute position (from 1)
//   ESC [ n A / B / C / D  CUU, CUD, CUF, CUB  cursor up, down, right, left
//   CR, CR LF              to column 1; to column 1 of the next row (never
//                          on the bottom row, where LF scrolls)
//   ESC [ p ; ... m        SGR   colours: 0 reset, 39/49 the terminal's own
//                                foreground/background, 30-37 and 90-97 a
//                                foreground (90-97 the bright set, so no bold
//                                face is implied), 40-47 a background, 5
//                                blink, 25 no blink (see colours.hpp)
//   ESC [ K                EL    erase to the end of the row
//   ESC [ 2 J              ED    erase the screen
//   LF on the bottom row         scroll the screen up one row
//   ESC [ t ; b r          DECSTBM  scroll region rows t to b (ESC [ r: the
//                                whole screen again); an LF on its bottom
//                                row or ESC M (RI) on its top row scrolls it
// Everything else written is glyphs in the terminal's encoding. Erasing
// (EL, ED) and scrolling are used only with the terminal's own background
// in effect, so that a terminal that fills the cells it erases with the
// current background (background colour erase) and one that does not give
// the same cells; cells in another background are written as blanks. A
// glyph in the last column leaves the cursor unknown: terminals differ
// there, and the next move is absolute.
#include "terminal/render.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>

namespace subprog::platform {

// ---- The view --------------------------------------------------------------

void terminal_view::reset(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  cells_.assign(static_cast<std::size_t>(cols) * rows, shown_cell{});
  stale_rows_.assign(static_cast<std::size_t>(rows), 1);
  forget_cursor_and_colours();
}

void terminal_view::forget() { reset(cols_, rows_); }

void terminal_view::set_terminal_size(int cols, int rows) {
  sized_by_terminal_ = true;
  if (cols != cols_ || rows != rows_) reset(cols, rows);
}

void terminal_view::forget_cursor_and_colours() {
  cursor_x_ = cursor_y_ = 0;
  attr_known_ = false;
  look_ = screen_model::cursor_look::terminal;
}

void terminal_view::shift(const screen_rect& area, int count) {
  shift_area_rows(
      cells_, cols_, area, count, shown_cell{' ', kDefaultAttr, true},
      [&](int y, int from) { stale_rows_[y - 1] = from != 0 ? stale_rows_[from - 1] : 0; });
}

namespace {

// ---- Glyphs and looks ------------------------------------------------------

struct glyph_bytes {
  std::array<char, 4> bytes{};
  std::uint8_t size = 0;
};

using glyph_table = std::array<glyph_bytes, 256>;

glyph_table make_glyph_table(code_page page, encoding enc) {
  glyph_table table{};
  for (int code = 0; code < 256; ++code) {
    std::string out;
    append_glyph(static_cast<std::uint8_t>(code), page, enc, out);
    assert(out.size() <= 4);
    std::copy(out.begin(), out.end(), table[code].bytes.begin());
    table[code].size = static_cast<std::uint8_t>(out.size());
  }
  return table;
}

// One table for each code page and terminal encoding, each made when first
// wanted (a program needs one).
template <code_page Page, encoding Enc>
const glyph_table& glyph_table_of() {
  static const glyph_table table = make_glyph_table(Page, Enc);
  return table;
}

const glyph_table& glyphs_for(code_page page, encoding enc) {
  if (page == code_page::cp437) {
    if (enc == encoding::cp866) return glyph_table_of<code_page::cp437, encoding::cp866>();
    if (enc == encoding::ascii) return glyph_table_of<code_page::cp437, encoding::ascii>();
    return glyph_table_of<code_page::cp437, encoding::utf8>();
  }
  if (enc == encoding::cp866) return glyph_table_of<code_page::cp866, encoding::cp866>();
  if (enc == encoding::ascii) return glyph_table_of<code_page::cp866, encoding::ascii>();
  return glyph_table_of<code_page::cp866, encoding::utf8>();
}

bool blank_code(std::uint8_t code) { return code == ' ' || code == 0; }

// A blank in the terminal's own background: what an EL or an ED may draw.
bool erasable(const screen_cell& cell) { return blank_code(cell.code) && cell.attr.default_bg; }

bool same_foreground(text_attr a, text_attr b) {
  return a.default_fg == b.default_fg && (a.default_fg || ((a.byte ^ b.byte) & 0x0F) == 0);
}

bool same_background(text_attr a, text_attr b) {
  return a.default_bg == b.default_bg && (a.default_bg || ((a.byte ^ b.byte) & 0x70) == 0);
}

bool same_blink(text_attr a, text_attr b) { return ((a.byte ^ b.byte) & 0x80) == 0; }

// What the terminal shows of an attribute: the byte without the bits a
// default colour replaces, and which colours are the terminal's own.
inline unsigned look_of(text_attr a) {
  return (a.default_fg ? 0x100U : a.byte & 0x0FU) | (a.default_bg ? 0x200U : a.byte & 0x70U) |
         (a.byte & 0x80U);
}

// Two attributes the terminal shows alike (the bits a default colour
// replaces do not count).
inline bool same_look(text_attr a, text_attr b) { return look_of(a) == look_of(b); }

// Whether the terminal's cell already shows the model's: the same glyph
// (code 0 shows as a blank, as a space does) in the same colours.
inline bool looks_alike(const shown_cell& shown, const screen_cell& want) {
  if (!shown.known) return false;
  const bool same_glyph =
      shown.code == want.code || (blank_code(shown.code) && blank_code(want.code));
  return same_glyph && same_look(shown.attr, want.attr);
}

int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5; }

void append_number(int n, std::string& out) {
  char buf[12];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, static_cast<std::size_t>(end - buf));
}

// A CSI sequence with one count that defaults to 1: ESC [ n F, or ESC [ F.
void append_count(int n, char final_byte, std::string& out) {
  out += "\x1b[";
  if (n != 1) append_number(n, out);
  out.push_back(final_byte);
}

int count_size(int n) { return 3 + (n != 1 ? digits(n) : 0); }

// ---- The renderer ----------------------------------------------------------

}  // namespace

class renderer {
 public:
  renderer(screen_model& model, terminal_view& view, std::string& out, bool place_cursor)
      : model_(model),
        view_(view),
        out_(out),
        glyphs_(glyphs_for(model.page(), model.text_encoding())),
        place_cursor_(place_cursor) {}

  void run() {
    if (!view_.sized_by_terminal_) {
      if (model_.resized() || view_.cols() != model_.cols() || view_.rows() != model_.rows()) {
        view_.reset(model_.cols(), model_.rows());
      }
    } else if (model_.resized()) {
      view_.forget();
    }
    cols_ = std::min(model_.cols(), view_.cols());
    rows_ = std::min(model_.rows(), view_.rows());
    whole_terminal_ = model_.cols() == view_.cols() && model_.rows() == view_.rows();
    move_rows();
    if (whole_terminal_) erase_screen_for_a_clear();
    const auto& changed = model_.changed_rows();
    for (int y = 1; y <= rows_; ++y) {
      if (view_.stale_rows_[y - 1] != 0) {
        draw_row(y, 1, cols_);
        view_.stale_rows_[y - 1] = 0;
      } else if (changed[y - 1].first != 0 && changed[y - 1].first <= cols_) {
        draw_row(y, changed[y - 1].first, std::min(changed[y - 1].last, cols_));
      }
    }
    if (place_cursor_) {
      show_cursor_look();
      move(std::min(model_.screen_x(), cols_), std::min(model_.screen_y(), rows_));
    }
    model_.take_changes();
  }

 private:
  // ---- Cursor and colours ------------------------------------------------

  // To (x, y) by the shortest of an absolute move and the relative ones.
  void move(int x, int y) {
    if (view_.cursor_x_ == x && view_.cursor_y_ == y) return;
    std::string best;
    best += "\x1b[";
    if (x != 1 || y != 1) append_number(y, best);
    if (x != 1) {
      best.push_back(';');
      append_number(x, best);
    }
    best.push_back('H');
    if (view_.cursor_known()) {
      std::string relative;
      const int dy = y - view_.cursor_y_;
      int column = view_.cursor_x_;
      if (dy > 0 && x == 1 && dy <= 4) {
        relative.push_back('\r');
        relative.append(static_cast<std::size_t>(dy), '\n');
        column = 1;
      } else if (dy > 0) {
        append_count(dy, 'B', relative);
      } else if (dy < 0) {
        append_count(-dy, 'A', relative);
      }
      horizontal(column, x, relative);
      if (relative.size() < best.size()) best = std::move(relative);
    }
    out_ += best;
    view_.cursor_x_ = x;
    view_.cursor_y_ = y;
  }

  static void horizontal(int from, int to, std::string& out) {
    if (from == to) return;
    if (to == 1) {
      out.push_back('\r');
      return;
    }
    if (to > from) {
      append_count(to - from, 'C', out);
      return;
    }
    if (count_size(from - to) <= 1 + count_size(to - 1)) {
      append_count(from - to, 'D', out);
    } else {
      out.push_back('\r');
      append_count(to - 1, 'C', out);
    }
  }

  // Selects `attr`, unless the colours in effect look the same: this check
  // alone for a cell in the colours of the one before.
  void use(text_attr attr) {
    if (!view_.attr_known_ || !same_look(view_.attr_, attr)) select_colours(attr);
  }

  // The SGR of `attr`: only what differs from the colours in effect, or
  // from a reset when those are unknown.
  void select_colours(text_attr attr) {
    out_ += "\x1b[";
    bool first = true;
    auto param = [&](int p) {
      if (!first) out_.push_back(';');
      append_number(p, out_);
      first = false;
    };
    const bool known = view_.attr_known_;
    const text_attr was = view_.attr_;
    if (!known) param(0);
    if (known ? !same_foreground(was, attr) : !attr.default_fg) {
      const int fg = attr.byte & 0x0F;
      param(attr.default_fg ? 39 : (fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7]);
    }
    if (known ? !same_background(was, attr) : !attr.default_bg) {
      param(attr.default_bg ? 49 : 40 + kPcToAnsi[(attr.byte >> 4) & 7]);
    }
    const bool blink = (attr.byte & 0x80) != 0;
    if (known ? !same_blink(was, attr) : blink) param(blink ? 5 : 25);
    out_.push_back('m');
    view_.attr_ = attr;
    view_.attr_known_ = true;
  }

  // For erasing to blanks of `blank`, which has the terminal's own
  // background: its colours, so that the erased cells carry its foreground
  // too where the terminal keeps one for them.
  void use_for_erasing(text_attr blank) {
    assert(blank.default_bg);
    use(blank);
  }

  // The colours in effect with the terminal's own background, for
  // scrolling.
  void use_own_background() {
    if (view_.attr_known_ && view_.attr_.default_bg) return;
    text_attr attr = view_.attr_known_ ? view_.attr_ : kDefaultAttr;
    attr.default_bg = true;
    use(attr);
  }

  // The glyph of `cell` at the cursor, which stands at (x, y).
  void put(int x, int y, const screen_cell& cell) {
    use(cell.attr);
    const glyph_bytes& g = glyphs_[cell.code];
    if (g.size == 1) {
      out_.push_back(g.bytes[0]);
    } else {
      out_.append(g.bytes.data(), g.size);
    }
    view_.at(x, y) = shown_cell{cell.code, cell.attr, true};
    view_.cursor_x_ = x < view_.cols() ? x + 1 : 0;
    if (view_.cursor_x_ == 0) view_.cursor_y_ = 0;
  }

  // ---- Rows that moved ---------------------------------------------------

  void move_rows() {
    const screen_rect whole{1, 1, model_.cols(), model_.rows()};
    std::size_t logged_row = 0;
    for (const row_shift& shift : model_.shifts()) {
      const int n = std::min(shift.count < 0 ? -shift.count : shift.count, shift.area.height());
      const bool whole_model = shift.area == whole;
      if (whole_model && shift.count > 0 && whole_terminal_) {
        scroll_whole_screen(shift, logged_row);
      } else if (shift.area.left == 1 && shift.area.right >= view_.cols() &&
                 shift.area.bottom <= view_.rows() && shift.area.height() > 1 &&
                 n < shift.area.height()) {
        // Rows that take every column the terminal shows move in a scroll
        // region of the terminal's.
        scroll_region(shift.area, shift.count);
      } else {
        // No scroll of the terminal's moves these rows alone (a scroll
        // region takes whole rows of the terminal: on a wider one, the
        // columns past the model's would move with them): drawn anew.
        forget_area(shift.area);
      }
      if (whole_model && shift.count > 0) logged_row += shift.logged;
    }
  }

  // The whole screen up by shift.count rows, each logged row drawn on the
  // terminal's top row before it leaves, so that the scrollback gets it.
  // Unlogged rows push the terminal's own; more of them than the screen
  // has rows push nothing new.
  void scroll_whole_screen(const row_shift& shift, std::size_t first_logged) {
    const int rows = model_.rows();
    const int unlogged = std::min(shift.count - shift.logged, rows);
    line_feeds(unlogged);
    const auto& cells = model_.scrolled_off();
    const auto cols = static_cast<std::size_t>(model_.cols());
    for (int k = 0; k < shift.logged; ++k) {
      const screen_cell* row = cells.data() + (first_logged + static_cast<std::size_t>(k)) * cols;
      for (int x = 1; x <= model_.cols(); ++x) {
        const screen_cell& want = row[x - 1];
        if (!want.drawn || looks_alike(view_.cell(x, 1), want)) continue;
        move(x, 1);
        put(x, 1, want);
      }
      line_feeds(1);
    }
  }

  void line_feeds(int n) {
    if (n <= 0) return;
    use_own_background();
    move(1, model_.rows());
    out_.append(static_cast<std::size_t>(n), '\n');
    view_.shift(screen_rect{1, 1, model_.cols(), model_.rows()}, n);
    // LF keeps the column, or goes to column 1 where the terminal adds a
    // CR: column 1 either way, since it started there.
  }

  // Rows of a full-width area up (or down) inside a scroll region. The
  // region moves the terminal's rows across all its columns, which the
  // area may reach past (a screen wider than the terminal).
  void scroll_region(const screen_rect& area, int count) {
    use_own_background();
    const bool whole = area.top == 1 && area.bottom == view_.rows();
    if (!whole) {
      out_ += "\x1b[";
      append_number(area.top, out_);
      out_.push_back(';');
      append_number(area.bottom, out_);
      out_.push_back('r');
      view_.cursor_x_ = view_.cursor_y_ = 0;  // DECSTBM homes the cursor
    }
    const int n = std::min(count < 0 ? -count : count, area.height());
    if (count > 0) {
      move(1, area.bottom);
      out_.append(static_cast<std::size_t>(n), '\n');
    } else {
      move(1, area.top);
      for (int k = 0; k < n; ++k) out_ += "\x1bM";
    }
    view_.shift(screen_rect{1, area.top, view_.cols(), area.bottom}, count);
    if (!whole) {
      out_ += "\x1b[r";
      view_.cursor_x_ = view_.cursor_y_ = 0;
    }
  }

  // The rows of `area` moved in the model, not on the terminal: each cell
  // is drawn anew, a cell the program never wrote as a blank (the
  // terminal's own text that moved with it is not known).
  void forget_area(const screen_rect& area) {
    for (int y = area.top; y <= std::min(area.bottom, view_.rows()); ++y) {
      for (int x = area.left; x <= std::min(area.right, view_.cols()); ++x) {
        shown_cell& shown = view_.at(x, y);
        shown.known = false;
        shown.lost = true;
      }
      view_.stale_rows_[y - 1] = 1;
    }
  }

  // ---- Cells -------------------------------------------------------------

  // A clear of the whole screen in the terminal's own background: one ED,
  // when most of the screen has to change; the cells that differ from its
  // blanks are drawn after it as any others.
  void erase_screen_for_a_clear() {
    const auto& changed = model_.changed_rows();
    const int cols = model_.cols();
    int differ = 0;
    for (int y = 1; y <= model_.rows(); ++y) {
      if (changed[y - 1].first != 1 || changed[y - 1].last != cols) return;
      const blank_tail row = look_at_tail(1, y);
      if (row.other != 0) return;
      differ += row.differ;
    }
    if (differ <= cols) return;
    use_for_erasing(model_.cell(1, 1).attr);
    out_ += "\x1b[2J";
    const shown_cell blank{' ', view_.attr_, true};
    std::fill(view_.cells_.begin(), view_.cells_.end(), blank);
    // Every row is compared below all the same (each was changed).
    std::fill(view_.stale_rows_.begin(), view_.stale_rows_.end(), 0);
  }

  // What the terminal's cell must show: the model's, or a blank of the
  // terminal's own for a cell never written whose place was lost.
  const screen_cell& wanted(int x, int y) const {
    static constexpr screen_cell kLostBlank{' ', kDefaultAttr, true};
    const screen_cell& cell = model_.cell(x, y);
    return cell.drawn || !view_.cell(x, y).lost ? cell : kLostBlank;
  }

  void draw_row(int y, int first, int last) {
    // No EL from a column left of this one: the row's end from there was
    // found to hold a cell that no EL draws, or too few cells to change.
    int no_erase_before = 0;
    for (int x = first; x <= last; ++x) {
      const screen_cell& want = wanted(x, y);
      if (!want.drawn || looks_alike(view_.cell(x, y), want)) continue;
      // An EL blanks the row to its end: the cells after it, to the end,
      // are compared with its blanks as they come.
      if (x >= no_erase_before && erasable(want) && erase_row_end(x, y, no_erase_before)) {
        last = model_.cols();
        if (looks_alike(view_.cell(x, y), want)) continue;
      }
      if (view_.cursor_y_ != y || view_.cursor_x_ != x) {
        if (!rewrite_gap(x, y)) move(x, y);
      }
      x = put_run(x, y, last, want);
    }
  }

  // The glyph of `cell` at the cursor, which stands at (x, y), then those
  // of the cells after it up to `last` while each must change and shows in
  // the same colours (and is no blank of the terminal's background, which
  // an EL may draw): one colour choice, the glyphs' bytes in one append.
  // Returns the last column written.
  int put_run(int x, int y, int last, const screen_cell& cell) {
    use(cell.attr);
    std::array<char, 1024> bytes;
    std::size_t n = 0;
    const screen_cell* at = &cell;
    int k = x;
    while (true) {
      const glyph_bytes& g = glyphs_[at->code];
      if (n + g.bytes.size() > bytes.size()) {
        out_.append(bytes.data(), n);
        n = 0;
      }
      std::copy(g.bytes.begin(), g.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      n += g.size;
      view_.at(k, y) = shown_cell{at->code, at->attr, true};
      if (k == last) break;
      const screen_cell& next = wanted(k + 1, y);
      if (!next.drawn || erasable(next) || !same_look(next.attr, cell.attr) ||
          looks_alike(view_.cell(k + 1, y), next)) {
        break;
      }
      at = &next;
      ++k;
    }
    out_.append(bytes.data(), n);
    view_.cursor_x_ = k < view_.cols() ? k + 1 : 0;
    if (view_.cursor_x_ == 0) view_.cursor_y_ = 0;
    return k;
  }

  // The model's cells of row y from column x to the row's end: how many of
  // them the terminal does not show yet, and the first that is no drawn
  // erasable blank (0: none is).
  struct blank_tail {
    int differ = 0;
    int other = 0;
  };
  blank_tail look_at_tail(int x, int y) const {
    blank_tail tail;
    for (int k = x; k <= model_.cols(); ++k) {
      const screen_cell& want = model_.cell(k, y);
      if (!want.drawn || !erasable(want)) {
        tail.other = k;
        return tail;
      }
      if (!looks_alike(view_.cell(k, y), want)) ++tail.differ;
    }
    return tail;
  }

  // From column x of row y to the row's end: when every cell there is a
  // drawn blank in the terminal's own background and a few of them must
  // change, one EL in the colours of the first. Otherwise `no_erase_before`
  // becomes the first column an EL may start from later in the row: past
  // the cell no EL draws, or past the row when too few cells would change
  // (fewer still from further right, since the cells there stay as they
  // are until the row is drawn up to them).
  bool erase_row_end(int x, int y, int& no_erase_before) {
    if (model_.cols() != view_.cols()) return false;  // EL would reach past the model
    const int cols = model_.cols();
    const blank_tail tail = look_at_tail(x, y);
    if (tail.other != 0 || tail.differ < 4) {
      no_erase_before = tail.other != 0 ? tail.other + 1 : cols + 1;
      return false;
    }
    move(x, y);
    use_for_erasing(model_.cell(x, y).attr);
    out_ += "\x1b[K";
    for (int k = x; k <= cols; ++k) view_.at(k, y) = shown_cell{' ', view_.attr_, true};
    return true;
  }

  // The cursor stands a little left of x on row y: writing the cells in
  // between again, as they are, is shorter than a move when they already
  // show the model's glyphs in the colours in effect.
  bool rewrite_gap(int x, int y) {
    if (view_.cursor_y_ != y || view_.cursor_x_ <= 0 || view_.cursor_x_ >= x ||
        !view_.attr_known_) {
      return false;
    }
    const int from = view_.cursor_x_;
    std::size_t bytes = 0;
    for (int k = from; k < x; ++k) {
      const screen_cell& between = model_.cell(k, y);
      const shown_cell& shown = view_.cell(k, y);
      // Written again in the colours in effect, the cell must look as it
      // does.
      if (!between.drawn || !shown.known || shown.code != between.code ||
          !same_look(shown.attr, view_.attr_)) {
        return false;
      }
      bytes += glyphs_[between.code].size;
    }
    if (bytes >= static_cast<std::size_t>(count_size(x - from))) return false;
    for (int k = from; k < x; ++k) {
      const std::uint8_t code = model_.cell(k, y).code;
      const glyph_bytes& g = glyphs_[code];
      out_.append(g.bytes.data(), g.size);
      view_.at(k, y) = shown_cell{code, view_.attr_, true};
    }
    view_.cursor_x_ = x;
    return true;
  }

  // The cursor hidden, or shown as the program chose (DECTCEM; DECSCUSR 3,
  // a blinking underline, for the line and 1, a blinking block, for the
  // block, which terminals that lack it ignore).
  void show_cursor_look() {
    const screen_model::cursor_look want = model_.cursor();
    if (want == screen_model::cursor_look::terminal || want == view_.look_) return;
    switch (want) {
      case screen_model::cursor_look::hidden:
        out_ += "\x1b[?25l";
        break;
      case screen_model::cursor_look::line:
        out_ += "\x1b[?25h\x1b[3 q";
        break;
      case screen_model::cursor_look::block:
        out_ += "\x1b[?25h\x1b[1 q";
        break;
      case screen_model::cursor_look::terminal:
        break;
    }
    view_.look_ = want;
  }

  screen_model& model_;
  terminal_view& view_;
  std::string& out_;
  const glyph_table& glyphs_;
  const bool place_cursor_;
  // The part of the model's screen on the terminal, and whether it is all
  // of both.
  int cols_ = 0;
  int rows_ = 0;
  bool whole_terminal_ = true;
};

void render(screen_model& model, terminal_view& view, std::string& out, bool place_cursor) {
  if (model.plain()) {
    model.take_changes();
    return;
  }
  renderer(model, view, out, place_cursor).run();
}

}  // namespace subprog::platform
