#include <cstring>

#include <subprog/console.hpp>
#include <subprog/txt.hpp>

namespace subprog {

void txt(const char* txt, int col) {
  // Step 1: the start column centres the text on an 80-column row. The
  // subtraction is unsigned: from 80 characters on it gives 0 or wraps to a
  // value that reads as negative as an int column, and gotoxy then leaves
  // the cursor where it stands.
  const unsigned int x = 40U - static_cast<unsigned int>(std::strlen(txt) / 2);

  // Steps 2-5: colour, row below the cursor, the text as it is (no
  // conversions), white without blink afterwards.
  textcolor(col);
  gotoxy(static_cast<int>(x), wherey() + 1);
  cprintf("%s", txt);
  textcolor(15);
}

}  // namespace subprog
