// SPDX-License-Identifier: MIT
// Fuzzes the key decoder with arbitrary terminal bytes arriving at arbitrary
// times, in any of the terminal encodings. Properties:
//  1. It never crashes and never hangs: after any call at time `now`, a
//     pending key is decided no later than one time-out ahead (deadline()
//     is -1 or at most now + kEscTimeoutMs), and once time reaches the
//     deadline nothing is pending any more.
//  2. Key codes are bytes, and every extended key is 0 followed by a
//     non-zero scan code.
//  3. 27 comes only from a lone Esc. A standalone 27 (not the scan code of
//     an extended key) needs an ESC byte of its own among those fed so far
//     that cannot start a sequence: the next byte came a whole time-out
//     later or not at all by now, or is another ESC or a control byte. At
//     every point the 27s given so far are at most as many as those ESC
//     bytes.
//  4. An ESC fed on its own to an idle decoder, followed by the time-out,
//     gives exactly the key 27.
//  5. No byte of a complete CSI or SS3 sequence is a typed key: such a
//     sequence (ECMA-48: ESC [ or ESC O, parameter bytes 0x30-0x3F,
//     intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E; the Linux
//     console's ESC [ [ takes one more final byte, and rxvt's CSI n $ ends
//     at its '$'), perhaps with an ESC before it for Alt, fed at once to an
//     idle decoder with a key after it, gives at most one key and then that
//     key: an extended key, or for SS3 without parameters the character of
//     a keypad key.
//
// Input: a sequence of operations, each chosen by one byte, with operands
// (FuzzedDataProvider takes integers from the end and byte strings from the
// front): feed a chunk of bytes after a pause, let time pass, expect a
// cursor position report, the Esc probe of property 4, or the sequence
// probe of property 5.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/code_pages.hpp"
#include "terminal/key_decoder.hpp"

namespace {

using subprog::platform::encoding;
using subprog::platform::key_decoder;

constexpr long kTimeout = key_decoder::kEscTimeoutMs;

[[noreturn]] void fail(const char* what, long now) {
  std::fprintf(stderr, "key decoder at %ld ms: %s\n", now, what);
  std::abort();
}

// The parts of a control sequence, as arbitrary bytes.
struct SequenceParts {
  bool ss3 = false;
  std::string params;
  std::string intermediates;
  std::uint8_t final_byte = 0;
  std::uint8_t extra = 0;  // the Linux form's second final byte
};

// A complete CSI or SS3 sequence made of `parts` by the grammar of
// property 5: each byte moved into its range.
std::string complete_sequence(const SequenceParts& parts) {
  std::string seq = parts.ss3 ? "\x1bO" : "\x1b[";
  bool one_number = !parts.params.empty();
  for (const char c : parts.params) {
    const char b = static_cast<char>(0x30 + static_cast<std::uint8_t>(c) % 16);
    one_number = one_number && b >= '0' && b <= '9';
    seq += b;
  }
  std::string intermediates;
  for (const char c : parts.intermediates)
    intermediates += static_cast<char>(0x20 + static_cast<std::uint8_t>(c) % 16);
  if (!parts.ss3 && one_number && !intermediates.empty() && intermediates[0] == '$')
    return seq + '$';  // rxvt: the '$' ends it
  seq += intermediates;
  const auto final_byte = static_cast<char>(0x40 + parts.final_byte % 63);
  seq += final_byte;
  if (!parts.ss3 && parts.params.empty() && intermediates.empty() && final_byte == '[')
    seq += static_cast<char>(0x40 + parts.extra % 63);  // the Linux console's ESC [ [ X
  return seq;
}

class harness {
 public:
  explicit harness(encoding enc) : decoder_(enc) {}

  void feed(const std::string& bytes, long pause) {
    now_ += pause;
    for (char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (have_last_ && last_ == 0x1B) {
        const bool late = now_ - last_arrival_ >= kTimeout;
        lone_before_last_ += late || byte < 0x20 ? 1 : 0;  // ESC itself is below 0x20
      }
      have_last_ = true;
      last_ = byte;
      last_arrival_ = now_;
    }
    decoder_.feed(bytes, now_);
    settle();
  }

  void wait(long pause) {
    now_ += pause;
    const long due = decoder_.deadline();
    decoder_.advance(now_);
    if (due != -1 && now_ >= due && decoder_.deadline() != -1 && decoder_.deadline() <= now_)
      fail("still pending after its deadline", now_);
    settle();
  }

  void expect_report() { decoder_.expect_cursor_report(); }

