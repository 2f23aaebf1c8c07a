// Keyboard bytes from a terminal -> DOS key codes. Pure: bytes and the time
// they arrived go in, key codes come out; no descriptors, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.hpp"

namespace subprog::platform {

// A key that DOS reports as 0 followed by a scan code, and the escape
// sequence or Alt combination that stands for it on a terminal.
// Zero in a variant column: that combination has no code of its own on the
// PC, and the plain key's code is given.
struct ScanCode {
  const char* sequence;  // the bytes after ESC, without modifier parameter
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

// Every escape sequence the decoder knows, grouped by terminal family.
extern const ScanCode kScanCodes[];
extern const std::size_t kScanCodeCount;

class KeyDecoder {
 public:
  // How long after an ESC with nothing behind it the ESC counts as the Esc
  // key. A terminal writes a key's whole sequence at once, so its bytes
  // normally come in one read; the time-out only matters when a link splits
  // them, and 50 ms still feels instant to a person pressing Esc.
  static constexpr long kEscTimeoutMs = 50;

  explicit KeyDecoder(Encoding enc = Encoding::kUtf8) : enc_(enc) {}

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
  bool decode_csi(std::size_t& used);
  bool decode_utf8(bool timed_out);
  void push_plain(std::uint8_t byte);
  void push_extended(std::uint8_t scan);

  Encoding enc_;
  std::string_view rest() const { return std::string_view(pending_).substr(head_); }

  std::string pending_;        // bytes received; those from head_ on not yet decided
  std::vector<long> arrival_;  // when each of them arrived
  std::size_t head_ = 0;
  std::deque<int> keys_;
  bool alt_prefix_ = false;  // an extra ESC came first: the next key with Alt
  int reports_expected_ = 0;
  bool have_report_ = false;
  int report_col_ = 0;
  int report_row_ = 0;
};

}  // namespace subprog::platform
