// SPDX-License-Identifier: MIT
#include "terminal/code_pages.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace subprog::platform {
namespace {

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
    EXPECT_EQ(kCp866Glyphs[0x80 + i], U'А' + i) << i;
    // а-п at 0xA0-0xAF, р-я at 0xE0-0xEF: the box-drawing block between.
    const int lower = i < 16 ? 0xA0 + i : 0xE0 + (i - 16);
    EXPECT_EQ(kCp866Glyphs[lower], U'а' + i) << i;
  }
}

TEST(Cp866, RoundTripFromUnicode) {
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

std::string glyph_of(std::uint8_t code, code_page page, encoding enc = encoding::utf8) {
  std::string out;
  append_glyph(code, page, enc, out);
  return out;
}

TEST(Cp437, Glyphs) {
  struct Case {
    std::uint8_t code;
    const char* glyph;
  };
  const Case cases[] = {
      {0x01, "☺"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"}, {0x82, "é"}, {0x8E, "Ä"},
      {0x9B, "¢"}, {0x9C, "£"}, {0x9E, "₧"}, {0x9F, "ƒ"}, {0xA4, "ñ"}, {0xA8, "¿"},
      {0xAB, "½"}, {0xAC, "¼"}, {0xAF, "»"}, {0xB0, "░"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xDB, "█"}, {0xE0, "α"}, {0xE1, "ß"}, {0xE3, "π"}, {0xE6, "µ"}, {0xEC, "∞"},
      {0xF1, "±"}, {0xF8, "°"}, {0xFB, "√"}, {0xFD, "²"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(glyph_of(c.code, code_page::cp437), c.glyph);
  }
}

TEST(Cp437, RoundTripFromUnicodeAndTheOtherPage) {
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(code_from_unicode(kCp437Glyphs[code], code_page::cp437), code) << code;
  }
  EXPECT_EQ(code_from_unicode(U'é', code_page::cp866), -1);
  EXPECT_EQ(code_from_unicode(U'Ж', code_page::cp437), -1);
  // On a terminal that speaks code page 866: the shared box drawing as its
  // own byte, a letter 866 lacks as '?'.
  EXPECT_EQ(glyph_of(0xC9, code_page::cp437, encoding::cp866), "\xC9");
  EXPECT_EQ(glyph_of(0x82, code_page::cp437, encoding::cp866), "?");
  EXPECT_EQ(glyph_of(0xF8, code_page::cp437, encoding::cp866), "\xF8") << "°, in both pages";
}

// The units a decoder gives for `pieces` of text, written one after the
// other.
std::vector<std::uint16_t> decoded(bool utf8, code_page page,
                                   std::initializer_list<std::string_view> pieces) {
  program_text_decoder decoder(utf8, page);
  std::vector<std::uint16_t> units;
  for (std::string_view piece : pieces) decoder.decode(piece, units);
  return units;
}

std::uint16_t g(int code) { return static_cast<std::uint16_t>(kGlyphUnit | code); }

TEST(ProgramText, Utf8BecomesTheScreensCodes) {
  using units = std::vector<std::uint16_t>;
  struct Case {
    const char* why;
    code_page page;
    std::initializer_list<std::string_view> pieces;
    units want;
  };
  const Case cases[] = {
      {"ASCII and its controls as they are",
       code_page::cp866,
       {"a\n\r\x07"},
       units{'a', '\n', '\r', 7}},
      {"Cyrillic in 866", code_page::cp866, {"Пр"}, units{g(0x8F), g(0xE0)}},
      {"Western letters in 437", code_page::cp437, {"é£"}, units{g(0x82), g(0x9C)}},
      {"a letter the page lacks", code_page::cp866, {"é"}, units{'?'}},
      {"a picture is a glyph, never the bell", code_page::cp437, {"•☺"}, units{g(7), g(1)}},
      {"a character cut between two writes",
       code_page::cp437,
       {"\xC3", "\xA9x"},
       units{g(0x82), 'x'}},
      {"a broken sequence: '?' a byte, the next byte anew",
       code_page::cp437,
       {"\xC3x"},
       units{'?', 'x'}},
      {"a lone continuation byte", code_page::cp437, {"\x80"}, units{'?'}},
      {"an overlong form", code_page::cp437, {"\xE0\x80\xAF"}, units{'?', '?', '?'}},
      {"a surrogate", code_page::cp437, {"\xED\xA0\x80"}, units{'?', '?', '?'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(decoded(true, c.page, c.pieces), c.want);
  }
  EXPECT_EQ(decoded(false, code_page::cp866, {"\x8F\xE0"}), (units{0x8F, 0xE0}))
      << "code page text is taken as it is";
}

TEST(ProgramText, LineInputGivesUtf8Back) {
  EXPECT_EQ(utf8_of_codes("\x82t\x82\n", code_page::cp437), "\xC3\xA9t\xC3\xA9\n");
  EXPECT_EQ(utf8_of_codes("\x8F", code_page::cp866), "П");
}

}  // namespace
}  // namespace subprog::platform
