// SPDX-License-Identifier: MIT
#include "terminal/render.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_terminal.hpp"
#include "terminal/screen.hpp"

namespace subprog::platform {
namespace {

// A model, the renderer's view of a fake terminal, and the terminal; each
// render's bytes are fed to the terminal and kept.
struct Screen {
  explicit Screen(int cols = 80, int rows = 25) : model(cols, rows), term(cols, rows) {}
  // A screen of its own size at the top left of a terminal of another.
  Screen(int cols, int rows, int term_cols, int term_rows)
      : model(cols, rows), term(term_cols, term_rows) {
    view.set_terminal_size(term_cols, term_rows);
  }

  void console(const std::string& text) { model.write_console(text, immediate); }
  void teletype(const std::string& text) { model.write_teletype(text, immediate); }
  const std::string& render_now() {
    bytes = immediate;
    immediate.clear();
    render(model, view, bytes);
    term.feed(bytes);
    return bytes;
  }
  // Every cell the program drew shows on the terminal, and the cursor is
  // the model's.
  void expect_shown() const {
    for (int y = 1; y <= model.rows(); ++y) {
      for (int x = 1; x <= model.cols(); ++x) {
        if (!model.cell(x, y).drawn) continue;
        ASSERT_EQ(term.at(x, y), kCp866Glyphs[model.cell(x, y).code])
            << "column " << x << ", row " << y;
      }
    }
    EXPECT_EQ(term.x(), model.screen_x());
    EXPECT_EQ(term.y(), model.screen_y());
  }
  std::string row_text(int y) const { return term_text(1, y, model.cols()); }
  // `n` cells of the terminal's row y from column x on.
  std::string term_text(int x, int y, int n) const {
    std::string text;
    for (int k = x; k < x + n; ++k) text.push_back(static_cast<char>(term.at(k, y)));
    return text;
  }

