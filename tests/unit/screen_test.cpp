// SPDX-License-Identifier: MIT
#include "terminal/screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_terminal.hpp"
#include "terminal/render.hpp"

namespace subprog::platform {
namespace {

// The model and a fake terminal fed with everything the model emits.
struct Rig {
  explicit Rig(int cols = 80, int rows = 25) : screen(cols, rows), term(cols, rows) {
    screen.place_cursor(1, 1);
  }
  void console(const std::string& text) {
    run([&](std::string& out) { screen.write_console(text, out); });
  }
  void teletype(const std::string& text) {
    run([&](std::string& out) { screen.write_teletype(text, out); });
  }
  void gotoxy(int x, int y) {
    run([&](std::string&) { screen.gotoxy(x, y); });
  }
  void clrscr() {
    run([&](std::string& out) { screen.clrscr(out); });
  }
  // The operation, then the render of what it changed.
  template <typename F>
  void run(F f) {
    std::string out;
    f(out);
    render(screen, view, out);
    term.feed(out);
    last = out;
  }
  // The terminal shows the model's glyphs and its cursor where the model's is.
  void expect_in_step() const {
    for (int y = 1; y <= screen.rows(); ++y) {
      for (int x = 1; x <= screen.cols(); ++x) {
        ASSERT_EQ(term.at(x, y), kCp866Glyphs[screen.cell(x, y).code])
            << "column " << x << ", row " << y;
      }
    }
    EXPECT_EQ(term.x(), screen.x());
    EXPECT_EQ(term.y(), screen.y());
    EXPECT_FALSE(term.wrap_pending()) << "cursor left in the deferred-wrap state";
  }
  screen_model screen;
  terminal_view view;
  FakeTerminal term;
  std::string last;
};

// "ab" fills columns 79 and 80. A terminal would stay on column 80 with the wrap pending, so the
// model has to emit the move to row 4 itself for the two to agree.
TEST(Screen, WrapAfterLastColumnGoesToNextRowAtOnce) {
  Rig rig;
  rig.gotoxy(79, 3);
  rig.console("ab");
  EXPECT_EQ(rig.screen.x(), 1);
  EXPECT_EQ(rig.screen.y(), 4);
  rig.expect_in_step();
  rig.console("c");
  EXPECT_EQ(rig.term.at(1, 4), U'c');
  rig.expect_in_step();
}

TEST(Screen, BottomRightCellScrollsWithBlankRowInCurrentAttribute) {
  Rig rig;
  rig.console("top");
  rig.screen.textcolor(0x1E);  // yellow; the background bits are ignored
  rig.gotoxy(80, 25);
  rig.console("Z");
  EXPECT_EQ(rig.screen.x(), 1);
  EXPECT_EQ(rig.screen.y(), 25);
  EXPECT_EQ(rig.screen.cell(80, 24).code, 'Z');
  EXPECT_EQ(rig.screen.cell(1, 1).code, ' ') << "the top row scrolled away";
  for (int x : {1, 40, 80}) {
    EXPECT_EQ(rig.screen.cell(x, 25).attr, rig.screen.attr()) << x;
    EXPECT_EQ(rig.term.sgr_at(x, 25), "93;49") << x;
  }
  rig.expect_in_step();
}

// A cursor move: from (x, y), `text` written, the cursor ends at
// (want_x, want_y), and the terminal agrees with the model.
struct MoveCase {
  const char* name;
  int x, y;
  std::string text;
  int want_x, want_y;
};

// Each case gets a new Rig. The word "keep" in row 4 gives the screen some content, so a scroll
// done by only one side shows as a glyph mismatch instead of blank against blank.
void check_moves(const std::vector<MoveCase>& cases, bool teletype) {
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.gotoxy(10, 4);
    rig.console("keep");
    rig.gotoxy(c.x, c.y);
    if (teletype) {
      rig.teletype(c.text);
    } else {
      rig.console(c.text);
    }
    EXPECT_EQ(rig.screen.x(), c.want_x);
    EXPECT_EQ(rig.screen.y(), c.want_y);
    rig.expect_in_step();
  }
}

// The fake terminal rejects raw backspace and TAB bytes, so the model must turn the first into a
// cursor move and the second into a glyph. LF and CR are independent here: LF alone changes only
// the row.
TEST(Screen, ControlCodesOfCprintf) {
  check_moves(
      {
          {"LF keeps the column", 10, 5, "\n", 10, 6},
          {"LF on the bottom row scrolls, column kept", 10, 25, "\n", 10, 25},
          {"CR to the left edge", 10, 5, "\r", 1, 5},
          {"8 moves left", 10, 5, "\b", 9, 5},
          {"8 at the left edge stays", 1, 5, "\b", 1, 5},
          {"8 does not go back to the row above", 1, 6, "\b\b", 1, 6},
          {"7 does not move", 10, 5, "\a", 10, 5},
          {"TAB is a glyph, one column", 10, 5, "\t", 11, 5},
          {"ESC is a glyph, one column", 10, 5, "\x1b", 11, 5},
      },
      false);
}

// "ab" leaves the cursor on column 3 and the backspace takes it to 2, on top of the 'b', which
// stays. The BEL has to reach the terminal as a raw byte to be counted.
TEST(Screen, BackspaceErasesNothingAndBellRings) {
  Rig rig;
  rig.console("ab\b\a");
  EXPECT_EQ(rig.screen.cell(2, 1).code, 'b');
  EXPECT_EQ(rig.screen.x(), 2);
  EXPECT_EQ(rig.term.bells(), 1);
  rig.expect_in_step();
}

TEST(Screen, GotoxyOutsideWindowDoesNothing) {
  const int outside[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}, {81, 26}, {-32768, 3}};
  for (const auto& pos : outside) {
    SCOPED_TRACE(testing::Message() << pos[0] << "," << pos[1]);
    Rig rig;
    rig.gotoxy(10, 7);
    rig.gotoxy(pos[0], pos[1]);
    // `last` holds only the output of the second gotoxy, so a refused move must emit no bytes at
    // all.
    EXPECT_EQ(rig.last, "");
    EXPECT_EQ(rig.screen.x(), 10);
    EXPECT_EQ(rig.screen.y(), 7);
  }
  Rig rig;
  rig.gotoxy(80, 25);  // the corners are inside
  EXPECT_EQ(rig.screen.x(), 80);
  rig.expect_in_step();
}

