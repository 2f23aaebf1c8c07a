// SPDX-License-Identifier: MIT
// Code page 866: the glyph of every byte, and the way back from Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace subprog::platform {

// The Unicode character each code page 866 byte shows on a PC text screen.
// Codes 1-31 and 127 are the text-mode pictures (smileys, card suits,
// arrows), not control functions; code 0 shows as a blank.
extern const char32_t kCp866Glyphs[256];

// How the terminal wants its characters.
enum class encoding {
  utf8,   // the glyph as UTF-8
  cp866,  // the byte itself: the terminal already speaks code page 866
  ascii,  // printable ASCII as is, everything else '?'
};

// Appends the glyph of `code` to `out` in encoding `enc`.
void append_glyph(std::uint8_t code, encoding enc, std::string& out);

// The code page 866 byte whose glyph is `ch`, or -1 when it has none.
int cp866_from_unicode(char32_t ch);

// Picks the terminal encoding from a locale name (as LC_ALL, LC_CTYPE or LANG
// give it, may be null or empty) and that locale's codeset (nl_langinfo
// CODESET, null when the locale could not be loaded). No locale, or the
// plain "C"/"POSIX" one, says nothing about the terminal: UTF-8 then.
encoding encoding_for_locale(const char* name, const char* codeset);

}  // namespace subprog::platform
