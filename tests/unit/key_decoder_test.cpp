// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace subprog::platform {
namespace {

std::vector<int> drain(key_decoder& decoder) {
  std::vector<int> keys;
  while (decoder.has_key()) keys.push_back(decoder.next_key());
  return keys;
}

// Feeds `bytes` at time 0, then lets the time-out pass.
std::vector<int> decode(const std::string& bytes) {
  key_decoder decoder;
  decoder.feed(bytes, 0);
  decoder.advance(1000);
  return drain(decoder);
}

using Keys = std::vector<int>;

TEST(KeyDecoder, LoneEscAfterTimeout) {
  key_decoder decoder;
  decoder.feed("\x1b", 100);
  EXPECT_FALSE(decoder.has_key());
  EXPECT_EQ(decoder.deadline(), 150);
  decoder.advance(149);
  EXPECT_FALSE(decoder.has_key()) << "49 ms: the sequence may still come";
  decoder.advance(150);
  EXPECT_EQ(drain(decoder), Keys{27}) << "50 ms: it is the Esc key";
  EXPECT_EQ(decoder.deadline(), -1);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsAtTheTimeoutBoundary) {
  {
    key_decoder decoder;
    decoder.feed("\x1b", 0);
    decoder.feed("[A", 49);
    EXPECT_EQ(drain(decoder), (Keys{0, 72})) << "rest of Up 49 ms later";
  }
  {
    key_decoder decoder;
    decoder.feed("\x1b", 0);
    decoder.feed("[A", 50);
    EXPECT_EQ(drain(decoder), (Keys{27, '[', 'A'})) << "50 ms later: Esc, then two keys";
  }
  {
    key_decoder decoder;  // byte by byte, each within the time-out of the first
    decoder.feed("\x1b", 0);
    decoder.feed("[", 10);
    decoder.feed("1", 20);
    decoder.feed("5", 30);
    EXPECT_FALSE(decoder.has_key());
    decoder.feed("~", 40);
    EXPECT_EQ(drain(decoder), (Keys{0, 63}));
  }
  {
    key_decoder decoder;  // SS3 with parameters, in two reads
    decoder.feed("\x1bO1", 0);
    EXPECT_FALSE(decoder.has_key());
    decoder.feed(";2P", 20);
    EXPECT_EQ(drain(decoder), (Keys{0, 84}));
  }
  {
    key_decoder decoder;  // cut short past the time-out: dropped, never Esc
    decoder.feed("\x1bO1;", 0);
    decoder.advance(50);
    EXPECT_EQ(drain(decoder), Keys{});
    EXPECT_EQ(decoder.deadline(), -1);
  }
}

// A sequence scanned over many reads, where the scan picks up where the
// last read left it: the parts that decide it (the rxvt '$' straight after
// the number, an intermediate byte, the final byte) each in a read of its
// own, and a sequence of a megabyte that ends in nothing known.
TEST(KeyDecoder, SequenceScannedAcrossReadsPicksUpWhereItStopped) {
  struct row {
    const char* why;
    std::vector<std::string> reads;
    Keys keys;
  };
  const row rows[] = {
      {"Shift+F5, rxvt's $ final alone", {"\x1b[", "15", "$"}, {0, 88}},
      {"Shift+F5, xterm's form a byte a read", {"\x1b", "[", "1", "5", ";", "2", "~"}, {0, 88}},
      {"an intermediate byte after the parameters: no key", {"\x1b[1", "5", " ", "~", "a"}, {'a'}},
      {"a byte that breaks it off: decoded on its own", {"\x1b[1", ";", "\x01"}, {1}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    key_decoder decoder;
    long t = 0;
    for (const std::string& read : r.reads) decoder.feed(read, t++);
    EXPECT_EQ(drain(decoder), r.keys);
  }
  key_decoder decoder;
  decoder.feed("\x1b[1", 0);
  const std::string parameters(64, ';');
  for (int k = 0; k < (1 << 20) / 64; ++k) decoder.feed(parameters, 1);
  EXPECT_FALSE(decoder.has_key());
  decoder.feed("~x", 2);
  EXPECT_EQ(drain(decoder), Keys{'x'}) << "the megabyte swallowed whole, the key after it kept";
}

// Each pending byte keeps its own arrival time: deciding an old ESC does
// not decide a newer one with it (found by fuzzing).
TEST(KeyDecoder, LaterEscHasItsOwnTimeout) {
  key_decoder decoder;
  decoder.feed("\x1b", 0);
  decoder.feed("\x1b", 40);
  decoder.advance(50);
  EXPECT_EQ(drain(decoder), Keys{27});
  EXPECT_EQ(decoder.deadline(), 90);
  decoder.feed("[B", 60);
  EXPECT_EQ(drain(decoder), (Keys{0, 80})) << "the second ESC began a sequence";
}

TEST(KeyDecoder, ExtendedKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    int scan;
  };
  const Case cases[] = {
      {"Up CSI", "\x1b[A", 72},
      {"Down CSI", "\x1b[B", 80},
      {"Right CSI", "\x1b[C", 77},
      {"Left CSI", "\x1b[D", 75},
      {"Up SS3", "\x1bOA", 72},
      {"Home CSI H", "\x1b[H", 71},
      {"End CSI F", "\x1b[F", 79},
      {"Home 1~", "\x1b[1~", 71},
      {"Home rxvt 7~", "\x1b[7~", 71},
      {"End 4~", "\x1b[4~", 79},
      {"Ins", "\x1b[2~", 82},
      {"Del", "\x1b[3~", 83},
      {"PgUp", "\x1b[5~", 73},
      {"PgDn", "\x1b[6~", 81},
      {"F1 SS3", "\x1bOP", 59},
      {"F4 SS3", "\x1bOS", 62},
      {"F1 rxvt", "\x1b[11~", 59},
      {"F1 linux", "\x1b[[A", 59},
      {"F5 linux", "\x1b[[E", 63},
      {"F5", "\x1b[15~", 63},
      {"F6", "\x1b[17~", 64},
      {"F10", "\x1b[21~", 68},
      {"F11", "\x1b[23~", 133},
      {"F12", "\x1b[24~", 134},
      {"Ctrl+Up", "\x1b[1;5A", 141},
      {"Shift+Up is Up", "\x1b[1;2A", 72},
      {"Alt+Left", "\x1b[1;3D", 155},
      {"Ctrl+PgDn", "\x1b[6;5~", 118},
      {"Shift+F1", "\x1b[1;2P", 84},
      {"Ctrl+F5", "\x1b[15;5~", 98},
      {"Alt+F12", "\x1b[24;3~", 140},
      {"Shift+Tab", "\x1b[Z", 15},
      {"Alt+x", "\x1bx", 45},
      {"Alt+X", "\x1bX", 45},
      {"Alt+q", "\x1bq", 16},
      {"Alt+a",
       "\x1b"
       "a",
       30},
      {"Alt+m", "\x1bm", 50},
      {"Alt+1",
       "\x1b"
       "1",
       120},
      {"Alt+0",
       "\x1b"
       "0",
       129},
      {"Alt+=", "\x1b=", 131},
      {"Alt+] has scan 27", "\x1b]", 27},
      {"Alt+Backspace", "\x1b\x7f", 14},
      {"Alt+Up rxvt", "\x1b\x1b[A", 152},
      {"Alt+F1 rxvt", "\x1b\x1bOP", 104},
      {"Alt+O alone", "\x1bO", 24},
      {"Alt+[ alone", "\x1b[", 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), (Keys{0, c.scan}));
  }
}