// gotoxy's coordinates are 16-bit ints: a value counts modulo 2^16, in two's
// complement, before the window is looked at; from (10, 7).
TEST(Screen, GotoxyTakesSixteenBitCoordinates) {
  struct Case {
    int x, y;
    int want_x, want_y;  // (10, 7): not applied
  };
  const Case cases[] = {
      {65546, 3, 10, 3},                         // 65536 + 10
      {5, 65537, 5, 1},                          // 65536 + 1
      {-65526, 4, 10, 4},                        // -65536 + 10
      {3 * 65536 + 80, 2 * 65536 + 25, 80, 25},  // the corner
      {65536, 3, 10, 7},                         // 0: outside
      {65536 + 81, 3, 10, 7},                    // 81: outside
      {5, 65536 + 26, 10, 7},                    // 26: outside
      {65535, 3, 10, 7},                         // -1: outside
      {98304 + 10, 3, 10, 7},                    // 0x8000 + 10 is -32758: outside
      {2147483647, 3, 10, 7},                    // 0x7FFFFFFF is -1: outside
      {-2147483647 - 1, 3, 10, 7},               // 0x80000000 is 0: outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    Rig rig;
    rig.gotoxy(10, 7);
    rig.gotoxy(c.x, c.y);
    EXPECT_EQ(rig.screen.x(), c.want_x);
    EXPECT_EQ(rig.screen.y(), c.want_y);
    rig.expect_in_step();
  }
  // The largest window: a column past 65536 lands on its 16-bit value too.
  screen_model big(screen_model::kMaxCols, screen_model::kMaxRows);
  big.gotoxy(65536 + 1000, 65536 + 500);
  EXPECT_EQ(big.x(), 1000);
  EXPECT_EQ(big.y(), 500);
}

