// SPDX-License-Identifier: MIT
// The PC code pages the console's screen can show, 866 (Cyrillic) and 437
// (the original PC set: Western European letters, Greek and maths signs):
// the glyph of every byte, and the way back from Unicode.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace subprog::platform {

// The Unicode character each code page 866 byte shows on a PC text screen.
// Codes 1-31 and 127 are the text-mode pictures (smileys, card suits,
// arrows), not control functions; code 0 shows as a blank.
extern const std::array<char32_t, 256> kCp866Glyphs;
// The same for code page 437: the same pictures for 1-31 and 127, its own
// letters and signs from 128 up, the box-drawing block at the same codes.
extern const std::array<char32_t, 256> kCp437Glyphs;

enum class code_page { cp866, cp437 };

// The glyphs of `page`.
const char32_t* glyphs_of(code_page page);

// How the terminal wants its characters.
enum class encoding {
  utf8,   // the glyph as UTF-8
  cp866,  // the byte itself: the terminal already speaks code page 866
  ascii,  // printable ASCII as is, everything else '?'
};

// Appends the glyph of `code` in code page 866 to `out` in encoding `enc`.
void append_glyph(std::uint8_t code, encoding enc, std::string& out);
// The same for a code of `page`; on a terminal that speaks code page 866,
// a glyph of another page as its 866 byte, '?' where 866 has none.
void append_glyph(std::uint8_t code, code_page page, encoding enc, std::string& out);

// The code page 866 byte whose glyph is `ch`, or -1 when it has none.
int cp866_from_unicode(char32_t ch);
// The code of `page` whose glyph is `ch`, or -1 when it has none.
int code_from_unicode(char32_t ch, code_page page);

// A glyph named by code rather than by a byte with a control meaning (see
// program_text_decoder).
inline constexpr std::uint16_t kGlyphUnit = 0x100;

// The program's text, as the console takes it: bytes of the screen's code
// page, or UTF-8. UTF-8 text becomes the codes of the screen's code page:
// an ASCII byte as it is (controls keep their meaning), any other
// character as kGlyphUnit | its code, or '?' where the page has no such
// glyph (a broken sequence: '?' for each byte of it). A character cut at
// the end of one piece of text is completed by the next.
class program_text_decoder {
 public:
  program_text_decoder() = default;
  program_text_decoder(bool utf8, code_page page) : utf8_(utf8), page_(page) {}

  bool utf8() const { return utf8_; }
  // Appends the units of `bytes` to `units`.
  void decode(std::string_view bytes, std::vector<std::uint16_t>& units);

 private:
  void finish(std::vector<std::uint16_t>& units);

  bool utf8_ = false;
  code_page page_ = code_page::cp866;
  std::uint32_t partial_ = 0;  // the bits of a character begun
  int partial_length_ = 0;     // its length in bytes, 0 when none is begun
  int partial_got_ = 0;        // the bytes of it seen so far
};

// The UTF-8 form of a line of codes of `page` for a program whose text is
// UTF-8: bytes below 0x80 as they are, every other code as its glyph.
std::string utf8_of_codes(std::string_view codes, code_page page);

// Picks the terminal encoding from a locale name (as LC_ALL, LC_CTYPE or LANG
// give it, may be null or empty) and that locale's codeset (nl_langinfo
// CODESET, null when the locale could not be loaded). No locale, or the
// plain "C"/"POSIX" one, says nothing about the terminal: UTF-8 then.
encoding encoding_for_locale(const char* name, const char* codeset);

}  // namespace subprog::platform
