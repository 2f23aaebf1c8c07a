// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.hpp"

#include <cassert>
#include <string>
#include <string_view>

namespace subprog::platform {

namespace {

// A PC key's scan codes, plain and with each modifier (enhanced keyboard).
// Zero in a variant column: that combination has no code of its own on the
// PC, and the plain key's code is given (Shift with the cursor and editing
// keys gives the plain key's code on the PC too).
struct pc_key_codes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

// clang-format off
// In the order of pc_key.
constexpr pc_key_codes kPcKeys[] = {
    {72, 0, 141, 152},  {80, 0, 145, 160},  {77, 0, 116, 157},  {75, 0, 115, 155},  // arrows
    {71, 0, 119, 151},  {79, 0, 117, 159},  {73, 0, 132, 153},  {81, 0, 118, 161},  // Home End PgUp PgDn
    {82, 0, 146, 162},  {83, 0, 147, 163},                                          // Ins Del
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},  {62, 87, 97, 107},  // F1-F4
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110}, {66, 91, 101, 111}, // F5-F8
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},  // F9-F12
    {15, 0, 148, 165},  // Shift+Tab; with Ctrl or Alt too, the PC gives Ctrl+Tab's and Alt+Tab's
};
// clang-format on
static_assert(sizeof(kPcKeys) / sizeof(kPcKeys[0]) ==
              static_cast<std::size_t>(pc_key::back_tab) + 1);

// The PC gives one code for a combination: with Alt held the Alt code, else
// with Ctrl the Ctrl code, else with Shift the Shift code (the order in which
// the PC's keyboard routine tests the shift states).
std::uint8_t pc_scan_code(pc_key key, unsigned modifiers) {
  const pc_key_codes& codes = kPcKeys[static_cast<std::size_t>(key)];
  std::uint8_t scan = 0;
  if ((modifiers & (kAltBit | kMetaBit)) != 0) {
    scan = codes.alt;
  } else if ((modifiers & kCtrlBit) != 0) {
    scan = codes.ctrl;
  } else if ((modifiers & kShiftBit) != 0) {
    scan = codes.shift;
  }
  return scan != 0 ? scan : codes.plain;
}

}  // namespace

