// SPDX-License-Identifier: MIT
// One line for standard error, built without allocating, so that a signal
// handler can send it: "PROGRAM: NAME: what happened".
//
// File names go out with their control bytes as C-style backslash escapes,
// so that a name holding ESC or BEL reaches the terminal as text and never
// as a command to it (a name with "ESC ] 0 ; ... BEL" would retitle the
// window):
//   BEL BS HT LF VT FF CR      \a \b \t \n \v \f \r
//   other C0 bytes, DEL        \ooo, three octal digits (ESC is \033)
//   C1 controls (0x80-0x9F)    \ooo, each byte: a lone byte of that range,
//                              or the two bytes of U+0080-U+009F in UTF-8
//   backslash                  \\ (so that every escape reads back one way)
// Every other byte, UTF-8 characters and bytes of other encodings from
// 0xA0 up, goes out as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace subprog::platform {

// Writes `name` escaped as above into `out`, at most `room` bytes and never
// part of an escape; returns the bytes written. Async-signal-safe.
std::size_t escape_name(std::string_view name, char* out, std::size_t room) noexcept;

// `name` escaped as above.
std::string escaped_name(std::string_view name);

class report_line {
 public:
  report_line& text(std::string_view words) noexcept;
  report_line& name(std::string_view file) noexcept;  // escaped
  report_line& number(int n) noexcept;
  // Writes the line (with a line break added) to standard error in one
  // write(2). Async-signal-safe.
  void send() noexcept;
  // The line with its line break added, for a caller that writes it
  // itself (once; then send no more). Async-signal-safe.
  std::string_view finished() noexcept;

 private:
  // Room for the longest path escaped (4 bytes a byte) and the words.
  static constexpr std::size_t kRoom = 4 * 4096 + 256;
  static constexpr std::size_t kText = kRoom - 1;  // and the line break
  char buf_[kRoom];
  std::size_t used_ = 0;
};

}  // namespace subprog::platform
