// SPDX-License-Identifier: MIT
#include "sys/report.hpp"

#include "sys/sysio.hpp"

namespace subprog::platform {
namespace {

// The length of the well-formed UTF-8 character at the start of `s`, 0 when
// none starts there (RFC 3629: no overlong forms, no surrogates, nothing
// past U+10FFFF).
std::size_t utf8_length(const unsigned char* s, std::size_t left) noexcept {
  const unsigned char lead = s[0];
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || s[1] < low || s[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  }
  return length;
}

// The escape of one byte into `esc` (up to 4 bytes); its length, 0 when the
// byte goes out as it is.
std::size_t escape_of(unsigned char c, bool control, char* esc) noexcept {
  static constexpr char kNamed[] = "abtnvfr";  // 7 to 13
  if (c == '\\') {
    esc[0] = esc[1] = '\\';
    return 2;
  }
  if (!control) return 0;
  esc[0] = '\\';
  if (c >= 7 && c <= 13) {
    esc[1] = kNamed[c - 7];
    return 2;
  }
  esc[1] = static_cast<char>('0' + (c >> 6));
  esc[2] = static_cast<char>('0' + ((c >> 3) & 7));
  esc[3] = static_cast<char>('0' + (c & 7));
  return 4;
}

}  // namespace

std::size_t escape_name(std::string_view name, char* out, std::size_t room) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  std::size_t used = 0;
  std::size_t k = 0;
  while (k < n) {
    // How many bytes go together, and whether they are a control.
    std::size_t run = 1;
    bool control = s[k] < 0x20 || s[k] == 0x7F || (s[k] >= 0x80 && s[k] <= 0x9F);
    if (s[k] >= 0xC2) {
      run = utf8_length(s + k, n - k);
      // U+0080-U+009F, the C1 controls as UTF-8 encodes them.
      control = run == 2 && s[k] == 0xC2 && s[k + 1] <= 0x9F;
      if (run == 0) run = 1;
    }
    // Out, escaped or as it is, whole or not at all.
    char esc[2][4];
    std::size_t lengths[2] = {0, 0};
    std::size_t needed = 0;
    for (std::size_t j = 0; j < run; ++j) {
      const std::size_t e = j < 2 ? escape_of(s[k + j], control, esc[j]) : 0;
      if (j < 2) lengths[j] = e;
      needed += e != 0 ? e : 1;
    }
    if (used + needed > room) break;
    for (std::size_t j = 0; j < run; ++j) {
      if (j < 2 && lengths[j] != 0) {
        for (std::size_t b = 0; b < lengths[j]; ++b) out[used++] = esc[j][b];
      } else {
        out[used++] = static_cast<char>(s[k + j]);
      }
    }
    k += run;
  }
  return used;
}

std::string escaped_name(std::string_view name) {
  std::string out(4 * name.size(), '\0');
  out.resize(escape_name(name, out.data(), out.size()));
  return out;
}

report_line& report_line::text(std::string_view words) noexcept {
  for (const char c : words) {
    if (used_ == kText) break;
    buf_[used_++] = c;
  }
  return *this;
}

report_line& report_line::name(std::string_view file) noexcept {
  used_ += escape_name(file, buf_ + used_, kText - used_);
  return *this;
}

report_line& report_line::number(int n) noexcept {
  char digits[16];
  int k = 0;
  unsigned u = n < 0 ? 0U - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    digits[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) text("-");
  while (k > 0 && used_ < kText) buf_[used_++] = digits[--k];
  return *this;
}

std::string_view report_line::finished() noexcept {
  buf_[used_++] = '\n';  // kText leaves room for it
  return {buf_, used_};
}

void report_line::send() noexcept {
  const std::string_view line = finished();
  (void)signal_safe_write_full(2, line.data(), line.size());
}

}  // namespace subprog::platform
