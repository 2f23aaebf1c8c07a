// SPDX-License-Identifier: MIT
#include "terminal/code_pages.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace subprog::platform {

namespace {

// The glyphs of the two pages, in ranges of codes: below 0x80 and from
// 0xB0 to 0xDF both show the same.
// clang-format off
// 0x00-0x7F: the text-mode pictures of the control codes, ASCII; 0x7F is
// the house.
constexpr char32_t kLowGlyphs[0x80] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
};

// 0xB0-0xDF: shades, box drawing, blocks.
constexpr char32_t kBoxGlyphs[0x30] = {
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
};

// Code page 866's own: 0x80-0xAF А-Я, а-п; 0xE0-0xFF р-я, Ukrainian and
// Belarusian letters, signs, the no-break space.
constexpr char32_t kCp866Own[0x50] = {
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u2116', U'\u00A4', U'\u25A0', U'\u00A0',
};

// Code page 437's own: 0x80-0xAF Western European letters, currency and
// punctuation; 0xE0-0xFF Greek letters, maths signs, the no-break space.
constexpr char32_t kCp437Own[0x50] = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};
// clang-format on

// A page's 256 glyphs: the shared ranges, and its own from 0x80 to 0xAF
// and from 0xE0 up.
constexpr std::array<char32_t, 256> page_glyphs(const char32_t (&own)[0x50]) {
  std::array<char32_t, 256> glyphs{};
  std::copy_n(kLowGlyphs, 0x80, glyphs.begin());
  std::copy_n(own, 0x30, glyphs.begin() + 0x80);
  std::copy_n(kBoxGlyphs, 0x30, glyphs.begin() + 0xB0);
  std::copy_n(own + 0x30, 0x20, glyphs.begin() + 0xE0);
  return glyphs;
}

}  // namespace

constexpr std::array<char32_t, 256> kCp866Glyphs = page_glyphs(kCp866Own);
constexpr std::array<char32_t, 256> kCp437Glyphs = page_glyphs(kCp437Own);