// clang-format off
const scan_code kScanCodes[] = {
    // xterm and the terminals that follow it (VTE, konsole, tmux, st,
    // alacritty, kitty, iTerm2, mintty, Windows Terminal, mlterm, vscode,
    // PuTTY, the Linux console): CSI cursor keys; modifiers come as
    // CSI 1 ; m X, m - 1 a set of bits (Shift 1, Alt 2, Ctrl 4, Meta 8, which
    // iTerm2 sends for Alt and is taken as Alt).
    {"[A", pc_key::up, 0},     {"[B", pc_key::down, 0},
    {"[C", pc_key::right, 0},  {"[D", pc_key::left, 0},
    {"[H", pc_key::home, 0},   {"[F", pc_key::end, 0},
    // The same keys in application cursor mode (SS3), which most of them
    // announce in terminfo and some keep after a full-screen program left it
    // on. rxvt's Ctrl+Shift+arrows are these same bytes: they come out as the
    // plain arrows.
    {"OA", pc_key::up, 0},     {"OB", pc_key::down, 0},
    {"OC", pc_key::right, 0},  {"OD", pc_key::left, 0},
    {"OH", pc_key::home, 0},   {"OF", pc_key::end, 0},
    // F1-F4: SS3 P-S. With modifiers xterm sends CSI 1 ; m P-S, VTE
    // SS3 1 ; m P-S, konsole and XFree86 xterm SS3 m P-S.
    {"OP", pc_key::f1, 0},  {"OQ", pc_key::f2, 0},  {"OR", pc_key::f3, 0},  {"OS", pc_key::f4, 0},
    {"[P", pc_key::f1, 0},  {"[Q", pc_key::f2, 0},  {"[R", pc_key::f3, 0},  {"[S", pc_key::f4, 0},
    // VT220 editing keys, CSI n ~, modified as CSI n ; m ~. Home and End are
    // 1 and 4 on the Linux console, screen, tmux, PuTTY and st.
    {"[1~", pc_key::home, 0},  {"[2~", pc_key::ins, 0},   {"[3~", pc_key::del, 0},
    {"[4~", pc_key::end, 0},   {"[5~", pc_key::pg_up, 0},  {"[6~", pc_key::pg_dn, 0},
    // F5-F12, CSI n ~ everywhere (the numbers skip 16 and 22); F1-F4 as
    // CSI 11-14 ~ on rxvt, PuTTY and old xterm.
    {"[11~", pc_key::f1, 0},  {"[12~", pc_key::f2, 0},  {"[13~", pc_key::f3, 0},
    {"[14~", pc_key::f4, 0},  {"[15~", pc_key::f5, 0},  {"[17~", pc_key::f6, 0},
    {"[18~", pc_key::f7, 0},  {"[19~", pc_key::f8, 0},  {"[20~", pc_key::f9, 0},
    {"[21~", pc_key::f10, 0}, {"[23~", pc_key::f11, 0}, {"[24~", pc_key::f12, 0},
    // VT220 F13-F20, CSI 25-34 ~: the Linux console, rxvt and PuTTY send them
    // for Shift+F3 to Shift+F10. Their Shift+F1 and Shift+F2 are F11's and
    // F12's own CSI 23 ~ and 24 ~, and come out as F11 and F12.
    {"[25~", pc_key::f3, kShiftBit},  {"[26~", pc_key::f4, kShiftBit},
    {"[28~", pc_key::f5, kShiftBit},  {"[29~", pc_key::f6, kShiftBit},
    {"[31~", pc_key::f7, kShiftBit},  {"[32~", pc_key::f8, kShiftBit},
    {"[33~", pc_key::f9, kShiftBit},  {"[34~", pc_key::f10, kShiftBit},
    // rxvt, urxvt and Eterm: Home and End as CSI 7 ~ and 8 ~; Shift+arrows as
    // CSI a-d and Ctrl+arrows as SS3 a-d. Their CSI n ~ keys end in $ with
    // Shift, ^ with Ctrl and @ with both, in place of the ~ (decoded as the ~
    // key with those modifiers, not by rows here).
    {"[7~", pc_key::home, 0},  {"[8~", pc_key::end, 0},
    {"[a", pc_key::up, kShiftBit},    {"[b", pc_key::down, kShiftBit},
    {"[c", pc_key::right, kShiftBit}, {"[d", pc_key::left, kShiftBit},
    {"Oa", pc_key::up, kCtrlBit},     {"Ob", pc_key::down, kCtrlBit},
    {"Oc", pc_key::right, kCtrlBit},  {"Od", pc_key::left, kCtrlBit},
    // The Linux console: F1-F5 as ESC [ [ A-E.
    {"[[A", pc_key::f1, 0}, {"[[B", pc_key::f2, 0}, {"[[C", pc_key::f3, 0},
    {"[[D", pc_key::f4, 0}, {"[[E", pc_key::f5, 0},
    // Shift+Tab (back tab), everywhere but the Linux console (below).
    {"[Z", pc_key::back_tab, 0},
};