TEST(Screen, TextcolorAttributeBits) {
  struct Case {
    int color;
    std::uint8_t byte;
    const char* sgr;
  };
  // Starting from light grey on black (0x07) with a default background.
  const Case cases[] = {
      {132, 0x84, "31;49;5"},          // blink + red
      {15, 0x0F, "97;49"},             // white, blink off
      {30, 0x0E, "93;49"},             // 0x1E: background bits ignored, yellow
      {0x70, 0x00, "30;49"},           // only background bits: black foreground
      {1, 0x01, "34;49"},              // PC blue is ECMA-48 colour 4
      {6, 0x06, "33;49"},              // brown
      {0x189, 0x89, "94;49;5"},        // bits above 7 ignored; light blue, blink
      {65536 + 132, 0x84, "31;49;5"},  // a 16-bit int: 132
      {-124, 0x84, "31;49;5"},         // 0xFF84 as a 16-bit int
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    Rig rig;
    rig.screen.textcolor(c.color);
    EXPECT_EQ(rig.screen.attr().byte, c.byte);
    EXPECT_FALSE(rig.screen.attr().default_fg);
    EXPECT_TRUE(rig.screen.attr().default_bg);
    rig.console("x");
    EXPECT_EQ(rig.term.sgr_at(1, 1), c.sgr);
  }
}

TEST(Screen, BackgroundBitsOfAttributeAreKept) {
  text_attr attr{0x50, false, false};  // magenta background
  // The background bits 0x50 stay and 132 (0x84) supplies the rest: 0x50 | 0x84 is 0xD4. Magenta
  // is 5 (101) in both colour orders, hence 45.
  attr = with_textcolor(attr, 132);
  EXPECT_EQ(attr.byte, 0xD4);
  std::string sgr;
  append_sgr(attr, sgr);
  EXPECT_EQ(sgr, "\x1b[0;31;45;5m");
  std::string start;
  // With both default flags in force the sequence uses 39 and 49 instead of colour numbers.
  append_sgr(kDefaultAttr, start);
  EXPECT_EQ(start, "\x1b[0;39;49m");
}

TEST(Screen, ClrscrBlanksWindowInCurrentAttributeAndHomes) {
  Rig rig;
  rig.console("some text");
  rig.screen.textcolor(15);
  rig.gotoxy(5, 9);
  rig.clrscr();
  EXPECT_EQ(rig.screen.x(), 1);
  EXPECT_EQ(rig.screen.y(), 1);
  for (int y : {1, 13, 25}) {
    for (int x : {1, 40, 80}) {
      EXPECT_EQ(rig.screen.cell(x, y), (screen_cell{' ', rig.screen.attr(), true}));
      EXPECT_EQ(rig.term.sgr_at(x, y), "97;49");
    }
  }
  rig.expect_in_step();
}

