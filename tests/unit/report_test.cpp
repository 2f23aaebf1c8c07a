// SPDX-License-Identifier: MIT
// The standard-error line: file names with their control bytes escaped, so
// that no name can send a command to the terminal.
#include "sys/report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace subprog::platform {
namespace {

// A check on single bytes would not do here: the emoji's bytes 9F 98 80 all lie in 0x80 to 0x9F,
// yet they pass, while a lone 9B is escaped.
TEST(Report, ControlBytesEscaped) {
  struct row {
    const char* why;
    std::string name;
    // In these literals "\\033" is four characters, a backslash and three octal digits.
    std::string shown;
  };
  const row rows[] = {
      {"plain", "log.txt", "log.txt"},
      {"a title change (OSC 0, ended by BEL)", "a\x1b]0;owned\a.txt", "a\\033]0;owned\\a.txt"},
      {"the named escapes", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {"other C0 bytes and DEL in octal", std::string("\x01\x1f\x7f", 3), "\\001\\037\\177"},
      {"a backslash, so that an escape reads back one way", "a\\033", "a\\\\033"},
      {"UTF-8 Cyrillic as it is", "\xd0\xbb\xd0\xbe\xd0\xb3", "\xd0\xbb\xd0\xbe\xd0\xb3"},
      {"a 4-byte UTF-8 character as it is", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"CSI as a lone C1 byte",
       "x\x9b"
       "31m",
       "x\\233"
       "31m"},
      {"CSI as UTF-8 U+009B",
       "x\xc2\x9b"
       "31m",
       "x\\302\\233"
       "31m"},
      {"U+00A0, the first after the C1 range, as it is", "\xc2\xa0", "\xc2\xa0"},
      {"bytes of an 8-bit encoding from 0xA0 up as they are", "\xe0\xa0", "\xe0\xa0"},
      {"a truncated UTF-8 lead byte as it is", "\xd0", "\xd0"},
      {"an overlong form of '/' is no character: its bytes alone", "\xc0\xaf", "\xc0\xaf"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(escaped_name(r.name), r.shown);
  }
}

TEST(Report, NoEscapeIsCutInTwo) {
  // Room for three bytes: "ab", and the escape of ESC, four bytes, is
  // left out whole.
  char out[6];
  // The literal is split because a hex escape would take the c as another digit. The limit is 3,
  // not the size of out; after "ab" one byte is left, which c would fit, but output stops at the
  // escape that does not.
  const std::size_t n = escape_name(
      "ab\x1b"
      "c",
      out, 3);
  EXPECT_EQ(std::string(out, n), "ab");
  // U+009B becomes \302\233, eight bytes; six would hold the first escape alone, yet nothing is
  // written.
  EXPECT_EQ(escape_name("\xc2\x9b", out, 6), 0u)
      << "a character's escapes go out whole or not at all";
}

TEST(Report, OneLineOnStandardError) {
  testing::internal::CaptureStderr();
  report_line line;
  line.text("apnd: ").name("bad\x1b[2Jname").text(": error ").number(-28);
  line.send();
  // No piece passed in holds a newline, so report_line adds it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "apnd: bad\\033[2Jname: error -28\n");
}

}  // namespace
}  // namespace subprog::platform
