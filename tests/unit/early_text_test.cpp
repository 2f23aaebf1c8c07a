// SPDX-License-Identifier: MIT
// Standard output's text before the session: what its bytes make a
// terminal show is what the console's teletype would have drawn, and the
// session, told where the terminal's cursor ended, takes the same cells
// into its model.
#include "terminal/early_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_terminal.hpp"
#include "terminal/code_pages.hpp"
#include "terminal/screen.hpp"

namespace subprog::platform {
namespace {

constexpr int kCols = 20;
constexpr int kRows = 5;

// What a cell of the model shows, as the fake terminal holds it.
char32_t shown(const screen_cell& cell) {
  if (!cell.drawn || cell.code == 0) return U' ';
  return kCp866Glyphs[cell.code];
}

struct Case {
  const char* why;
  std::vector<std::string> writes;  // standard output's text, CR LF already
  bool utf8 = false;                // the program's text is UTF-8
};

const Case kCases[] = {
    {"lines", {"one\r\n", "two\r\n", "three"}},
    {"the last column written wraps at once: a CR LF after it makes a blank row",
     {std::string(kCols, 'a') + "\r\n", "b"}},
    {"past the last column the text goes on in the next row", {std::string(kCols + 5, 'c')}},
    {"TAB to the next column of eight", {"a\tb\r\n", "\t\tc\tend"}},
    {"backspace moves back, never past the first column", {"abc\b\bX\r\n", "\b\by"}},
    {"the bell rings", {"x\a"}},
    {"control codes and high bytes are glyphs", {"\x01\x02\x1b\x7f \x80\xb0\xdb"}},
    {"past the bottom row the screen scrolls", {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", "eight"}},
    {"UTF-8 text, a character cut between two writes",
     {"\xd0\x9f\xd1\x80\xd0", "\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n\xe2\x96\x88 end"},
     true},
};

// The model as the console's teletype draws `writes` from (1, 1).
screen_model drawn_by_the_teletype(const Case& c) {
  screen_model model(kCols, kRows, encoding::utf8, code_page::cp866);
  model.place_cursor(1, 1);
  program_text_decoder decoder(c.utf8, code_page::cp866);
  std::string out;
  for (const std::string& text : c.writes) {
    if (c.utf8) {
      std::vector<std::uint16_t> units;
      decoder.decode(text, units);
      model.write_teletype(std::span<const std::uint16_t>(units), out);
    } else {
      model.write_teletype(std::string_view(text), out);
    }
  }
  return model;
}

TEST(EarlyText, ShowsAndHandsOnWhatTheTeletypeWouldHaveDrawn) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    early_text early(encoding::utf8, code_page::cp866, c.utf8, kCols);
    FakeTerminal term(kCols, kRows);
    for (const std::string& text : c.writes) {
      std::string out;
      early.write(text, out);
      term.feed(out);
    }
    const screen_model want = drawn_by_the_teletype(c);
    EXPECT_EQ(term.x(), want.screen_x());
    EXPECT_EQ(term.y(), want.screen_y());
    EXPECT_FALSE(term.wrap_pending()) << "the wrap is the terminal's own, late";
    EXPECT_EQ(term.bells(), std::string(c.why).find("bell") != std::string::npos ? 1 : 0);
    // The session's model, told where the terminal's cursor stands.
    screen_model model(kCols, kRows, encoding::utf8, code_page::cp866);
    ASSERT_TRUE(early.replay(model, term.x(), term.y()));
    for (int y = 1; y <= kRows; ++y) {
      for (int x = 1; x <= kCols; ++x) {
        SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
        EXPECT_EQ(term.at(x, y), shown(want.cell(x, y)));
        EXPECT_EQ(model.cell(x, y).drawn, want.cell(x, y).drawn);
        EXPECT_EQ(shown(model.cell(x, y)), shown(want.cell(x, y)));
      }
    }
  }
}

TEST(EarlyText, TextThatDidNotEndAtTheCursorIsNotTaken) {
  early_text early(encoding::utf8, code_page::cp866, false, kCols);
  std::string out;
  early.write("ab\r\ncd", out);
  screen_model model(kCols, kRows, encoding::utf8, code_page::cp866);
  // The text ends at column 3; a cursor elsewhere means it did not begin
  // at a line's start (or something else wrote since).
  EXPECT_FALSE(early.replay(model, 4, 2));
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= kCols; ++x) EXPECT_FALSE(model.cell(x, y).drawn);
  }
  EXPECT_TRUE(early.replay(model, 3, 2));
  EXPECT_EQ(model.cell(1, 1).code, 'a');
  EXPECT_EQ(model.cell(2, 2).code, 'd');
}

TEST(EarlyText, MuchTextKeepsItsLastScreen) {
  early_text early(encoding::utf8, code_page::cp866, false, kCols);
  std::string out;
  FakeTerminal term(kCols, kRows);
  for (int line = 0; line < 20000; ++line) {
    out.clear();
    early.write("line " + std::to_string(line) + "\r\n", out);
    term.feed(out);
  }
  screen_model model(kCols, kRows, encoding::utf8, code_page::cp866);
  ASSERT_TRUE(early.replay(model, term.x(), term.y()));
  for (int y = 1; y < kRows; ++y) {
    const std::string want = "line " + std::to_string(20000 - kRows + y);
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(model.cell(static_cast<int>(k) + 1, y).code, want[k]) << "row " << y;
    }
  }
}

}  // namespace
}  // namespace subprog::platform