// Alt+key: ESC then the key. Letters in both cases, by keyboard row.
const alt_key kAltKeys[] = {
    {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22}, {'i', 23},
    {'o', 24}, {'p', 25}, {'[', 26}, {']', 27}, {'\r', 28},
    {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37},
    {'l', 38}, {';', 39}, {'\'', 40}, {'`', 41}, {'\\', 43},
    {'z', 44}, {'x', 45}, {'c', 46}, {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50}, {',', 51},
    {'.', 52}, {'/', 53},
    {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126},
    {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
    // Alt+Backspace as DEL or as BS.
    {'\x7f', 14}, {'\b', 14},
    // ESC Tab is the Linux console's Shift+Tab (its Alt+Tab sends the same),
    // and a desktop keeps Alt+Tab for itself: Shift+Tab.
    {'\t', 15},
};
// clang-format on
const std::size_t kScanCodeCount = sizeof(kScanCodes) / sizeof(kScanCodes[0]);
const std::size_t kAltKeyCount = sizeof(kAltKeys) / sizeof(kAltKeys[0]);

namespace {

constexpr char kEsc = '\x1b';

const scan_code* find_scan(std::string_view sequence) {
  for (const scan_code& entry : kScanCodes) {
    if (sequence == entry.sequence) return &entry;
  }
  return nullptr;
}

const alt_key* find_alt(char key) {
  for (const alt_key& entry : kAltKeys) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// The modifier bits of modifier parameter `m` (0 or 1: none). Higher bits
// than Meta's (kitty's further modifiers and lock keys) have no PC meaning.
unsigned modifier_bits(int m) { return m > 1 ? static_cast<unsigned>(m - 1) & 0xF : 0; }

// The numeric keypad in application mode (SS3 M, SS3 X, SS3 j-y), which a
// program that ran before may have left on: the characters the keys are
// labelled with, as the PC gives them.
int keypad_key(char final_byte) {
  if (final_byte == 'M') return '\r';
  if (final_byte == 'X') return '=';
  constexpr std::string_view kKeypad = "*+,-./0123456789";  // SS3 j ... SS3 y
  if (final_byte >= 'j' && final_byte <= 'y') return kKeypad[final_byte - 'j'];
  return -1;
}

bool is_continuation(char ch) { return (static_cast<std::uint8_t>(ch) & 0xC0) == 0x80; }

bool in_range(char ch, unsigned low, unsigned high) {
  const auto byte = static_cast<std::uint8_t>(ch);
  return byte >= low && byte <= high;
}
bool is_parameter(char ch) { return in_range(ch, 0x30, 0x3F); }
bool is_intermediate(char ch) { return in_range(ch, 0x20, 0x2F); }
bool is_final(char ch) { return in_range(ch, 0x40, 0x7E); }

bool is_number(std::string_view text) {
  if (text.empty()) return false;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

enum class sequence_extent { incomplete, broken, complete };

// A control sequence from its ESC to its final byte.
struct sequence_scan {
  sequence_extent extent = sequence_extent::incomplete;
  std::size_t length = 0;   // bytes from the ESC on (complete or broken)
  std::string_view params;  // parameter bytes
  bool well_formed = true;  // no intermediate bytes, no parameter byte after one
  bool linux_fkey = false;  // ESC [ [ and a final byte
  char final_byte = 0;
};

// Step 1 of decoding: where the sequence at the front of `p` (ESC, then '['
// or 'O', then at least one byte) ends. ECMA-48's grammar: parameter bytes
// 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E; SS3
// sequences are read the same way, as the terminals that put parameters in
// them mean. A byte outside those ranges breaks the sequence off. Two
// terminal families send keys that do not fit and are read as they mean:
//  - the Linux console's F1-F5, ESC [ [ A-E, where the second '[' would be
//    the final byte;
//  - rxvt's Shift with a CSI n ~ key, CSI n $, where '$' would be an
//    intermediate byte: a '$' straight after one number ends the sequence.
//
// A sequence that comes in over several reads is scanned once: `at` keeps
// how far the scan got, so that each byte is looked at once however many
// reads a long or never-ending sequence takes.
sequence_scan scan_sequence(std::string_view p, scan_progress& at) {
  sequence_scan s;
  if (p[1] == '[' && p[2] == '[') {
    if (p.size() < 4) return s;
    s.extent = sequence_extent::complete;
    s.linux_fkey = is_final(p[3]);
    s.length = s.linux_fkey ? 4 : 3;  // else ESC [ [ on its own, '[' its final
    s.final_byte = p[s.length - 1];
    return s;
  }
  if (at.end < 2) at = scan_progress{2, 0, false, true};
  if (!at.past_params) {
    while (at.end < p.size() && is_parameter(p[at.end])) ++at.end;
    if (at.end == p.size()) return s;
    at.past_params = true;
    at.params_end = at.end;
    const std::string_view params = p.substr(2, at.params_end - 2);
    if (p[at.end] == '$' && p[1] == '[' && is_number(params)) {
      s.extent = sequence_extent::complete;
      s.params = params;
      s.length = at.end + 1;
      s.final_byte = '$';
      return s;
    }
  }
  while (at.end < p.size() && (is_intermediate(p[at.end]) || is_parameter(p[at.end]))) {
    at.well_formed = false;  // intermediates, perhaps parameters after them: no key
    ++at.end;
  }
  if (at.end == p.size()) return s;
  s.params = p.substr(2, at.params_end - 2);
  s.well_formed = at.well_formed;
  s.extent = is_final(p[at.end]) ? sequence_extent::complete : sequence_extent::broken;
  s.length = s.extent == sequence_extent::complete ? at.end + 1 : at.end;
  s.final_byte = p[at.end];
  return s;
}

// Up to two numeric parameters, as CSI n ; m ~ and CSI 1 ; m X have them.
struct csi_numbers {
  int value[2] = {0, 0};
  int count = 0;
};

// Step 2: the parameters as numbers; false when they are anything else
// (private markers, sub-parameters, more than two, a number too long for a
// key).
bool parse_numbers(std::string_view params, csi_numbers& n) {
  if (params.empty()) return true;
  n.count = 1;
  for (const char ch : params) {
    if (ch == ';') {
      if (n.count == 2) return false;
      ++n.count;
    } else if (ch >= '0' && ch <= '9') {
      int& v = n.value[n.count - 1];
      v = v * 10 + (ch - '0');
      if (v > 9999) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void key_decoder::feed(const char* data, std::size_t size, long now_ms) {
  // What was pending is decided on its own first: bytes that come a whole
  // time-out after an ESC do not make it a sequence.
  advance(now_ms);
  pending_.append(data, size);
  arrival_.insert(arrival_.end(), size, now_ms);
  decode_pending(now_ms);
}

void key_decoder::advance(long now_ms) {
  if (head_ < pending_.size() && now_ms - arrival_[head_] >= kEscTimeoutMs) decode_pending(now_ms);
}

long key_decoder::deadline() const {
  return head_ < pending_.size() ? arrival_[head_] + kEscTimeoutMs : -1;
}

// Decided bytes are passed over, not erased one by one (which would make a
// long input quadratic); the storage is emptied once nothing is pending.
void key_decoder::consume(std::size_t count) {
  assert(count <= pending_.size() - head_);
  head_ += count;
  scan_ = scan_progress{};  // the next sequence is scanned from its start
  if (head_ == pending_.size()) {
    pending_.clear();
    arrival_.clear();
    head_ = 0;
  }
}

int key_decoder::next_key() {
  assert(!keys_.empty());
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

bool key_decoder::take_cursor_report(int& col, int& row) {
  if (!have_report_) return false;
  have_report_ = false;
  col = report_col_;
  row = report_row_;
  return true;
}

// Decodes keys from the front of the pending bytes until none are left or
// they hold only the start of a key that may still go on: one whose first
// byte came less than a time-out before `now_ms`.
void key_decoder::decode_pending(long now_ms) {
  while (head_ < pending_.size()) {
    const bool timed_out = now_ms - arrival_[head_] >= kEscTimeoutMs;
    const auto lead = static_cast<std::uint8_t>(pending_[head_]);
    bool done = true;
    if (lead == 0x1B) {
      const bool prefixed = alt_prefix_;
      done = decode_escape(timed_out);
      if (done && prefixed) alt_prefix_ = false;  // it applied to this key
    } else if (lead >= 0x80 && enc_ == encoding::utf8) {
      done = decode_utf8(timed_out);
    } else {
      push_plain(lead);
      consume(1);
    }
    if (!done) return;
  }
}

// The pending bytes start with ESC. Returns false when more bytes are needed.
bool key_decoder::decode_escape(bool timed_out) {
  const std::string_view p = rest();
  if (p.size() == 1) {
    if (!timed_out) return false;
    keys_.push_back(27);  // the Esc key itself
    consume(p.size());
    return true;
  }
  const char second = p[1];
  if (second == '[' || second == 'O') {
    if (p.size() == 2) {
      if (!timed_out) return false;
      // Nothing followed: Alt+[ or Alt+O typed on its own.
      push_extended(find_alt(second == '[' ? '[' : 'o')->scan);
      consume(p.size());
      return true;
    }
    std::size_t used = 0;
    if (!decode_sequence(used)) {
      if (!timed_out) return false;
      used = p.size();  // a sequence cut short: dropped, never Esc
    }
    consume(used);
    return true;
  }
  if (second == kEsc) {
    // rxvt and iTerm2 send Alt with a cursor or function key as ESC before
    // the key's own sequence; otherwise Esc was pressed twice and the first
    // is a key.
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
  if (const alt_key* entry = find_alt(key)) {
    push_extended(entry->scan);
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

// The pending bytes start with ESC [ or ESC O and one more byte. Once the
// sequence is complete (or broken off), sets `used` to its length, emits its
// key if it is one and returns true; returns false while it is unfinished.
bool key_decoder::decode_sequence(std::size_t& used) {
  const std::string_view p = rest();
  const char introducer = p[1];
  // Step 1: the sequence's extent. What is broken off is dropped, the byte
  // that broke it is decoded on its own.
  const sequence_scan s = scan_sequence(p, scan_);
  if (s.extent == sequence_extent::incomplete) return false;
  used = s.length;
  if (s.extent == sequence_extent::broken || !s.well_formed) return true;
  // An ESC before the sequence stands for Alt.
  const unsigned prefix_modifiers = alt_prefix_ ? static_cast<unsigned>(kAltBit) : 0U;

  // The Linux console's F1-F5.
  if (s.linux_fkey) {
    if (const scan_code* entry = find_scan(p.substr(1, 3))) {
      push_extended(pc_scan_code(entry->key, entry->modifiers | prefix_modifiers));
    }
    return true;
  }

  // Step 2: the parameters as numbers; anything else is not a key.
  csi_numbers n;
  if (!parse_numbers(s.params, n)) return true;

  // Step 3: an awaited cursor position report, ESC [ row ; col R.
  if (introducer == '[' && s.final_byte == 'R' && n.count == 2 && reports_expected_ > 0) {
    --reports_expected_;
    have_report_ = true;
    report_row_ = n.value[0];
    report_col_ = n.value[1];
    return true;
  }

  // Step 4: a key of the numeric keypad in application mode.
  if (introducer == 'O' && n.count == 0) {
    if (const int key = keypad_key(s.final_byte); key >= 0) {
      keys_.push_back(key);
      return true;
    }
  }

  // Step 5: the key without its modifiers, and the modifiers: those of the
  // final byte (rxvt), of the parameter, and of an ESC before the sequence.
  std::string base(1, introducer);
  unsigned modifiers = prefix_modifiers;
  const char final_byte = s.final_byte;
  if (introducer == '[' &&
      (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@')) {
    // CSI n ~ and rxvt's CSI n $, n ^, n @; modified as CSI n ; m ~.
    if (n.count == 0) return true;
    base += std::to_string(n.value[0]);
    base += '~';
    if (n.count == 2) modifiers |= modifier_bits(n.value[1]);
    if (final_byte == '$') modifiers |= kShiftBit;
    if (final_byte == '^') modifiers |= kCtrlBit;
    if (final_byte == '@') modifiers |= kCtrlBit | kShiftBit;
  } else {
    // A letter key: X, m X (konsole's SS3 form) or 1 ; m X.
    if (n.count == 1) {
      modifiers |= modifier_bits(n.value[0]);
    } else if (n.count == 2) {
      if (n.value[0] > 1) return true;
      modifiers |= modifier_bits(n.value[1]);
    }
    base += final_byte;
  }
  if (const scan_code* entry = find_scan(base)) {
    push_extended(pc_scan_code(entry->key, entry->modifiers | modifiers));
  }
  return true;
}

// The pending bytes start with a byte >= 0x80 of a UTF-8 terminal.
bool key_decoder::decode_utf8(bool timed_out) {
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
  const int code = code_from_unicode(ch, page_);
  // Codes 0-31 are pictures on screen but control keys on the keyboard.
  keys_.push_back(code >= 0x20 ? code : '?');
  return true;
}

void key_decoder::push_plain(std::uint8_t byte) {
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
    // A terminal of code page 866: the byte is the key's 866 code, which
    // another screen code page holds at its own code, if at all.
    int code = '?';
    if (enc_ == encoding::cp866) {
      const int there = code_from_unicode(kCp866Glyphs[byte], page_);
      code = there >= 0x20 ? there : '?';
    }
    keys_.push_back(static_cast<std::uint8_t>(code));
    return;
  }
  keys_.push_back(byte);
}

void key_decoder::push_extended(std::uint8_t scan) {
  keys_.push_back(0);
  keys_.push_back(scan);
}

}  // namespace subprog::platform
