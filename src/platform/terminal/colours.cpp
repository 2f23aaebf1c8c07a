// SPDX-License-Identifier: MIT
#include "terminal/colours.hpp"

namespace subprog::platform {

const std::uint8_t kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

text_attr attr_of_byte(std::uint8_t byte, bool dos_colours) {
  if (!dos_colours && byte == kDefaultAttr.byte) return kDefaultAttr;
  return text_attr{byte, false, false};
}

text_attr with_textcolor(text_attr attr, int color) {
  const auto bits = static_cast<std::uint8_t>(color & 0x8F);
  attr.byte = static_cast<std::uint8_t>((attr.byte & 0x70) | bits);
  attr.default_fg = false;
  return attr;
}

void append_sgr(text_attr attr, std::string& out) {
  out += "\x1b[0;";
  if (attr.default_fg) {
    out += "39";
  } else {
    const int fg = attr.byte & 0x0F;
    // Colour 12 has bit 3 set, so it gives 90 + kPcToAnsi[4] = 91, bright red.
    out += std::to_string((fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7]);
  }
  out += ';';
  if (attr.default_bg) {
    out += "49";
  } else {
    out += std::to_string(40 + kPcToAnsi[(attr.byte >> 4) & 7]);
  }
  if ((attr.byte & 0x80) != 0) out += ";5";
  out += 'm';
}

}  // namespace subprog::platform
