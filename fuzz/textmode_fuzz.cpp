// SPDX-License-Identifier: MIT
// Fuzzes the DOS text-mode conversion against a plain model of it, one byte
// at a time: reading drops every CR and ends at the first Ctrl-Z; writing
// sends each LF as CR LF; a DOS text file copied does both. The text is cut
// into pieces of sizes taken from the input and converted piece by piece,
// with every block scanner this processor can run. Each piece sits in a heap
// block of its exact size, at an offset from the input, and each output
// buffer has exactly the room the interface promises, so that a read or a
// write past either end is a sanitizer report.
//
// Input layout (FuzzedDataProvider takes integers from the end): the last
// bytes choose the start offset of the pieces (0-63), the least stretch
// handed over in place (64-1024), the number of piece sizes (0-15) and the
// sizes (0-700 each, used in turn); the front of the input is the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "text/textmode.hpp"
#include "text/textmode_testing.hpp"

namespace {

using subprog::platform::kCtrlZ;
using subprog::platform::text_piece;
using subprog::platform::text_plan;
using subprog::platform::text_step;

// ---- The model ------------------------------------------------------------

std::string model_encode(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The text as read: CR dropped, cut at the first Ctrl-Z.
std::string model_decode(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == kCtrlZ) break;
    if (c != '\r') out += c;
  }
  return out;
}

// ---- Pieces and buffers ---------------------------------------------------

struct layout {
  std::size_t offset;      // where each piece starts in its heap block
  std::size_t min_direct;  // for transcode_pieces
  std::vector<std::size_t> sizes;
};

// Cuts `text` into pieces of the given sizes, taken in turn; a size of 0 is
// an empty piece. With no size above 0 the text is one piece.
std::vector<std::string> split(const std::string& text, const std::vector<std::size_t>& sizes) {
  bool progress = false;
  for (std::size_t s : sizes) progress = progress || s > 0;
  if (!progress) return {text};
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (std::size_t turn = 0; at < text.size(); ++turn) {
    std::size_t size = std::min(sizes[turn % sizes.size()], text.size() - at);
    pieces.push_back(text.substr(at, size));
    at += size;
  }
  return pieces;
}

// A copy of `bytes` at `offset` within a heap block that ends right after it.
struct exact_copy {
  exact_copy(const std::string& bytes, std::size_t offset)
      : block(new char[offset + bytes.size()]), data(block.get() + offset) {
    std::memset(block.get(), 0x55, offset);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  }
  std::unique_ptr<char[]> block;
  char* data;
};

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "text-mode conversion: %s (text of %zu bytes)\n", what, text.size());
  std::abort();
}

// ---- The checks -----------------------------------------------------------

void check_encode(const std::vector<std::string>& pieces, const std::string& text,
                  const std::string& expected, std::size_t offset) {
  std::string out;
  for (const std::string& piece : pieces) {
    const exact_copy in(piece, offset);
    const std::unique_ptr<char[]> buffer(new char[2 * piece.size()]);
    const std::size_t n = subprog::platform::encode_text(in.data, piece.size(), buffer.get());
    if (n > 2 * piece.size()) fail("encode wrote past its room", text);
    out.append(buffer.get(), n);
  }
  if (out != expected) fail("encode differs from the model", text);
}

// Converts piece after piece with `convert` (decode_text or transcode_text)
// until one reports the end of the text; checks where that end was met.
template <typename Convert>
std::string convert_pieces(const std::vector<std::string>& pieces, const std::string& text,
                           std::size_t offset, std::size_t room_per_byte, Convert convert) {
  const std::size_t z = text.find(kCtrlZ);
  std::string out;
  std::size_t consumed = 0;
  bool ended = false;
  for (const std::string& piece : pieces) {
    const exact_copy in(piece, offset);
    const std::unique_ptr<char[]> buffer(new char[room_per_byte * piece.size()]);
    const text_step step = convert(in.data, piece.size(), buffer.get());
    if (step.out_len > room_per_byte * piece.size()) fail("wrote past its room", text);
    if (step.in_used > piece.size()) fail("used more input than given", text);
    if (!step.ended && step.in_used != piece.size()) fail("stopped early without an end", text);
    if (step.ended && piece[step.in_used] != kCtrlZ) fail("ended without a Ctrl-Z", text);
    out.append(buffer.get(), step.out_len);
    consumed += step.in_used;
    if (step.ended) {
      ended = true;
      break;
    }
  }
  if (ended != (z != std::string::npos)) fail("the end of the text missed or invented", text);
  if (ended && consumed != z) fail("ended elsewhere than at the first Ctrl-Z", text);
  return out;
}

