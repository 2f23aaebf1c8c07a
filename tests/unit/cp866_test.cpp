// SPDX-License-Identifier: MIT
#include "terminal/cp866.hpp"

#include <gtest/gtest.h>

#include <string>

namespace subprog::platform {
namespace {

// Returns what append_glyph adds to an empty string; despite the name, the bytes are in whichever
// encoding enc selects.
std::string utf8(std::uint8_t code, encoding enc = encoding::utf8) {
  std::string out;
  append_glyph(code, enc, out);
  return out;
}

TEST(Cp866, Glyphs) {
  struct Case {
    std::uint8_t code;
    const char* glyph;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"},      {0x02, "☻"}, {0x03, "♥"}, {0x07, "•"}, {0x0A, "◙"},
      {0x0D, "♪"}, {0x0F, "☼"},      {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"},
      {0x7E, "~"}, {0x7F, "⌂"},      {0x80, "А"}, {0x8F, "П"}, {0x9F, "Я"}, {0xA0, "а"},
      {0xAF, "п"}, {0xB0, "░"},      {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xDB, "█"},
      {0xDF, "▀"}, {0xE0, "р"},      {0xEF, "я"}, {0xF0, "Ё"}, {0xF1, "ё"}, {0xFC, "№"},
      {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(utf8(c.code), c.glyph);
  }
}

TEST(Cp866, CyrillicRunsAreContiguous) {
  for (int i = 0; i < 32; ++i) {
    // For i = 1, code 0x81 must hold the letter one code point after U'А'.
    EXPECT_EQ(kCp866Glyphs[0x80 + i], U'А' + i) << i;
    // а-п at 0xA0-0xAF, р-я at 0xE0-0xEF: the box-drawing block between.
    const int lower = i < 16 ? 0xA0 + i : 0xE0 + (i - 16);
    EXPECT_EQ(kCp866Glyphs[lower], U'а' + i) << i;
  }
}

TEST(Cp866, RoundTripFromUnicode) {
  // Starts at 1 because code 0 shows as a space too, and a space maps back to 0x20, so code 0
  // cannot round-trip.
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(cp866_from_unicode(kCp866Glyphs[code]), code) << code;
  }
  EXPECT_EQ(cp866_from_unicode(U' '), 0x20) << "the space key, not code 0";
  EXPECT_EQ(cp866_from_unicode(U'€'), -1);
  EXPECT_EQ(cp866_from_unicode(U'é'), -1);
}

TEST(Cp866, FallbackEncodings) {
  EXPECT_EQ(utf8(0x80, encoding::ascii), "?");
  EXPECT_EQ(utf8(0x01, encoding::ascii), "?");
  EXPECT_EQ(utf8('A', encoding::ascii), "A");
  EXPECT_EQ(utf8(0x80, encoding::cp866), "\x80");
  EXPECT_EQ(utf8(0x1B, encoding::cp866), "?") << "never a raw control byte";
  EXPECT_EQ(utf8(0x00, encoding::cp866), " ");
}

TEST(Cp866, EncodingForLocale) {
  struct Case {
    const char* name;
    const char* codeset;
    encoding want;
  };
  // A known codeset decides, except for C and POSIX; with a null codeset, the part of the name
  // after the dot does.
  const Case cases[] = {
      {nullptr, nullptr, encoding::utf8},  // nothing set
      {"", nullptr, encoding::utf8},
      {"C", "ANSI_X3.4-1968", encoding::utf8},  // says nothing of the terminal
      {"POSIX", "ANSI_X3.4-1968", encoding::utf8},
      {"C.UTF-8", "UTF-8", encoding::utf8},
      {"ru_RU.UTF-8", nullptr, encoding::utf8},  // not installed: the name
      {"ru_RU.utf8", nullptr, encoding::utf8},
      {"ru_RU.KOI8-R", "KOI8-R", encoding::ascii},
      {"ru_RU.KOI8-R", nullptr, encoding::ascii},
      {"ru_RU.CP866", "CP866", encoding::cp866},
      {"en_US", "ISO-8859-1", encoding::ascii},
      {"en_US", nullptr, encoding::utf8},  // no codeset known at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    EXPECT_EQ(encoding_for_locale(c.name, c.codeset), c.want);
  }
}

}  // namespace
}  // namespace subprog::platform
