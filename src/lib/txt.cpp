// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstddef>
#include <string_view>

#include <subprog/console.hpp>
#include <subprog/txt.hpp>

namespace subprog {
namespace {

// The most bytes handed to one cprintf: its precision is an int.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

// Writes every byte of `text` at the cursor with the console's character
// handling and no conversions. "%.*s" stops at a NUL, so each NUL goes as
// a "%c" of its own.
void write_as_is(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = std::min({text.find('\0'), text.size(), kMostAtOnce});
    if (n > 0) cprintf("%.*s", static_cast<int>(n), text.data());
    if (n < text.size() && text[n] == '\0') {
      cprintf("%c", '\0');
      text.remove_prefix(n + 1);
    } else {
      text.remove_prefix(n);
    }
  }
}

}  // namespace

void txt(std::string_view txt, int col) {
  // The start column centres the text on an 80-column row. The
  // subtraction is unsigned: from 80 characters on it gives 0 or wraps to a
  // value that reads as negative as an int column, and gotoxy then leaves
  // the cursor where it stands.
  const unsigned int x = 40U - static_cast<unsigned int>(txt.size() / 2);

  // The text goes out as it is, with no conversion.
  textcolor(col);
  gotoxy(static_cast<int>(x), wherey() + 1);
  write_as_is(txt);
  textcolor(15);
}

void txt(const char* txt, int col) { subprog::txt(std::string_view(txt), col); }

}  // namespace subprog