// The other families' forms of the modified keys, and the modifier read as
// a set of bits. The PC has one code a combination: Alt before Ctrl before
// Shift, and Shift with a cursor or editing key is the plain key.
TEST(KeyDecoder, ModifiedKeysOfEveryFamily) {
  struct Case {
    const char* name;
    std::string bytes;
    int scan;
  };
  const Case cases[] = {
      // SS3 with parameters, for F1-F4.
      {"VTE Shift+F1, SS3 1;2 P", "\x1bO1;2P", 84},
      {"VTE Ctrl+F4, SS3 1;5 S", "\x1bO1;5S", 97},
      {"konsole Shift+F1, SS3 2 P", "\x1bO2P", 84},
      {"konsole Alt+F2, SS3 3 Q", "\x1bO3Q", 105},
      {"SS3 m form on a cursor key", "\x1bO5A", 141},
      {"CSI 1 ; m on F1-F4", "\x1b[1;6S", 97},
      // rxvt, urxvt, Eterm.
      {"rxvt Shift+Up, CSI a", "\x1b[a", 72},
      {"rxvt Shift+Left, CSI d", "\x1b[d", 75},
      {"rxvt Ctrl+Up, SS3 a", "\x1bOa", 141},
      {"rxvt Ctrl+Down, SS3 b", "\x1bOb", 145},
      {"rxvt Ctrl+Right, SS3 c", "\x1bOc", 116},
      {"rxvt Ctrl+Left, SS3 d", "\x1bOd", 115},
      {"rxvt Ctrl+PgUp, CSI 5 ^", "\x1b[5^", 132},
      {"rxvt Shift+Del, CSI 3 $", "\x1b[3$", 83},
      {"rxvt Ctrl+Shift+Ins, CSI 2 @: Ctrl", "\x1b[2@", 146},
      {"rxvt Ctrl+F1, CSI 11 ^", "\x1b[11^", 94},
      {"rxvt Shift+F11, CSI 23 $", "\x1b[23$", 135},
      {"rxvt Ctrl+Home, CSI 7 ^", "\x1b[7^", 119},
      {"rxvt Alt+Ctrl+PgUp, ESC first: Alt", "\x1b\x1b[5^", 153},
      // F13-F20 as the Linux console, rxvt and PuTTY send Shift+F3-F10.
      {"Shift+F3, CSI 25 ~", "\x1b[25~", 86},
      {"Shift+F10, CSI 34 ~", "\x1b[34~", 93},
      {"Ctrl+Shift+F5, CSI 28 ^: Ctrl", "\x1b[28^", 98},
      // The modifier as bits: Shift 1, Alt 2, Ctrl 4, Meta 8 (as Alt).
      {"iTerm2 Alt+Home, Meta: CSI 1;9 H", "\x1b[1;9H", 151},
      {"iTerm2 Shift+Alt+Up, CSI 1;10 A", "\x1b[1;10A", 152},
      {"Meta+Ctrl+End, CSI 1;13 F: Alt", "\x1b[1;13F", 159},
      {"Ctrl+Alt+Left, CSI 1;7 D: Alt before Ctrl", "\x1b[1;7D", 155},
      {"Ctrl+Shift+F5, CSI 15;6 ~: Ctrl before Shift", "\x1b[15;6~", 98},
      {"Shift+Alt+F1: Alt before Shift", "\x1b[1;4P", 104},
      {"Shift+Ins has no code of its own", "\x1b[2;2~", 82},
      {"bits above Meta mean nothing here", "\x1b[1;17A", 72},
      {"modifier 0 is none", "\x1b[1;0A", 72},
      // The Linux console's Shift+Tab.
      {"ESC Tab is Shift+Tab", "\x1b\t", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), (Keys{0, c.scan}));
  }
}