// Rows 1 to `rows` of an 80-column terminal hold "row N", as a shell
// session leaves them; the model is told the cursor is at (x, y).
struct UsedTerminal {
  UsedTerminal(int rows, int x, int y) : screen(80, 25), term(80, 25) {
    for (int r = 1; r <= rows; ++r) {
      const std::string line = "\x1b[" + std::to_string(r) + ";1Hrow " + std::to_string(r);
      term.feed(line);
    }
    screen.place_cursor(x, y);
  }
  std::vector<std::string> kept() const {
    std::vector<std::string> rows;
    for (const std::u32string& row : term.scrollback()) {
      std::string text(row.begin(), row.end());
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }
  void clrscr() {
    std::string out;
    screen.clrscr(out);
    render(screen, view, out);
    term.feed(out);
    EXPECT_EQ(out.find("\x1b[3J"), std::string::npos) << "the scrollback must never be erased";
  }
  screen_model screen;
  terminal_view view;
  FakeTerminal term;
};

std::vector<std::string> numbered_rows(int from, int to) {
  std::vector<std::string> rows;
  for (int r = from; r <= to; ++r) rows.push_back("row " + std::to_string(r));
  return rows;
}

TEST(Screen, FirstClearScrollsTheRowsInUseIntoTheScrollback) {
  struct Case {
    const char* why;
    int rows_written, x, y;
    int kept;  // rows 1..kept land in the scrollback
  } const cases[] = {
      {"cursor at the start of the row after the text", 9, 1, 10, 9},
      {"cursor after text on its own row", 10, 7, 10, 10},
      {"cursor at the top-left of an empty screen", 0, 1, 1, 0},
      {"full screen, cursor on the last row", 25, 5, 25, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    UsedTerminal used(c.rows_written, c.x, c.y);
    used.clrscr();
    EXPECT_EQ(used.kept(), numbered_rows(1, c.kept));
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(used.term.at(1, y), U' ') << "row " << y;
    EXPECT_EQ(used.term.x(), 1);
    EXPECT_EQ(used.term.y(), 1);
  }
}

TEST(Screen, OnlyTheFirstClearKeepsRowsAndScrolledRowsAreNotKeptTwice) {
  UsedTerminal used(12, 1, 13);
  std::string out;
  // The program's own text scrolls three rows off first: those are in the
  // scrollback already.
  used.screen.gotoxy(1, 25);
  used.screen.write_console("a\r\nb\r\nc\r\nd", out);
  render(used.screen, used.view, out);
  used.term.feed(out);
  EXPECT_EQ(used.kept(), numbered_rows(1, 3));
  used.clrscr();
  EXPECT_EQ(used.kept(), numbered_rows(1, 12));
  used.clrscr();
  EXPECT_EQ(used.kept(), numbered_rows(1, 12));
}

TEST(Screen, TeletypeTakesAttributeOfTheCell) {
  Rig rig;
  rig.teletype("dflt");
  EXPECT_EQ(rig.screen.cell(1, 1).attr, kDefaultAttr) << "never-written cells keep the default";
  rig.screen.textcolor(15);
  rig.clrscr();
  rig.screen.textcolor(4);  // the console's attribute does not matter
  rig.teletype("white\r\n");
  EXPECT_EQ(rig.screen.cell(1, 1).attr.byte, 0x0F);
  EXPECT_EQ(rig.term.sgr_at(1, 1), "97;49");
  EXPECT_EQ(rig.screen.x(), 1);
  EXPECT_EQ(rig.screen.y(), 2);
  rig.expect_in_step();
}

// Tab stops are columns 1, 9, 17 and so on. From column 3 the next is 9; from 75 it would be 81,
// past the edge, so the cursor goes to column 1 of the next row. Unlike the console path, TAB
// moves here and draws no glyph of its own.
TEST(Screen, TeletypeControls) {
  check_moves(
      {
          {"CR LF", 10, 5, "\r\n", 1, 6},
          {"LF alone keeps the column", 10, 5, "\n", 10, 6},
          {"CR LF on the bottom row scrolls", 10, 25, "\r\n", 1, 25},
          {"TAB to the next multiple of 8", 3, 5, "\t", 9, 5},
          {"TAB from a tab stop moves a full stop", 9, 5, "\t", 17, 5},
          {"TAB in the last stop wraps", 75, 5, "\t", 1, 6},
          {"8 at the left edge", 1, 5, "\b", 1, 5},
          {"7 stays", 4, 5, "\a", 4, 5},
          {"wrap at the last column", 80, 5, "xy", 2, 6},
      },
      true);
}

TEST(Screen, ControlBytesAreShownAsGlyphs) {
  Rig rig;
  // The explicit length 5 is needed because the text contains a NUL, which would otherwise end the
  // string after three bytes.
  rig.console(std::string("\x01\x0f\x1b\x00\x7f", 5));
  EXPECT_EQ(rig.term.at(1, 1), U'\u263A');
  EXPECT_EQ(rig.term.at(2, 1), U'\u263C');
  EXPECT_EQ(rig.term.at(3, 1), U'\u2190');
  EXPECT_EQ(rig.term.at(4, 1), U' ');
  EXPECT_EQ(rig.term.at(5, 1), U'\u2302');
  rig.expect_in_step();
}

TEST(Screen, LongTextScrollsRepeatedly) {
  Rig rig(20, 4);
  std::string text;
  for (int i = 0; i < 10; ++i) text += std::string(20, static_cast<char>('a' + i));
  // Ten full rows and the wrap after the last one need 11 rows. With 4 available the window
  // scrolls 7 times, so seven letters leave at the top.
  rig.console(text);
  // Rows g-i are the last three full rows; the bottom row is blank.
  EXPECT_EQ(rig.screen.cell(1, 1).code, 'h');
  EXPECT_EQ(rig.screen.cell(20, 3).code, 'j');
  EXPECT_EQ(rig.screen.cell(1, 4).code, ' ');
  rig.expect_in_step();
}

TEST(Screen, ResizeKeepsOverlapAndPullsCursorIn) {
  screen_model screen(80, 25);
  std::string out;
  screen.gotoxy(70, 20);
  screen.write_console("q", out);
  screen.resize(60, 10);
  EXPECT_EQ(screen.cols(), 60);
  EXPECT_EQ(screen.x(), 60);
  EXPECT_EQ(screen.y(), 10);
  screen.resize(0, 0);  // unknown size
  EXPECT_EQ(screen.cols(), 80);
  EXPECT_EQ(screen.rows(), 25);
}

TEST(Screen, HugeReportedSizeIsCutToTheLargestWindow) {
  screen_model huge(65535, 65535);
  EXPECT_EQ(huge.cols(), screen_model::kMaxCols);
  EXPECT_EQ(huge.rows(), screen_model::kMaxRows);
  screen_model screen(80, 25);
  screen.resize(70000, 3);
  EXPECT_EQ(screen.cols(), screen_model::kMaxCols);
  EXPECT_EQ(screen.rows(), 3);
  // The far corner of the kept window is a real cell.
  huge.gotoxy(screen_model::kMaxCols, screen_model::kMaxRows);
  EXPECT_EQ(huge.x(), screen_model::kMaxCols);
  EXPECT_EQ(huge.y(), screen_model::kMaxRows);
}

// A terminal taller than the kept window: its LF on the window's bottom row
// would not scroll it, so the window's scroll must keep to a scroll region.
TEST(Screen, WindowShorterThanTheTerminalScrollsInARegion) {
  const int term_rows = screen_model::kMaxRows + 88;
  screen_model screen(10, term_rows);
  FakeTerminal term(10, term_rows);
  screen.place_cursor(1, 1);
  terminal_view view;
  view.set_terminal_size(10, term_rows);
  std::string out;
  screen.write_console("top", out);
  screen.gotoxy(1, screen_model::kMaxRows);
  screen.write_console("0123456789k", out);
  render(screen, view, out);
  term.feed(out);
  EXPECT_EQ(screen.cell(1, screen_model::kMaxRows - 1).code, '0');
  EXPECT_EQ(screen.cell(1, screen_model::kMaxRows).code, 'k');
  for (int y = 1; y <= screen_model::kMaxRows; ++y) {
    for (int x = 1; x <= 10; ++x) {
      ASSERT_EQ(term.at(x, y), kCp866Glyphs[screen.cell(x, y).code])
          << "column " << x << ", row " << y;
    }
  }
  EXPECT_EQ(term.x(), screen.x());
  EXPECT_EQ(term.y(), screen.y());
}

TEST(Screen, RepaintDrawsTheWholeWindowOverWhatOthersWrote) {
  Rig rig(10, 3);
  rig.screen.textcolor(132);
  rig.console("red\r\n\nbottom");
  rig.term.feed("\x1b[1;1H$ ls\r\nfoo bar\r\n$ fg");
  rig.screen.take_whole_screen();
  rig.view.forget();
  rig.run([](std::string&) {});
  rig.expect_in_step();
  EXPECT_EQ(rig.term.sgr_at(1, 1), rig.term.sgr_at(1, 3));
}

TEST(Screen, PlainModeWritesTextInOrderWithoutEscapes) {
  struct Step {
    const char* what;
    void (*act)(screen_model&, std::string&);
    const char* expected;
  };
  const Step steps[] = {
      {"first glyphs start the output",
       [](screen_model& s, std::string& o) { s.write_console("Hi", o); }, "Hi"},
      {"gotoxy right on the same row: blanks up to the column",
       [](screen_model& s, std::string& o) {
         s.gotoxy(6, 1);
         s.write_console("x", o);
       },
       "   x"},
      {"back left on the same row: a new line",
       [](screen_model& s, std::string& o) {
         s.gotoxy(1, 1);
         s.write_console("y", o);
       },
       "\r\ny"},
      {"colours make no bytes; a row change is a line break",
       [](screen_model& s, std::string& o) {
         s.textcolor(132);
         s.write_console("\r\n  z", o);
       },
       "\r\n  z"},
      {"clrscr prints nothing; the next glyph starts a line",
       [](screen_model& s, std::string& o) {
         s.clrscr(o);
         s.write_console("w", o);
       },
       "\r\nw"},
      {"the wrap and the scroll at the bottom are row changes",
       [](screen_model& s, std::string& o) {
         s.gotoxy(1, 5);
         s.write_console("aaaaabbbbbbbbbbbbbbbbbbbbcc", o);
       },
       "\r\naaaaabbbbbbbbbbbbbbb\r\nbbbbbcc"},
      {"a render prints nothing",
       [](screen_model& s, std::string& o) {
         terminal_view view;
         render(s, view, o);
       },
       ""},
  };
  screen_model screen(20, 5);
  screen.set_plain(true);
  for (const Step& step : steps) {
    std::string out;
    step.act(screen, out);
    EXPECT_EQ(out, step.expected) << step.what;
  }
}

}  // namespace
}  // namespace subprog::platform
