// SPDX-License-Identifier: MIT
// The text-mode conversion against a byte-at-a-time model of its rules, for
// every block scanner that this build and processor can run, with every
// special byte tried at every offset of the 64-byte blocks the conversion
// works in.
#include "text/textmode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/textmode_testing.hpp"

namespace {

using subprog::platform::text_scanner;
namespace tm = subprog::platform;

// The rules, one byte at a time.
std::string model_encode(const std::string& in) {
  std::string out;
  for (char c : in) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string model_decode(const std::string& in) {
  std::string out;
  for (char c : in) {
    if (c == 0x1A) break;
    if (c != '\r') out += c;
  }
  return out;
}

std::string model_transcode(const std::string& in) { return model_encode(model_decode(in)); }

std::string encode(const std::string& in) {
  std::vector<char> out(2 * in.size() + 1);
  return {out.data(), tm::encode_text(in.data(), in.size(), out.data())};
}

std::string decode(const std::string& in, tm::text_step* step = nullptr) {
  std::vector<char> out(in.size() + 1);
  const tm::text_step s = tm::decode_text(in.data(), in.size(), out.data());
  if (step) *step = s;
  return {out.data(), s.out_len};
}

std::string transcode(const std::string& in, tm::text_step* step = nullptr) {
  std::vector<char> out(2 * in.size() + 1);
  const tm::text_step s = tm::transcode_text(in.data(), in.size(), out.data());
  if (step) *step = s;
  return {out.data(), s.out_len};
}

struct pieces_result {
  std::string text;
  tm::text_plan plan;
  std::vector<tm::text_piece> pieces;
};

pieces_result transcode_in_pieces(const std::string& in, std::size_t min_direct) {
  std::vector<char> out(2 * in.size() + 1);
  std::vector<tm::text_piece> pieces(2 * (in.size() / min_direct) + 2);
  pieces_result r;
  r.plan = tm::transcode_pieces(in.data(), in.size(), out.data(), pieces.data(), pieces.size(),
                                min_direct);
  pieces.resize(r.plan.pieces);
  for (const auto& p : pieces) r.text.append(p.data, p.len);
  r.pieces = pieces;
  return r;
}

// Runs each test once per scanner that this processor can run.
class TextMode : public ::testing::TestWithParam<text_scanner> {
 protected:
  void SetUp() override {
    saved_ = tm::current_text_scanner();
    tm::use_text_scanner(GetParam());
    ASSERT_EQ(tm::current_text_scanner(), GetParam());
  }
  void TearDown() override { tm::use_text_scanner(saved_); }

 private:
  text_scanner saved_{};
};

struct text_case {
  const char* why;
  std::string in;
};

// Short texts; each is also tried behind 0..130 filler bytes so that its
// special bytes fall at every offset of a block and on block edges.
const std::vector<text_case>& cases() {
  static const std::vector<text_case> list = {
      {"empty", ""},
      {"DOS line", "ab\r\ncd"},
      {"LF only", "ab\ncd\n"},
      {"lone CR", "ab\rcd"},
      {"CR CR LF", "a\r\r\nb"},
      {"CR at the end", "abc\r"},
      {"LF CR", "a\n\rb"},
      {"Ctrl-Z in the middle",
       "ab\r\ncd\x1A"
       "ef\r\n"},
      {"Ctrl-Z first",
       "\x1A"
       "abc"},
      {"NUL and 0xFF are data", std::string("a\0b\xFF\xFF\0\n", 7)},
      {"runs of CR LF", "\r\n\r\n\r\n\r\n"},
      {"runs of LF", "\n\n\n\n\n"},
      {"runs of CR", "\r\r\r\r\r"},
  };
  return list;
}

TEST_P(TextMode, MatchesTheRulesAtEveryOffset) {
  for (const auto& c : cases()) {
    for (std::size_t lead = 0; lead <= 130; ++lead) {
      const std::string in = std::string(lead, 'x') + c.in + std::string(70, 'y');
      SCOPED_TRACE(std::string(c.why) + ", offset " + std::to_string(lead));
      EXPECT_EQ(encode(in), model_encode(in));
      EXPECT_EQ(decode(in), model_decode(in));
      EXPECT_EQ(transcode(in), model_transcode(in));
      EXPECT_EQ(transcode_in_pieces(in, 64).text, model_transcode(in));
    }
  }
}

TEST_P(TextMode, CtrlZEndsTheTextAndSaysWhere) {
  // Boundary pairs: the Ctrl-Z last in a block, first in the next, and in
  // the tail after the last whole block.
  for (std::size_t at : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 150u}) {
    SCOPED_TRACE("Ctrl-Z at " + std::to_string(at));
    std::string in(160, 'q');
    in[at] = 0x1A;
    tm::text_step step{};
    EXPECT_EQ(decode(in, &step), std::string(at, 'q'));
    EXPECT_TRUE(step.ended);
    EXPECT_EQ(step.in_used, at);
    EXPECT_EQ(transcode(in, &step), std::string(at, 'q'));
    EXPECT_TRUE(step.ended);
    EXPECT_EQ(step.in_used, at);
    const pieces_result p = transcode_in_pieces(in, 64);
    EXPECT_TRUE(p.plan.ended);
    EXPECT_EQ(p.plan.in_used, at);
    EXPECT_EQ(p.text, std::string(at, 'q'));
  }
  tm::text_step step{};
  transcode(std::string(200, 'q'), &step);
  EXPECT_FALSE(step.ended);
  EXPECT_EQ(step.in_used, 200u);
}

TEST_P(TextMode, EncodingLeavesCrAndCtrlZAlone) {
  // Writing converts LF only: a CR or Ctrl-Z that a program writes is data.
  EXPECT_EQ(encode("a\rb\x1A"
                   "c\n"),
            "a\rb\x1A"
            "c\r\n");
  std::string crlf;
  for (int i = 0; i < 100; ++i) crlf += "\r\n";
  EXPECT_EQ(encode(std::string(100, '\n')), crlf);
}

TEST_P(TextMode, RandomTextsMatchTheRules) {
  // Texts over small alphabets so that CR, LF, Ctrl-Z and their pairs are
  // frequent, lengths around block multiples. The alphabets without CR, and
  // the one with rare LFs, send blocks down the dense-LF and the sparse
  // paths in turn as the running LF count crosses its threshold.
  struct alphabet {
    const char* why;
    std::string chars;
  };
  const alphabet alphabets[] = {
      {"CR, LF and Ctrl-Z", std::string("a\r\n\r\nb\0\xFF\x1A", 9)},
      {"no CR", std::string("a\nb\n\0\xFF"
                            "cd",
                            8)},
      {"rare LF", std::string("abcdefghijklmnopqrstuvwxyz\n")},
      {"rare CR and LF", std::string("abcdefghijklmnopqrstuvwxyz\n\r")},
  };
  std::mt19937 gen(12345);
  for (const auto& a : alphabets) {
    for (int round = 0; round < 200; ++round) {
      const std::size_t len = std::uniform_int_distribution<std::size_t>(0, 3000)(gen);
      std::string in(len, ' ');
      // Most texts hold no Ctrl-Z: it is the alphabet's last letter where
      // it has one, and only every fourth text may use it.
      const bool z_allowed = round % 4 == 0;
      const int letters = static_cast<int>(a.chars.size()) - (a.chars.back() == 0x1A && !z_allowed);
      for (auto& c : in) c = a.chars[std::uniform_int_distribution<int>(0, letters - 1)(gen)];
      SCOPED_TRACE(std::string(a.why) + ", round " + std::to_string(round));
      EXPECT_EQ(encode(in), model_encode(in));
      EXPECT_EQ(decode(in), model_decode(in));
      EXPECT_EQ(transcode(in), model_transcode(in));
      for (std::size_t min_direct : {64u, 128u, 4096u}) {
        EXPECT_EQ(transcode_in_pieces(in, min_direct).text, model_transcode(in));
      }
    }
  }
}

std::string dos_text(std::size_t lines) {
  std::string s;
  for (std::size_t k = 0; k < lines; ++k) s += "line " + std::to_string(k) + " of the text\r\n";
  return s;
}

bool points_into(const tm::text_piece& p, const std::string& in) {
  return p.data >= in.data() && p.data + p.len <= in.data() + in.size();
}

TEST_P(TextMode, UnchangedTextIsHandedOutFromTheInput) {
  // DOS text needs no change: all of it (but the tail after the last whole
  // block) comes straight from the input buffer.
  const std::string in = dos_text(3000);
  const pieces_result p = transcode_in_pieces(in, 2048);
  EXPECT_EQ(p.text, in);
  ASSERT_GE(p.pieces.size(), 1u);
  EXPECT_TRUE(points_into(p.pieces[0], in));
  EXPECT_GE(p.pieces[0].len, in.size() - 64 - 1);
}

TEST_P(TextMode, DirectStretchesStopAtChangedBytes) {
  // A bare LF and a lone CR inside DOS text: the stretches around them come
  // from the input, the changed parts from the output buffer, and the
  // whole is exact.
  std::string in = dos_text(500);
  const std::size_t mid = in.size() / 2;
  in.insert(mid, "bare\nlone\r");
  in += "x\r";  // a CR at the very end, whose LF would come in the next buffer
  const pieces_result p = transcode_in_pieces(in, 2048);
  EXPECT_EQ(p.text, model_transcode(in));
  ASSERT_GE(p.pieces.size(), 3u);
  EXPECT_TRUE(points_into(p.pieces.front(), in));
  EXPECT_FALSE(points_into(p.pieces[1], in));
  std::size_t direct = 0;
  for (const auto& piece : p.pieces) direct += points_into(piece, in) ? piece.len : 0;
  EXPECT_GT(direct, in.size() - 3 * 64 - 2048);
}

TEST_P(TextMode, ShortUnchangedStretchesAreCopied) {
  // A run of unchanged blocks shorter than min_direct joins the converted
  // output rather than becoming a piece of its own.
  std::string in = std::string(50, '\n') + dos_text(10) + std::string(50, '\n');
  const pieces_result p = transcode_in_pieces(in, 4096);
  EXPECT_EQ(p.text, model_transcode(in));
  ASSERT_EQ(p.pieces.size(), 1u);
  EXPECT_FALSE(points_into(p.pieces[0], in));
}

TEST_P(TextMode, PieceListNeverOverflows) {
  // Alternating long unchanged runs and changed bytes, with the smallest
  // min_direct: the entry count stays within the stated bound.
  std::string in;
  for (int k = 0; k < 40; ++k) in += std::string(64 * 2, 'u') + "\n" + std::string(63, 'v');
  const std::size_t min_direct = 64;
  const std::size_t bound = 2 * (in.size() / min_direct) + 2;
  const pieces_result p = transcode_in_pieces(in, min_direct);
  EXPECT_LE(p.pieces.size(), bound);
  EXPECT_EQ(p.text, model_transcode(in));
}

// The scanners this processor can run: the plain one always.
std::vector<text_scanner> available_scanners() {
  std::vector<text_scanner> list;
  for (text_scanner s : {text_scanner::plain, text_scanner::avx2, text_scanner::neon}) {
    if (tm::text_scanner_available(s)) list.push_back(s);
  }
  return list;
}

INSTANTIATE_TEST_SUITE_P(Scanners, TextMode, ::testing::ValuesIn(available_scanners()),
                         [](const auto& info) { return tm::text_scanner_name(info.param); });

TEST(TextScanner, TheFastestThatRunsHereIsInUse) {
  // Advanced SIMD is part of every aarch64 processor, and x86-64 has no such
  // unit; AVX2 is there when the processor says so.
#if defined(__aarch64__)
  EXPECT_TRUE(tm::text_scanner_available(text_scanner::neon));
  EXPECT_FALSE(tm::text_scanner_available(text_scanner::avx2));
#elif defined(__x86_64__)
  EXPECT_FALSE(tm::text_scanner_available(text_scanner::neon));
  EXPECT_EQ(tm::text_scanner_available(text_scanner::avx2), __builtin_cpu_supports("avx2") != 0);
#endif
  text_scanner fastest = text_scanner::plain;
  if (tm::text_scanner_available(text_scanner::avx2)) fastest = text_scanner::avx2;
  if (tm::text_scanner_available(text_scanner::neon)) fastest = text_scanner::neon;
  EXPECT_EQ(tm::current_text_scanner(), fastest);
}

TEST(TextScanner, OneThatCannotRunIsRefused) {
  const text_scanner before = tm::current_text_scanner();
  for (text_scanner s : {text_scanner::avx2, text_scanner::neon}) {
    if (tm::text_scanner_available(s)) continue;
    SCOPED_TRACE(tm::text_scanner_name(s));
    tm::use_text_scanner(s);
    EXPECT_EQ(tm::current_text_scanner(), before);
    EXPECT_EQ(transcode("a\nb\r\n"), "a\r\nb\r\n");
  }
}

}  // namespace
