#include <cstdint>
#include <cstdlib>

#include <subprog/console.hpp>
#include <subprog/pause.hpp>

namespace subprog {

void pausec(int p) {
  // The argument is the original 16-bit int.
  const auto mode = static_cast<std::int16_t>(p);

  // Step 1: the prompt in blinking red (132) from column 4 of the row below
  // the cursor; on the bottom row the move does nothing and the prompt
  // starts at the cursor. Then white without blink.
  if (mode == 0) {
    gotoxy(4, wherey() + 1);
    textcolor(132);
    cprintf("ESC aborts or press a key...");
    textcolor(15);
  }

  // Steps 2-4: Esc ends the program; the second code of an extended key is
  // only consumed.
  int c = getch();
  if (c == 27) std::exit(1);
  if (c == 0) c = getch();

  // Step 5: clear unless the mode asks to keep the screen.
  if (mode < 2) clrscr();
}

}  // namespace subprog
