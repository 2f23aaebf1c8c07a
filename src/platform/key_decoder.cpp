#include "platform/key_decoder.hpp"

#include <cassert>
#include <cstring>
#include <string_view>

namespace subprog::platform {

// clang-format off
const ScanCode kScanCodes[] = {
    // xterm, VTE, tmux, the Linux console: CSI cursor keys; modifiers come as
    // CSI 1 ; m X (m - 1: bit 0 Shift, bit 1 Alt, bit 2 Ctrl).
    {"[A", 72, 72, 141, 152}, {"[B", 80, 80, 145, 160},
    {"[C", 77, 77, 116, 157}, {"[D", 75, 75, 115, 155},
    {"[H", 71, 71, 119, 151}, {"[F", 79, 79, 117, 159},
    // The same keys in application cursor mode (SS3), which some terminals
    // keep sending after a full-screen program left it on.
    {"OA", 72, 72, 141, 152}, {"OB", 80, 80, 145, 160},
    {"OC", 77, 77, 116, 157}, {"OD", 75, 75, 115, 155},
    {"OH", 71, 71, 119, 151}, {"OF", 79, 79, 117, 159},
    // VT220 editing keys, CSI n ~ (Home/End as 1/4 on the Linux console and
    // screen, as 7/8 on rxvt).
    {"[1~", 71, 71, 119, 151}, {"[2~", 82, 82, 146, 162},
    {"[3~", 83, 83, 147, 163}, {"[4~", 79, 79, 117, 159},
    {"[5~", 73, 73, 132, 153}, {"[6~", 81, 81, 118, 161},
    {"[7~", 71, 71, 119, 151}, {"[8~", 79, 79, 117, 159},
    // F1-F4: SS3 P-S on xterm and VTE (modified: CSI 1 ; m P-S); CSI 11-14 ~
    // on rxvt and old xterm; CSI [ A-E (F1-F5) on the Linux console.
    {"OP", 59, 84, 94, 104}, {"OQ", 60, 85, 95, 105},
    {"OR", 61, 86, 96, 106}, {"OS", 62, 87, 97, 107},
    {"[11~", 59, 84, 94, 104}, {"[12~", 60, 85, 95, 105},
    {"[13~", 61, 86, 96, 106}, {"[14~", 62, 87, 97, 107},
    {"[[A", 59, 84, 94, 104}, {"[[B", 60, 85, 95, 105},
    {"[[C", 61, 86, 96, 106}, {"[[D", 62, 87, 97, 107},
    {"[[E", 63, 88, 98, 108},
    // F5-F12, CSI n ~ everywhere (the numbers skip 16 and 22).
    {"[15~", 63, 88, 98, 108}, {"[17~", 64, 89, 99, 109},
    {"[18~", 65, 90, 100, 110}, {"[19~", 66, 91, 101, 111},
    {"[20~", 67, 92, 102, 112}, {"[21~", 68, 93, 103, 113},
    {"[23~", 133, 135, 137, 139}, {"[24~", 134, 136, 138, 140},
    // Shift+Tab (back tab).
    {"[Z", 15, 15, 15, 15},
    // Alt+key: ESC then the key. Letters in both cases, by keyboard row.
    {"q", 16, 0, 0, 0}, {"w", 17, 0, 0, 0}, {"e", 18, 0, 0, 0}, {"r", 19, 0, 0, 0},
    {"t", 20, 0, 0, 0}, {"y", 21, 0, 0, 0}, {"u", 22, 0, 0, 0}, {"i", 23, 0, 0, 0},
    {"o", 24, 0, 0, 0}, {"p", 25, 0, 0, 0}, {"[", 26, 0, 0, 0}, {"]", 27, 0, 0, 0},
    {"\r", 28, 0, 0, 0},
    {"a", 30, 0, 0, 0}, {"s", 31, 0, 0, 0}, {"d", 32, 0, 0, 0}, {"f", 33, 0, 0, 0},
    {"g", 34, 0, 0, 0}, {"h", 35, 0, 0, 0}, {"j", 36, 0, 0, 0}, {"k", 37, 0, 0, 0},
    {"l", 38, 0, 0, 0}, {";", 39, 0, 0, 0}, {"'", 40, 0, 0, 0}, {"`", 41, 0, 0, 0},
    {"\\", 43, 0, 0, 0},
    {"z", 44, 0, 0, 0}, {"x", 45, 0, 0, 0}, {"c", 46, 0, 0, 0}, {"v", 47, 0, 0, 0},
    {"b", 48, 0, 0, 0}, {"n", 49, 0, 0, 0}, {"m", 50, 0, 0, 0}, {",", 51, 0, 0, 0},
    {".", 52, 0, 0, 0}, {"/", 53, 0, 0, 0},
    {"1", 120, 0, 0, 0}, {"2", 121, 0, 0, 0}, {"3", 122, 0, 0, 0}, {"4", 123, 0, 0, 0},
    {"5", 124, 0, 0, 0}, {"6", 125, 0, 0, 0}, {"7", 126, 0, 0, 0}, {"8", 127, 0, 0, 0},
    {"9", 128, 0, 0, 0}, {"0", 129, 0, 0, 0}, {"-", 130, 0, 0, 0}, {"=", 131, 0, 0, 0},
    // Alt+Backspace as DEL or as BS, Alt+Tab.
    {"\x7f", 14, 0, 0, 0}, {"\b", 14, 0, 0, 0}, {"\t", 165, 0, 0, 0},
};
// clang-format on
const std::size_t kScanCodeCount = sizeof(kScanCodes) / sizeof(kScanCodes[0]);

namespace {

constexpr char kEsc = '\x1b';
// The modifier parameter that stands for Alt (1 + bit 1).
constexpr int kAltModifier = 3;

const ScanCode* find_scan(std::string_view sequence) {
  for (const ScanCode& entry : kScanCodes) {
    if (sequence == entry.sequence) return &entry;
  }
  return nullptr;
}

// The code for modifier parameter `m` (1 or absent: none).
std::uint8_t scan_with_modifier(const ScanCode& entry, int m) {
  const int bits = m > 1 ? m - 1 : 0;
  std::uint8_t scan = 0;
  if ((bits & 4) != 0) {
    scan = entry.ctrl;
  } else if ((bits & 2) != 0) {
    scan = entry.alt;
  } else if ((bits & 1) != 0) {
    scan = entry.shift;
  }
  return scan != 0 ? scan : entry.plain;
}

// The numeric keypad in application mode (SS3 M, SS3 j-y), which a program
// that ran before may have left on: the characters the keys are labelled
// with, as the PC gives them.
int keypad_key(char final_byte) {
  if (final_byte == 'M') return '\r';
  if (final_byte == 'X') return '=';
  constexpr std::string_view kKeypad = "*+,-./0123456789";  // SS3 j ... SS3 y
  if (final_byte >= 'j' && final_byte <= 'y') return kKeypad[final_byte - 'j'];
  return -1;
}

bool is_continuation(char ch) { return (static_cast<std::uint8_t>(ch) & 0xC0) == 0x80; }

}  // namespace

void KeyDecoder::feed(const char* data, std::size_t size, long now_ms) {
  // What was pending is decided on its own first: bytes that come a whole
  // time-out after an ESC do not make it a sequence.
  advance(now_ms);
  pending_.append(data, size);
  arrival_.insert(arrival_.end(), size, now_ms);
  decode_pending(now_ms);
}

void KeyDecoder::advance(long now_ms) {
  if (head_ < pending_.size() && now_ms - arrival_[head_] >= kEscTimeoutMs) decode_pending(now_ms);
}

long KeyDecoder::deadline() const {
  return head_ < pending_.size() ? arrival_[head_] + kEscTimeoutMs : -1;
}

// Decided bytes are passed over, not erased one by one (which would make a
// long input quadratic); the storage is emptied once nothing is pending.
void KeyDecoder::consume(std::size_t count) {
  assert(count <= pending_.size() - head_);
  head_ += count;
  if (head_ == pending_.size()) {
    pending_.clear();
    arrival_.clear();
    head_ = 0;
  }
}

int KeyDecoder::next_key() {
  assert(!keys_.empty());
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyDecoder::take_cursor_report(int& col, int& row) {
  if (!have_report_) return false;
  have_report_ = false;
  col = report_col_;
  row = report_row_;
  return true;
}

// Decodes keys from the front of the pending bytes until none are left or
// they hold only the start of a key that may still go on: one whose first
// byte came less than a time-out before `now_ms`.
void KeyDecoder::decode_pending(long now_ms) {
  while (head_ < pending_.size()) {
    const bool timed_out = now_ms - arrival_[head_] >= kEscTimeoutMs;
    const auto lead = static_cast<std::uint8_t>(pending_[head_]);
    bool done = true;
    if (lead == 0x1B) {
      const bool prefixed = alt_prefix_;
      done = decode_escape(timed_out);
      if (done && prefixed) alt_prefix_ = false;  // it applied to this key
    } else if (lead >= 0x80 && enc_ == Encoding::kUtf8) {
      done = decode_utf8(timed_out);
    } else {
      push_plain(lead);
      consume(1);
    }
    if (!done) return;
  }
}

// The pending bytes start with ESC. Returns false when more bytes are needed.
bool KeyDecoder::decode_escape(bool timed_out) {
  const std::string_view p = rest();
  if (p.size() == 1) {
    if (!timed_out) return false;
    keys_.push_back(27);  // the Esc key itself
    consume(p.size());
    return true;
  }
  const char second = p[1];
  if ((second == '[' || second == 'O') && p.size() == 2) {
    if (!timed_out) return false;
    // Nothing followed: Alt+[ or Alt+O typed on its own.
    push_extended(second == '[' ? 26 : 24);
    consume(p.size());
    return true;
  }
  if (second == '[') {
    std::size_t used = 0;
    if (!decode_csi(used)) {
      if (!timed_out) return false;
      used = p.size();  // a sequence cut short: dropped, never Esc
    }
    consume(used);
    return true;
  }
  if (second == 'O') {
    if (const int key = keypad_key(p[2]); key >= 0) {
      keys_.push_back(key);
    } else if (const ScanCode* entry = find_scan(p.substr(1, 2))) {
      push_extended(scan_with_modifier(*entry, alt_prefix_ ? kAltModifier : 1));
    }
    consume(3);
    return true;
  }
  if (second == kEsc) {
    // rxvt sends Alt with a cursor or function key as ESC before the key's
    // own sequence; otherwise Esc was pressed twice and the first is a key.
    if (p.size() == 2 && !timed_out) return false;
    if (p.size() > 2 && (p[2] == '[' || p[2] == 'O')) {
      alt_prefix_ = true;
      consume(1);
      return true;
    }
    keys_.push_back(27);
    consume(1);
    return true;
  }
  const auto byte = static_cast<std::uint8_t>(second);
  if (byte >= 0x80) {
    // Alt with a non-ASCII key has no DOS code: the key alone.
    consume(1);
    return true;
  }
  char key = second;
  if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
  if (const ScanCode* entry = find_scan(std::string_view(&key, 1))) {
    push_extended(entry->plain);
    consume(2);
    return true;
  }
  if (byte < 0x20) {
    // Esc followed by a control key typed quickly: two keys.
    keys_.push_back(27);
    consume(1);
    return true;
  }
  consume(2);  // Alt with a key that has no DOS code
  return true;
}

// The pending bytes start with ESC [ and one more byte. On a complete
// sequence, sets `used` to its length, emits its key (if known) and returns
// true; returns false when the sequence is not finished yet.
bool KeyDecoder::decode_csi(std::size_t& used) {
  const std::string_view p = rest();
  if (p[2] == '[') {
    // Linux console F1-F5: ESC [ [ A-E.
    if (p.size() < 4) return false;
    if (const ScanCode* entry = find_scan(p.substr(1, 3))) {
      push_extended(entry->plain);
    }
    used = 4;
    return true;
  }
  // Step 1: parameter bytes (0x30-0x3F), intermediates (0x20-0x2F), final.
  std::size_t end = 2;
  while (end < p.size()) {
    const auto byte = static_cast<std::uint8_t>(p[end]);
    if (byte >= 0x40 && byte <= 0x7E) break;
    if (byte < 0x20 || byte > 0x3F) {
      used = end;  // broken off by a byte that cannot be in it: dropped
      return true;
    }
    ++end;
  }
  if (end == p.size()) return false;
  used = end + 1;
  const char final_byte = p[end];
  const std::string_view params(p.data() + 2, end - 2);

  // Step 2: up to two numeric parameters; anything else is not a key.
  int numbers[2] = {0, 0};
  int count = 0;
  bool numeric = true;
  if (!params.empty()) {
    count = 1;
    for (const char ch : params) {
      if (ch == ';' && count < 2) {
        ++count;
      } else if (ch >= '0' && ch <= '9') {
        numbers[count - 1] = numbers[count - 1] * 10 + (ch - '0');
        if (numbers[count - 1] > 9999) numeric = false;
      } else {
        numeric = false;
      }
      if (!numeric) break;  // not a key; more digits would overflow the number
    }
  }
  if (!numeric) return true;

  // Step 3: an awaited cursor position report, ESC [ row ; col R.
  if (final_byte == 'R' && count == 2 && reports_expected_ > 0) {
    --reports_expected_;
    have_report_ = true;
    report_row_ = numbers[0];
    report_col_ = numbers[1];
    return true;
  }

  // Step 4: the key without its modifier, then the modifier's variant.
  std::string base;
  int modifier = alt_prefix_ ? kAltModifier : 1;
  if (final_byte == '~') {
    if (count == 0) return true;
    base = "[" + std::to_string(numbers[0]) + "~";
    if (count == 2) modifier = numbers[1];
  } else {
    if (count == 2 && numbers[0] == 1)
      modifier = numbers[1];
    else if (count != 0)
      return true;
    // Modified F1-F4 arrive as CSI 1 ; m P-S.
    base = (final_byte >= 'P' && final_byte <= 'S' ? "O" : "[");
    base += final_byte;
  }
  if (const ScanCode* entry = find_scan(base)) {
    push_extended(scan_with_modifier(*entry, modifier));
  }
  return true;
}

// The pending bytes start with a byte >= 0x80 of a UTF-8 terminal.
bool KeyDecoder::decode_utf8(bool timed_out) {
  const std::string_view p = rest();
  const auto lead = static_cast<std::uint8_t>(p[0]);
  std::size_t length = 0;
  char32_t ch = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07;
  } else {
    keys_.push_back('?');  // not the start of a character
    consume(1);
    return true;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == p.size()) {
      if (!timed_out) return false;
      keys_.push_back('?');  // a character cut short
      consume(i);
      return true;
    }
    if (!is_continuation(p[i])) {
      keys_.push_back('?');
      consume(i);
      return true;
    }
    ch = (ch << 6) | (static_cast<std::uint8_t>(p[i]) & 0x3F);
  }
  consume(length);
  const int code = cp866_from_unicode(ch);
  // Codes 0-31 are pictures on screen but control keys on the keyboard.
  keys_.push_back(code >= 0x20 ? code : '?');
  return true;
}

void KeyDecoder::push_plain(std::uint8_t byte) {
  switch (byte) {
    case 0:
      push_extended(3);  // Ctrl+@ (Ctrl+Space): 0, 3 on the PC
      return;
    case 0x7F:
      keys_.push_back(8);  // Backspace sent as DEL
      return;
    default:
      break;
  }
  if (byte >= 0x80) {
    keys_.push_back(enc_ == Encoding::kCp866 ? byte : '?');
    return;
  }
  keys_.push_back(byte);
}

void KeyDecoder::push_extended(std::uint8_t scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

}  // namespace subprog::platform