// A CSI or SS3 sequence ends at its final byte, known or not, and none of
// its bytes is a key; the key typed after it (z) comes out as itself.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"SS3 with parameters, unknown final", "\x1bO1;2X"},
      {"SS3 m, unknown final", "\x1bO5z"},
      {"a keypad key with parameters", "\x1bO1;2j"},
      {"an intermediate byte", "\x1b[1 q"},
      {"'$' after two numbers is an intermediate", "\x1b[4;1$y"},
      {"private parameters and an intermediate", "\x1b[?1;2$y"},
      {"private parameters", "\x1b[>0;1u"},
      {"a parameter byte after an intermediate", "\x1b[1 1~"},
      {"sub-parameters", "\x1b[1:2A"},
      {"three numbers", "\x1b[1;2;3~"},
      {"a cursor key whose first number is not 1", "\x1b[2;5A"},
      {"a ~ key the PC does not have", "\x1b[99;5~"},
      {"VTE's keypad 5", "\x1b[E"},
      {"the Linux console's keypad 5", "\x1b[G"},
      {"ESC [ [ and a letter past the Linux console's F5", "\x1b[[F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes + "z"), Keys{'z'});
  }
}

// Bytes that cannot be in a sequence break it off: what came before is
// dropped, and the byte is a key of its own. rxvt's CSI n $ ends at the '$'.
TEST(KeyDecoder, SequenceEndsWhereTheGrammarSays) {
  struct Case {
    const char* name;
    std::string bytes;
    Keys keys;
  };
  const Case cases[] = {
      {"CSI broken off by a control byte", "\x1b[1\x01", {1}},
      {"SS3 broken off by a control byte", "\x1bO\x01", {1}},
      {"SS3 broken off by a non-ASCII byte", "\x1bO2\xd0\x96", {0x86}},
      {"the rxvt form ends at its '$'", "\x1b[1$q", {0, 71, 'q'}},
      {"Linux F1 then a letter", "\x1b[[Aq", {0, 59, 'q'}},
      {"ESC [ [ then a control byte", "\x1b[[\x01", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

// Whatever follows ESC, a key sent as a sequence never gives 27 first.
TEST(KeyDecoder, ExtendedKeyNeverEsc) {
  const std::string sequences[] = {"\x1b[A",   "\x1bOP",    "\x1b[15~",      "\x1bx",
                                   "\x1b]",    "\x1b[1;5A", "\x1b[?1;2c",    "\x1b[<0;3;4M",
                                   "\x1b[99~", "\x1bOz",    "\x1b[1;2;3;4H", "\x1bO1;2P",
                                   "\x1b[5^",  "\x1b[a",    "\x1bOa",        "\x1b\t"};
  for (const std::string& s : sequences) {
    SCOPED_TRACE(s.substr(1));
    const Keys keys = decode(s);
    ASSERT_TRUE(keys.empty() || keys[0] == 0) << "gave " << keys[0];
  }
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWholly) {
  EXPECT_EQ(decode("\x1b[99~z"), Keys{'z'});
  EXPECT_EQ(decode("\x1b[?1;2cz"), Keys{'z'});
  EXPECT_EQ(decode("\x1b[12"), Keys{}) << "cut short, then time-out";
  EXPECT_EQ(decode("\x1b[" + std::string(40, '9') + "~z"), Keys{'z'})
      << "a number too long for any key";
}

TEST(KeyDecoder, PlainBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    Keys keys;
  };
  const Case cases[] = {
      {"Enter is CR", "\r", {13}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as BS", "\b", {8}},
      {"Ctrl-C", "\x03", {3}},
      {"Ctrl-Z", "\x1a", {26}},
      {"Ctrl-S, Ctrl-Q", "\x13\x11", {19, 17}},
      {"Ctrl-Space", std::string(1, '\0'), {0, 3}},
      {"letters in one read", "ab", {'a', 'b'}},
      {"Esc Esc", "\x1b\x1b", {27, 27}},
      {"Esc Esc then a letter", "\x1b\x1bq", {27, 0, 16}},
      {"the Alt prefix applies once", "\x1b\x1b[A\x1b[A", {0, 152, 0, 72}},
      {"Esc then Ctrl-C", "\x1b\x03", {27, 3}},
      {"keypad Enter in application mode", "\x1bOM", {13}},
      {"keypad digits and minus", "\x1bOp\x1bOy\x1bOm", {'0', '9', '-'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, Utf8KeyIsOneKeyInCp866) {
  struct Case {
    const char* name;
    std::string bytes;
    Keys keys;
  };
  const Case cases[] = {
      {"А", "\xd0\x90", {0x80}},
      {"я", "\xd1\x8f", {0xEF}},
      {"п", "\xd0\xbf", {0xAF}},
      {"р", "\xd1\x80", {0xE0}},
      {"Ё", "\xd0\x81", {0xF0}},
      {"ё", "\xd1\x91", {0xF1}},
      {"box ░", "\xe2\x96\x91", {0xB0}},
      {"no cp866 form: €", "\xe2\x82\xac", {'?'}},
      {"emoji", "\xf0\x9f\x98\x80", {'?'}},
      {"stray continuation", "\x80z", {'?', 'z'}},
      {"lead then ASCII", "\xd0z", {'?', 'z'}},
      {"cut short", "\xe2\x96", {'?'}},
      {"smiley is no control key", "\xe2\x98\xba", {'?'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, Utf8SplitAcrossReads) {
  key_decoder decoder;
  decoder.feed("\xd0", 0);
  EXPECT_FALSE(decoder.has_key());
  decoder.feed("\x96", 5);
  EXPECT_EQ(drain(decoder), Keys{0x86});  // Ж
}

TEST(KeyDecoder, NonUtf8Terminals) {
  key_decoder cp866(encoding::cp866);
  cp866.feed("\x80", 0);
  EXPECT_EQ(drain(cp866), Keys{0x80});
  key_decoder ascii(encoding::ascii);
  ascii.feed("\xd0\x90", 0);
  EXPECT_EQ(drain(ascii), (Keys{'?', '?'}));
}

TEST(KeyDecoder, TypedCharactersInTheScreensCodePage) {
  key_decoder cp437(encoding::utf8, code_page::cp437);
  cp437.feed("\xC3\xA9\xC3\xB1\xD0\x96", 0);  // é, ñ, and Ж, which 437 lacks
  EXPECT_EQ(drain(cp437), (Keys{0x82, 0xA4, '?'}));
  // A terminal of code page 866 typing on a screen of code page 437.
  key_decoder from866(encoding::cp866, code_page::cp437);
  from866.feed("\xC9\x80", 0);  // ╔ (both pages), А (866 only)
  EXPECT_EQ(drain(from866), (Keys{0xC9, '?'}));
}

TEST(KeyDecoder, CursorReportOnlyWhenExpected) {
  key_decoder decoder;
  decoder.expect_cursor_report();
  decoder.feed("q\x1b[12;34Rw", 0);
  int col = 0, row = 0;
  ASSERT_TRUE(decoder.take_cursor_report(col, row));
  EXPECT_EQ(col, 34);
  EXPECT_EQ(row, 12);
  EXPECT_EQ(drain(decoder), (Keys{'q', 'w'})) << "keys typed around the answer are kept";
  // Not awaited: CSI 1 ; 2 R is Shift+F3 of xterm.
  decoder.feed("\x1b[1;2R", 10);
  EXPECT_FALSE(decoder.take_cursor_report(col, row));
  EXPECT_EQ(drain(decoder), (Keys{0, 86}));
}

TEST(KeyDecoder, TablesHaveNoDuplicates) {
  for (std::size_t i = 0; i < kScanCodeCount; ++i) {
    for (std::size_t j = i + 1; j < kScanCodeCount; ++j) {
      EXPECT_STRNE(kScanCodes[i].sequence, kScanCodes[j].sequence);
    }
  }
  for (std::size_t i = 0; i < kAltKeyCount; ++i) {
    for (std::size_t j = i + 1; j < kAltKeyCount; ++j) {
      EXPECT_NE(kAltKeys[i].key, kAltKeys[j].key) << "Alt+key rows " << i << " and " << j;
    }
  }
}

}  // namespace
}  // namespace subprog::platform