  // Property 4.
  void esc_probe() {
    wait(kTimeout);  // whatever was pending is decided
    if (decoder_.deadline() != -1) fail("pending after a whole time-out", now_);
    const long before = escapes_;
    const std::size_t keys = keys_;
    feed("\x1b", 0);
    if (keys_ != keys) fail("a lone ESC decided before its time-out", now_);
    wait(kTimeout);
    if (keys_ != keys + 1 || escapes_ != before + 1) fail("a lone ESC not given as 27", now_);
  }

  // Property 5.
  void sequence_probe(const SequenceParts& parts, bool alt) {
    wait(kTimeout);  // whatever was pending is decided
    if (decoder_.deadline() != -1) fail("pending after a whole time-out", now_);
    const std::string seq = complete_sequence(parts);
    recorded_.clear();
    recording_ = true;
    feed((alt ? "\x1b" : "") + seq + "z", 0);
    wait(kTimeout);
    recording_ = false;
    if (recorded_.empty() || recorded_.back() != 'z') fail("the key after a sequence lost", now_);
    recorded_.pop_back();
    if (recorded_.size() == 2 && recorded_[0] == 0) return;  // one extended key
    if (recorded_.empty()) return;
    const bool keypad =
        parts.ss3 && seq.size() == 3 && recorded_.size() == 1 &&
        std::string_view("\r=*+,-./0123456789").find(static_cast<char>(recorded_[0])) !=
            std::string_view::npos;
    if (!keypad) fail("bytes of a complete sequence given as keys", now_);
  }

  void finish() {
    wait(kTimeout);
    if (decoder_.deadline() != -1) fail("pending at the end", now_);
  }

 private:
  // Takes the keys decoded so far and checks properties 1-3.
  void settle() {
    const long due = decoder_.deadline();
    if (due != -1 && due > now_ + kTimeout) fail("deadline more than a time-out ahead", now_);
    while (decoder_.has_key()) {
      const int key = decoder_.next_key();
      if (key < 0 || key > 255) fail("key code outside 0-255", now_);
      ++keys_;
      if (recording_) recorded_.push_back(key);
      if (key == 0) {
        if (!decoder_.has_key()) fail("0 without its scan code", now_);
        const int scan = decoder_.next_key();
        if (scan <= 0 || scan > 255) fail("scan code outside 1-255", now_);
        if (recording_) recorded_.push_back(scan);
      } else if (key == 27) {
        ++escapes_;
      }
    }
    int col = 0;
    int row = 0;
    if (decoder_.take_cursor_report(col, row) && (col < 0 || row < 0))
      fail("negative cursor report", now_);
    if (escapes_ > lone_escapes()) fail("27 without a lone ESC", now_);
  }

  // ESC bytes fed so far that cannot have started a sequence (property 3):
  // those before the last byte are counted as the next byte arrives.
  long lone_escapes() const {
    const bool last_lone = have_last_ && last_ == 0x1B && now_ - last_arrival_ >= kTimeout;
    return lone_before_last_ + (last_lone ? 1 : 0);
  }

  key_decoder decoder_;
  long now_ = 1000;
  bool have_last_ = false;  // the last byte fed, and when it came
  std::uint8_t last_ = 0;
  long last_arrival_ = 0;
  long lone_before_last_ = 0;
  std::size_t keys_ = 0;    // keys taken, an extended key counted once
  long escapes_ = 0;        // standalone 27s among them
  bool recording_ = false;  // the keys taken go to recorded_ (property 5)
  std::vector<int> recorded_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const encoding encodings[] = {encoding::utf8, encoding::cp866, encoding::ascii};
  harness h(encodings[input.ConsumeIntegralInRange<int>(0, 2)]);
  int operations = 0;
  while (input.remaining_bytes() > 0 && ++operations < 256) {
    switch (input.ConsumeIntegralInRange<int>(0, 8)) {
      case 0:
        h.wait(input.ConsumeIntegralInRange<long>(0, 3 * kTimeout));
        break;
      case 1:
        h.expect_report();
        break;
      case 2:
        h.esc_probe();
        break;
      case 8: {
        SequenceParts parts;
        parts.ss3 = input.ConsumeBool();
        const bool alt = input.ConsumeBool();
        parts.final_byte = input.ConsumeIntegral<std::uint8_t>();
        parts.extra = input.ConsumeIntegral<std::uint8_t>();
        parts.params = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 8));
        parts.intermediates =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 2));
        h.sequence_probe(parts, alt);
        break;
      }
      default: {
        // Mostly short pauses: the bytes of one key arrive close together.
        const long pause = input.ConsumeIntegralInRange<long>(0, 2 * kTimeout);
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(1, 16);
        h.feed(input.ConsumeBytesAsString(length), pause < kTimeout ? pause / 8 : pause);
        break;
      }
    }
  }
  h.finish();
  return 0;
}
