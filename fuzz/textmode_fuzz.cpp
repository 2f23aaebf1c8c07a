// Fuzzes the DOS text-mode conversion against a plain model of it: the
// output side writes each LF as CR LF and changes nothing else, whatever
// the sizes of the pieces the text is handed over in.
//
// Input layout (FuzzedDataProvider takes integers from the end): the last
// byte gives the number of piece sizes (0-15), the bytes before it the sizes
// (0-255 each, used in turn); the front of the input is the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/textmode.hpp"

namespace {

// The output side of the conversion, one byte at a time.
std::string model_encode(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Cuts `text` into pieces of the given sizes, taken in turn; a size of 0
// is an empty piece, which the conversion must take in its stride. With no
// size above 0 the text is one piece.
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

void check(bool ok) {
  if (!ok) std::abort();
}

void check_encode(const std::vector<std::string>& pieces, const std::string& text) {
  std::string out;
  for (const std::string& piece : pieces) {
    std::vector<char> buffer(2 * piece.size() + 1);
    std::size_t n = subprog::platform::encode_text(piece.data(), piece.size(), buffer.data());
    check(n <= 2 * piece.size());
    out.append(buffer.data(), n);
  }
  check(out == model_encode(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::size_t> sizes(input.ConsumeIntegralInRange<std::size_t>(0, 15));
  for (std::size_t& s : sizes) s = input.ConsumeIntegral<std::uint8_t>();
  const std::string text = input.ConsumeRemainingBytesAsString();

  const std::vector<std::string> pieces = split(text, sizes);
  check_encode(pieces, text);
  return 0;
}