namespace {

void append_utf8(char32_t ch, std::string& out) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

// Unicode -> code page 866, sorted by character for a binary search.
struct reverse_entry {
  char32_t ch;
  std::uint8_t code;
};

constexpr std::array<reverse_entry, 256> make_reverse(const std::array<char32_t, 256>& glyphs) {
  std::array<reverse_entry, 256> table{};
  for (int code = 0; code < 256; ++code) {
    table[code] = {glyphs[code], static_cast<std::uint8_t>(code)};
  }
  // Code 0 and code 32 both show a blank; the space key means 32.
  table[0].ch = 0;
  std::sort(table.begin(), table.end(),
            [](const reverse_entry& a, const reverse_entry& b) { return a.ch < b.ch; });
  return table;
}

bool contains_no_case(std::string_view text, std::string_view word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

}  // namespace

void append_glyph(std::uint8_t code, encoding enc, std::string& out) {
  switch (enc) {
    case encoding::utf8:
      append_utf8(kCp866Glyphs[code], out);
      return;
    case encoding::cp866:
      // Control bytes would act on the terminal; their pictures have no
      // other form there, so they show as '?'. Code 0 is a blank.
      if (code == 0) {
        out.push_back(' ');
      } else if (code < 0x20 || code == 0x7F) {
        out.push_back('?');
      } else {
        out.push_back(static_cast<char>(code));
      }
      return;
    case encoding::ascii:
      if (code == 0) {
        out.push_back(' ');
      } else if (code >= 0x20 && code < 0x7F) {
        out.push_back(static_cast<char>(code));
      } else {
        out.push_back('?');
      }
      return;
  }
}

int cp866_from_unicode(char32_t ch) { return code_from_unicode(ch, code_page::cp866); }

int code_from_unicode(char32_t ch, code_page page) {
  // Made by the compiler: nothing is sorted when the program runs.
  static constexpr std::array<reverse_entry, 256> cp866 = make_reverse(kCp866Glyphs);
  static constexpr std::array<reverse_entry, 256> cp437 = make_reverse(kCp437Glyphs);
  const auto& reverse = page == code_page::cp437 ? cp437 : cp866;
  if (ch == 0) return 0;
  auto it = std::lower_bound(reverse.begin(), reverse.end(), ch,
                             [](const reverse_entry& r, char32_t c) { return r.ch < c; });
  if (it == reverse.end() || it->ch != ch) return -1;
  return it->code;
}

const char32_t* glyphs_of(code_page page) {
  return page == code_page::cp437 ? kCp437Glyphs.data() : kCp866Glyphs.data();
}

void append_glyph(std::uint8_t code, code_page page, encoding enc, std::string& out) {
  if (page == code_page::cp866 || enc != encoding::cp866) {
    if (enc == encoding::utf8) {
      append_utf8(glyphs_of(page)[code], out);
    } else {
      append_glyph(code, enc, out);
    }
    return;
  }
  // Another page's glyph on a terminal of code page 866: its 866 byte.
  const char32_t glyph = kCp437Glyphs[code];
  const int there = code < 0x80 ? code : cp866_from_unicode(glyph);
  append_glyph(there < 0 ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(there),
               encoding::cp866, out);
}

// ---- Program text --------------------------------------------------------

void program_text_decoder::decode(std::string_view bytes, std::vector<std::uint16_t>& units) {
  for (const char ch : bytes) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (!utf8_) {
      units.push_back(byte);
      continue;
    }
    if (partial_length_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        partial_ = (partial_ << 6) | (byte & 0x3F);
        if (++partial_got_ == partial_length_) finish(units);
        continue;
      }
      // A character broken off: '?' for what of it came, then this byte
      // anew.
      units.insert(units.end(), static_cast<std::size_t>(partial_got_), '?');
      partial_length_ = 0;
    }
    if (byte < 0x80) {
      units.push_back(byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      partial_ = byte & 0x1F;
      partial_length_ = 2;
      partial_got_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      partial_ = byte & 0x0F;
      partial_length_ = 3;
      partial_got_ = 1;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      partial_ = byte & 0x07;
      partial_length_ = 4;
      partial_got_ = 1;
    } else {
      units.push_back('?');  // a continuation byte alone, or no lead byte at all
    }
  }
}

void program_text_decoder::finish(std::vector<std::uint16_t>& units) {
  const char32_t ch = partial_;
  const int length = partial_length_;
  partial_length_ = 0;
  // Overlong forms, surrogates and values past Unicode are no characters.
  const bool well_formed = !(length == 3 && ch < 0x800) && !(length == 4 && ch < 0x10000) &&
                           !(ch >= 0xD800 && ch <= 0xDFFF) && ch <= 0x10FFFF;
  const int code = well_formed ? code_from_unicode(ch, page_) : -1;
  if (code <= 0) {
    units.insert(units.end(), static_cast<std::size_t>(well_formed ? 1 : length), '?');
    return;
  }
  units.push_back(static_cast<std::uint16_t>(kGlyphUnit | code));
}

std::string utf8_of_codes(std::string_view codes, code_page page) {
  std::string out;
  out.reserve(codes.size());
  for (const char ch : codes) {
    const auto code = static_cast<std::uint8_t>(ch);
    if (code < 0x80) {
      out.push_back(ch);
    } else {
      append_utf8(glyphs_of(page)[code], out);
    }
  }
  return out;
}

encoding encoding_for_locale(const char* name, const char* codeset) {
  std::string_view locale = name == nullptr ? "" : name;
  if (locale.empty() || locale == "C" || locale == "POSIX") return encoding::utf8;
  // The codeset the C library reports for the locale, when it could load
  // it; otherwise what the name itself says ("xx_YY.CODESET").
  std::string_view set = codeset != nullptr ? std::string_view(codeset) : locale;
  if (contains_no_case(set, "UTF-8") || contains_no_case(set, "UTF8")) {
    return encoding::utf8;
  }
  if (contains_no_case(set, "866")) return encoding::cp866;
  if (codeset == nullptr && locale.find('.') == std::string_view::npos) {
    // A name without a codeset that could not be loaded tells nothing.
    return encoding::utf8;
  }
  return encoding::ascii;
}

}  // namespace subprog::platform
