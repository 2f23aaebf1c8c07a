// SPDX-License-Identifier: MIT
// Line input on the console: a read of standard input from the console's
// terminal takes one line as DOS line input did. The keys come from the
// same decoder and input queue as getch's; each one is echoed at the
// console's cursor through the screen model (code page 866 glyphs, the
// teletype's wrap and scroll, the cells' own attributes), and the line is
// handed to the program once Enter ends it.
//
// The keys inside a line:
//   printable     echoed and kept
//   Enter, Ctrl-J the line ends: the cursor to the start of the next row,
//                 the line handed over with its LF
//   Backspace     the last character erased (its cells blanked, the cursor
//                 back on it), never past the start of the line
//   Esc           the line cancelled: "\" echoed, the cursor to the start
//                 of the next row, the line starts again, empty
//   Tab           kept; echoed as blanks up to the next multiple of 8
//   Ctrl-D        at the start of a line: the end of input; later in the
//                 line: the line handed over as it stands, without an LF
//   other control kept; echoed as ^ and its letter (Ctrl-A as ^A), erased
//   keys          by one Backspace as one character
//   extended keys (cursor, function keys, Alt with a key) no text: dropped
// A line holds at most kMaxLine characters; a key past that rings the bell
// and is dropped (Enter still ends the line). Ctrl-C, Ctrl-\ and Ctrl-Z
// keep the meaning they have at getch.
#include <algorithm>
#include <string>
#include <vector>

#include "terminal/console.hpp"
#include "terminal/console_state.hpp"
#include "terminal/key_wait.hpp"

namespace subprog::platform {
namespace {

// The longest line, as a Linux terminal's own line editing keeps it.
constexpr std::size_t kMaxLine = 4095;

constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kLineFeed = 10;
constexpr int kEnter = 13;
constexpr int kEndOfText = 4;    // Ctrl-D
constexpr int kEndOfInput = 26;  // what the key wait gives once the input ended
constexpr int kEscape = 27;

// Where one character's echo began and how many cells it took.
struct echo_mark {
  int x;
  int y;
  std::uint64_t scrolled;  // the window's scroll count then
  int cells;
};

// The cursor as a cell number counted from the top of everything the window
// ever showed, so that a scroll between two positions does not matter. The
// cursor's coordinates are the window's, and so is the row's length.
std::int64_t cell_number(const screen_model& model) {
  return (static_cast<std::int64_t>(model.scrolled()) + model.y()) * model.window().width() +
         model.x();
}

// Echoes `text` at the cursor and notes where it went.
echo_mark echo(const std::string& text) {
  const console_call call;
  echo_mark mark{};
  (void)draw(call, [&](screen_model& m, std::string& out) {
    mark = echo_mark{m.x(), m.y(), m.scrolled(), 0};
    const std::int64_t from = cell_number(m);
    m.write_teletype(text, out);
    mark.cells = static_cast<int>(cell_number(m) - from);
  });
  return mark;
}

// Takes back the echo of `mark`: its cells blanked, the cursor where it
// began (on the row it has moved to since, when the window scrolled).
void erase(const echo_mark& mark) {
  const console_call call;
  (void)draw(call, [&](screen_model& m, std::string& out) {
    const auto moved = static_cast<std::int64_t>(m.scrolled() - mark.scrolled);
    const auto row = static_cast<int>(mark.y - moved);
    if (row < 1) return;  // scrolled off the window
    m.blank_cells(mark.x, row, mark.cells, out);
  });
}

void ring_bell() { (void)echo("\a"); }

// Reads one line from the keys. Returns false at the end of input with
// nothing typed.
bool take_line(std::string& line) {
  std::vector<echo_mark> marks;
  for (;;) {
    const int key = read_next_key();
    if (key == 0) {
      (void)read_next_key();  // an extended key's scan code: no text either
      continue;
    }
    if (key == kEnter || key == kLineFeed) {
      (void)echo("\r\n");
      line += '\n';
      return true;
    }
    if (key == kEndOfText || key == kEndOfInput) return !line.empty();
    if (key == kBackspace) {
      if (!line.empty()) {
        erase(marks.back());
        marks.pop_back();
        line.pop_back();
      }
      continue;
    }
    if (key == kEscape) {
      (void)echo("\\\r\n");
      line.clear();
      marks.clear();
      continue;
    }
    if (line.size() >= kMaxLine) {
      ring_bell();
      continue;
    }
    std::string shown;
    if (key == kTab || key >= 0x20) {
      shown.push_back(static_cast<char>(key));
    } else {
      shown = {'^', static_cast<char>(key + '@')};
    }
    marks.push_back(echo(shown));
    line.push_back(static_cast<char>(key));
  }
}

}  // namespace

bool console_takes_line_input() {
  console_state& console = the_console();
  const console_lock lock(console);
  return console_descriptors_of(console).key_is_screen;
}

long console_read_line(char* buf, std::size_t size) {
  console_state& console = the_console();
  const key_turn keys(console);
  {
    const console_lock lock(console);
    if (console.session.line_read < console.session.line.size()) {
      const std::size_t n = std::min(size, console.session.line.size() - console.session.line_read);
      std::copy_n(console.session.line.data() + console.session.line_read, n, buf);
      console.session.line_read += n;
      return static_cast<long>(n);
    }
  }
  std::string line;
  if (!take_line(line)) return 0;
  const console_lock lock(console);
  // The keys' codes are the screen's code page; a program whose text is
  // UTF-8 reads UTF-8.
  if (console.session.console_text.utf8()) line = utf8_of_codes(line, console.session.model.page());
  const std::size_t n = std::min(size, line.size());
  std::copy_n(line.data(), n, buf);
  console.session.line = std::move(line);
  console.session.line_read = n;
  return static_cast<long>(n);
}

}  // namespace subprog::platform
