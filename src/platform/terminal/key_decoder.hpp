// SPDX-License-Identifier: MIT
// Keyboard bytes from a terminal -> DOS key codes. Pure: bytes and the time
// they arrived go in, key codes come out; no descriptors, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/code_pages.hpp"

namespace subprog::platform {

// The PC keys that DOS reports as 0 followed by a scan code and that a
// terminal sends as a control sequence.
// clang-format off
enum class pc_key : std::uint8_t {
  up, down, right, left, home, end, pg_up, pg_dn, ins, del,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  back_tab,
};
// clang-format on

// Modifier bits as terminals number them: the modifier parameter is 1 plus
// these. Meta, which some terminals send for the Alt key, counts as Alt.
inline constexpr std::uint8_t kShiftBit = 1;
inline constexpr std::uint8_t kAltBit = 2;
inline constexpr std::uint8_t kCtrlBit = 4;
inline constexpr std::uint8_t kMetaBit = 8;

// A control sequence that stands for a PC key, reduced to its introducer
// ('[' for CSI, 'O' for SS3), the key's number for the CSI n ~ keys, and its
// final byte; the modifier parameter is left out. `modifiers` are the ones
// that the sequence means by itself (rxvt's Shift+arrows, for example).
struct scan_code {
  const char* sequence;
  pc_key key;
  std::uint8_t modifiers;
};

// Every control sequence the decoder knows, grouped by terminal family.
extern const scan_code kScanCodes[];
extern const std::size_t kScanCodeCount;

// Alt+key as terminals send it, ESC and then the key: the key's byte and
// the PC's scan code for Alt with it.
struct alt_key {
  char key;
  std::uint8_t scan;
};
extern const alt_key kAltKeys[];
extern const std::size_t kAltKeyCount;

// How far the scan of the control sequence at the front of the pending
// bytes has got (key_decoder.cpp), kept between reads.
struct scan_progress {
  std::size_t end = 0;         // bytes from the ESC looked at; 0: not started
  std::size_t params_end = 0;  // where the parameter bytes ended, once past them
  bool past_params = false;
  bool well_formed = true;
};

class key_decoder {
 public:
  // How long after an ESC with nothing behind it the ESC counts as the Esc
  // key. A terminal writes a key's whole sequence at once, so its bytes
  // normally come in one read; the time-out only matters when a link splits
  // them, and 50 ms still feels instant to a person pressing Esc.
  static constexpr long kEscTimeoutMs = 50;

  // Keys come in the terminal's encoding `enc`; a typed character becomes
  // its code in the screen's code page `page`.
  explicit key_decoder(encoding enc = encoding::utf8, code_page page = code_page::cp866)
      : enc_(enc), page_(page) {}

  // Bytes read from the terminal at time `now_ms` (any monotonic clock).
  void feed(const char* data, std::size_t size, long now_ms);
  void feed(const std::string& bytes, long now_ms) { feed(bytes.data(), bytes.size(), now_ms); }

  // Time has passed with no input: a pending ESC (or unfinished character)
  // is decided once kEscTimeoutMs have gone by since its first byte.
  void advance(long now_ms);

  // When advance() must be called next, or -1 when nothing is pending.
  long deadline() const;

  // Key codes decoded so far, in order; an extended key is 0 then its scan.
  bool has_key() const { return !keys_.empty(); }
  int next_key();

  // A cursor position report (ESC [ row ; col R) is expected: the next one
  // is taken as that and not as a key.
  void expect_cursor_report() { ++reports_expected_; }
  // Takes the last cursor report received; false when there is none.
  bool take_cursor_report(int& col, int& row);

 private:
  void decode_pending(long now_ms);
  void consume(std::size_t count);
  bool decode_escape(bool timed_out);
  bool decode_sequence(std::size_t& used);
  bool decode_utf8(bool timed_out);
  void push_plain(std::uint8_t byte);
  void push_extended(std::uint8_t scan);

  encoding enc_;
  code_page page_;
  std::string_view rest() const { return std::string_view(pending_).substr(head_); }

  std::string pending_;        // bytes received; those from head_ on not yet decided
  std::vector<long> arrival_;  // when each of them arrived
  std::size_t head_ = 0;
  scan_progress scan_;
  std::deque<int> keys_;
  bool alt_prefix_ = false;  // an extra ESC came first: the next key with Alt
  int reports_expected_ = 0;
  bool have_report_ = false;
  int report_col_ = 0;
  int report_row_ = 0;
};

}  // namespace subprog::platform
