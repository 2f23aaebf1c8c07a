// SPDX-License-Identifier: MIT
// The PC text attribute and its SGR form.
#pragma once

#include <cstdint>
#include <string>

namespace subprog::platform {

// PC palette index (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) -> ECMA-48 colour number (0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white). The PC puts blue in bit 0,
// ECMA-48 puts red there.
extern const std::uint8_t kPcToAnsi[8];

// A cell's or the console's text attribute: the PC attribute byte
// (foreground bits 0-3, background bits 4-6, blink bit 7), and whether the
// foreground and the background are still the terminal's own default
// colours (which the console cannot read back from the terminal).
struct text_attr {
  std::uint8_t byte = 0x07;
  bool default_fg = true;
  bool default_bg = true;

  friend bool operator==(const text_attr&, const text_attr&) = default;
};

// The attribute the console starts with: the terminal's default colours.
inline constexpr text_attr kDefaultAttr{};

// A PC attribute byte as the program gives it (a cell put back, say):
// with DOS colours all of it; before them, 7 (light grey on black, the
// start-up attribute) stands for the terminal's own colours.
text_attr attr_of_byte(std::uint8_t byte, bool dos_colours);

// textcolor: foreground and blink from `color`, the background kept.
text_attr with_textcolor(text_attr attr, int color);

// Appends the SGR sequence that selects `attr`, from a reset:
//   ESC [ 0 ; fg ; bg [; 5] m
// fg: 39 (default), 30-37 (colours 0-7), 90-97 (bright colours 8-15, the
// ECMA-48 bright set, so no bold face is implied); bg: 49 (default) or
// 40-47; 5 (blink) when bit 7 is set.
void append_sgr(text_attr attr, std::string& out);

}  // namespace subprog::platform