  screen_model model;
  terminal_view view;
  FakeTerminal term;
  std::string immediate;
  std::string bytes;
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A full frame of 25 rows, as a program redraws its screen.
void draw_frame(screen_model& model, std::string& out, char fill) {
  for (int y = 1; y <= 25; ++y) {
    model.gotoxy(1, y);
    model.textcolor(y % 15 + 1);
    model.write_console(std::string(79, static_cast<char>(fill + y % 10)), out);
  }
}

TEST(Render, AFrameDrawnAgainSendsNothingButTheCursor) {
  Screen s;
  draw_frame(s.model, s.immediate, 'a');
  s.render_now();
  s.expect_shown();
  draw_frame(s.model, s.immediate, 'a');
  const std::string again = s.render_now();
  EXPECT_LE(again.size(), 8U) << again;
  EXPECT_EQ(again.find('a'), std::string::npos) << again;
  s.expect_shown();
}

TEST(Render, OnlyTheCellsThatChangedAreSent) {
  Screen s;
  draw_frame(s.model, s.immediate, 'a');
  s.render_now();
  s.model.gotoxy(40, 12);
  s.console("Q");
  s.model.gotoxy(1, 1);
  const std::string bytes = s.render_now();
  EXPECT_EQ(count_of(bytes, "Q"), 1U);
  EXPECT_LE(bytes.size(), 24U) << bytes;
  s.expect_shown();
}

TEST(Render, ColourChangesSendOnlyWhatDiffers) {
  Screen s;
  s.model.textcolor(14);  // yellow
  s.console("a");
  s.render_now();
  s.model.set_attr(text_attr{0x1E, false, false});  // yellow on blue
  s.console("b");
  EXPECT_NE(s.render_now().find("\x1b[44mb"), std::string::npos) << s.bytes;
  s.model.textcolor(0x9E);  // the same, blinking
  s.console("c");
  EXPECT_NE(s.render_now().find("\x1b[5mc"), std::string::npos) << s.bytes;
  s.expect_shown();
}

TEST(Render, ARowsBlankEndGoesOutAsOneErase) {
  struct Case {
    const char* why;
    int from;            // a row of x cleared from this column to its end
    int bar;             // and a '|' put at this column after (0: none)
    std::size_t erases;  // the ELs sent
  };
  const Case cases[] = {
      {"the whole row", 1, 0, 1},
      {"three cells are written as blanks", 78, 0, 0},
      {"past a cell no EL draws, from the cell after it", 1, 40, 1},
      {"a bar near the end leaves too few for an EL", 1, 78, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Screen s(80, 3);
    s.model.gotoxy(1, 2);
    s.console(std::string(80, 'x'));
    s.render_now();
    s.model.gotoxy(c.from, 2);
    s.model.clear_to_row_end();
    std::string want = std::string(c.from - 1, 'x') + std::string(81 - c.from, ' ');
    if (c.bar != 0) {
      s.model.gotoxy(c.bar, 2);
      s.console("|");
      want[c.bar - 1] = '|';
    }
    const std::string bytes = s.render_now();
    EXPECT_EQ(count_of(bytes, "\x1b[K"), c.erases) << bytes;
    EXPECT_EQ(s.row_text(2), want);
    s.expect_shown();
  }
}

TEST(Render, AScrollIsTheTerminalsOwnLineFeed) {
  Screen s;
  for (int n = 1; n <= 25; ++n) s.teletype("line " + std::to_string(n) + (n < 25 ? "\r\n" : ""));
  s.render_now();
  s.teletype("\r\nline 26");
  const std::string bytes = s.render_now();
  EXPECT_EQ(count_of(bytes, "\n"), 1U) << bytes;
  EXPECT_EQ(bytes.find("   "), std::string::npos) << "a blank row written out: " << bytes;
  EXPECT_LE(bytes.size(), 24U) << bytes;
  s.expect_shown();
  EXPECT_EQ(s.row_text(25).substr(0, 7), "line 26");
}

TEST(Render, RowsScrolledOffBetweenRendersReachTheScrollbackInOrder) {
  Screen s;
  std::string text;
  for (int n = 1; n <= 60; ++n) text += "line " + std::to_string(n) + "\r\n";
  s.teletype(text);
  s.render_now();
  s.expect_shown();
  // 60 lines and the empty row after them: 36 rows left the screen.
  std::vector<std::string> kept;
  for (const std::u32string& row : s.term.scrollback()) {
    std::string line(row.begin(), row.end());
    line.erase(line.find_last_not_of(' ') + 1);
    kept.push_back(line);
  }
  ASSERT_EQ(kept.size(), 36U);
  for (int n = 1; n <= 36; ++n) EXPECT_EQ(kept[n - 1], "line " + std::to_string(n));
}

TEST(Render, AFullWidthWindowScrollsInAScrollRegion) {
  Screen s;
  s.model.gotoxy(1, 1);
  s.console("above");
  s.model.gotoxy(1, 20);
  s.console("below");
  ASSERT_TRUE(s.model.set_window(screen_rect{1, 5, 80, 10}));
  for (int n = 1; n <= 6; ++n) s.console("w" + std::to_string(n) + "\r\n");
  s.render_now();
  s.console("w7\r\nw8");
  const std::string bytes = s.render_now();
  EXPECT_NE(bytes.find("\x1b[5;10r"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\x1b[r"), std::string::npos) << bytes;
  s.expect_shown();
  EXPECT_EQ(s.row_text(1).substr(0, 5), "above");
  EXPECT_EQ(s.row_text(20).substr(0, 5), "below");
  EXPECT_EQ(s.row_text(8).substr(0, 2), "w6");
  EXPECT_EQ(s.row_text(10).substr(0, 2), "w8");
}

TEST(Render, ANarrowWindowScrollsByRedrawingItsCellsAlone) {
  Screen s;
  s.term.feed("\x1b[6;1Huser text that is not the program's");
  ASSERT_TRUE(s.model.set_window(screen_rect{40, 5, 49, 7}));
  s.model.clrscr(s.immediate);
  for (int n = 1; n <= 5; ++n) s.console("n" + std::to_string(n) + "\r\n");
  const std::string bytes = s.render_now();
  EXPECT_EQ(bytes.find('r'), std::string::npos) << "no scroll region for a narrow window";
  s.expect_shown();
  // The terminal's own cells left of the window are as the user had them.
  EXPECT_EQ(s.row_text(6).substr(0, 9), "user text");
  EXPECT_EQ(s.row_text(5).substr(39, 2), "n4");
  EXPECT_EQ(s.row_text(6).substr(39, 2), "n5");
}

TEST(Render, RowsDrawnAnewLeaveNoCellBehind) {
  // A narrow window scrolls: the program's text moves up a row, and where
  // it was, and where the terminal's own text moved from, is blank (what
  // the terminal's text became is not known). Outside the window the
  // terminal's own text stays.
  Screen s;
  s.term.feed("\x1b[7;38H..user text!..");
  ASSERT_TRUE(s.model.set_window(screen_rect{40, 5, 49, 7}));
  s.model.gotoxy(1, 2);
  s.console("prog");
  s.render_now();
  s.model.gotoxy(1, 3);
  s.console("\n");
  s.render_now();
  s.expect_shown();
  EXPECT_EQ(s.term_text(38, 5, 14), "  prog        ");
  EXPECT_EQ(s.term_text(38, 6, 14), "              ");
  EXPECT_EQ(s.term_text(38, 7, 14), "..          ..");
}

TEST(Render, AScreenNarrowerThanTheTerminalScrollsItsOwnColumnsOnly) {
  // No scroll region: it would take the terminal's whole rows, and the
  // text right of the screen with them.
  Screen s(80, 25, 120, 40);
  s.term.feed("\x1b[1;81Hright of the screen\x1b[26;1Hbelow the screen");
  s.model.gotoxy(1, 2);
  s.console("second");
  s.model.gotoxy(80, 25);
  s.console("Z");
  const std::string bytes = s.render_now();
  EXPECT_EQ(bytes.find("\x1b[1;25r"), std::string::npos) << bytes;
  s.expect_shown();
  EXPECT_EQ(s.term_text(1, 1, 6), "second");
  EXPECT_EQ(s.term_text(80, 24, 1), "Z");
  EXPECT_EQ(s.term_text(81, 1, 19), "right of the screen");
  EXPECT_EQ(s.term_text(1, 26, 16), "below the screen");
}

TEST(Render, AScreenWiderThanTheTerminalScrollsTheColumnsItShows) {
  // An 80-column screen on a terminal of 60: rows of the screen's whole
  // width move in the terminal's scroll, which takes its 60 columns; the
  // rows around them keep what they show, and what is drawn there later
  // goes out.
  Screen s(80, 25, 60, 25);
  s.model.gotoxy(1, 11);
  s.console("keep");
  s.model.gotoxy(1, 25);
  s.console("last");
  ASSERT_TRUE(s.model.set_window(screen_rect{1, 5, 80, 10}));
  for (int n = 1; n <= 5; ++n) s.console("w" + std::to_string(n) + "\r\n");
  s.render_now();
  s.console("w6\r\nw7");
  EXPECT_NE(s.render_now().find("\x1b[5;10r"), std::string::npos) << s.bytes;
  EXPECT_EQ(s.term_text(1, 9, 2), "w6");
  EXPECT_EQ(s.term_text(1, 10, 2), "w7");
  EXPECT_EQ(s.term_text(1, 11, 4), "keep");
  ASSERT_TRUE(s.model.set_window(screen_rect{1, 1, 80, 25}));
  s.model.gotoxy(1, 11);
  s.console("    ");
  s.render_now();
  EXPECT_EQ(s.term_text(1, 11, 4), "    ");
  // The whole screen up a row.
  s.model.gotoxy(1, 25);
  s.console("\n");
  s.render_now();
  EXPECT_EQ(s.term_text(1, 8, 2), "w6");
  EXPECT_EQ(s.term_text(1, 9, 2), "w7");
  EXPECT_EQ(s.term_text(1, 24, 4), "last");
  EXPECT_EQ(s.term.x(), s.model.screen_x());
  EXPECT_EQ(s.term.y(), s.model.screen_y());
}

TEST(Render, RowsInsertedAndDeletedInsideTheWindow) {
  Screen s(20, 6);
  for (int y = 1; y <= 6; ++y) {
    s.model.gotoxy(1, y);
    s.console("row" + std::to_string(y));
  }
  ASSERT_TRUE(s.model.set_window(screen_rect{1, 2, 20, 5}));
  s.model.gotoxy(1, 2);  // screen row 3
  s.model.insert_row();
  s.render_now();
  s.expect_shown();
  EXPECT_EQ(s.row_text(3).substr(0, 4), "    ");
  EXPECT_EQ(s.row_text(4).substr(0, 4), "row3");
  EXPECT_EQ(s.row_text(5).substr(0, 4), "row4") << "row 5 of the window lost";
  EXPECT_EQ(s.row_text(6).substr(0, 4), "row6") << "outside the window";
  s.model.gotoxy(1, 1);  // screen row 2
  s.model.delete_row();
  s.render_now();
  s.expect_shown();
  EXPECT_EQ(s.row_text(2).substr(0, 4), "    ");
  EXPECT_EQ(s.row_text(3).substr(0, 4), "row3");
  EXPECT_EQ(s.row_text(5).substr(0, 4), "    ") << "a blank row at the window's bottom";
  EXPECT_EQ(s.row_text(1).substr(0, 4), "row1");
  EXPECT_EQ(s.row_text(6).substr(0, 4), "row6");
}

TEST(Render, CellsTheProgramNeverWroteAreLeftAsTheTerminalHasThem) {
  Screen s;
  s.term.feed("\x1b[3;1H$ ./prog");
  s.model.place_cursor(1, 4);
  s.console("hello");
  s.render_now();
  s.expect_shown();
  EXPECT_EQ(s.row_text(3).substr(0, 8), "$ ./prog");
  EXPECT_EQ(s.row_text(4).substr(0, 5), "hello");
}

}  // namespace
}  // namespace subprog::platform