void check_decode(const std::vector<std::string>& pieces, const std::string& text,
                  const std::string& expected, std::size_t offset) {
  const std::string out = convert_pieces(pieces, text, offset, 1, subprog::platform::decode_text);
  if (out != expected) fail("decode differs from the model", text);
}

void check_transcode(const std::vector<std::string>& pieces, const std::string& text,
                     const std::string& expected, std::size_t offset) {
  const std::string out =
      convert_pieces(pieces, text, offset, 2, subprog::platform::transcode_text);
  if (out != expected) fail("transcode differs from the model", text);
}

// transcode_pieces: the same text again, as pieces of the input and of the
// output buffer, each lying wholly inside one of the two.
void check_transcode_pieces(const std::vector<std::string>& pieces, const std::string& text,
                            const std::string& expected, const layout& how) {
  std::string out;
  for (const std::string& piece : pieces) {
    const std::size_t n = piece.size();
    const exact_copy in(piece, how.offset);
    const std::unique_ptr<char[]> buffer(new char[2 * n]);
    const std::size_t max_pieces = 2 * (n / how.min_direct) + 2;
    std::vector<text_piece> parts(max_pieces);
    const text_plan plan = subprog::platform::transcode_pieces(
        in.data, n, buffer.get(), parts.data(), max_pieces, how.min_direct);
    if (plan.pieces > max_pieces) fail("pieces: more than max_pieces", text);
    if (plan.out_len > 2 * n) fail("pieces: wrote past its room", text);
    if (plan.in_used > n) fail("pieces: used more input than given", text);
    if (!plan.ended && plan.in_used != n) fail("pieces: stopped early without an end", text);
    if (plan.ended && piece[plan.in_used] != kCtrlZ) fail("pieces: ended without a Ctrl-Z", text);
    for (std::size_t i = 0; i < plan.pieces; ++i) {
      const text_piece& p = parts[i];
      const bool in_input = p.data >= in.data && p.data + p.len <= in.data + plan.in_used;
      const bool in_output =
          p.data >= buffer.get() && p.data + p.len <= buffer.get() + plan.out_len;
      if (p.len > 0 && !in_input && !in_output) fail("pieces: a piece outside both buffers", text);
      if (p.len > 0 && in_input && p.len < how.min_direct)
        fail("pieces: a stretch shorter than min_direct given in place", text);
      out.append(p.data, p.len);
    }
    if (plan.ended) break;
  }
  if (out != expected) fail("pieces differ from the model", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  layout how;
  how.offset = input.ConsumeIntegralInRange<std::size_t>(0, 63);
  how.min_direct = input.ConsumeIntegralInRange<std::size_t>(64, 1024);
  how.sizes.resize(input.ConsumeIntegralInRange<std::size_t>(0, 15));
  for (std::size_t& s : how.sizes) s = input.ConsumeIntegralInRange<std::size_t>(0, 700);
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::vector<std::string> pieces = split(text, how.sizes);
  const std::string encoded = model_encode(text);
  const std::string decoded = model_decode(text);
  const std::string transcoded = model_encode(decoded);

  using subprog::platform::text_scanner;
  for (text_scanner scanner : {text_scanner::plain, text_scanner::avx2, text_scanner::neon}) {
    if (!subprog::platform::text_scanner_available(scanner)) continue;
    subprog::platform::use_text_scanner(scanner);
    check_encode(pieces, text, encoded, how.offset);
    check_decode(pieces, text, decoded, how.offset);
    check_transcode(pieces, text, transcoded, how.offset);
    check_transcode_pieces(pieces, text, transcoded, how);
  }
  return 0;
}
