// SPDX-License-Identifier: MIT
// Writes a benchmark corpus of a given size:
//   corpus_tool lf|crlf|random BYTES PATH
// lf and crlf: lines of pseudo-random words (1 to 15 words, so lines of about
// 5 to 110 bytes) with LF or CR LF line ends; random: uniform bytes with no
// Ctrl-Z. The same seed every time, so every run measures the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct xorshift {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

const char* const kWords[] = {"the",    "append",  "of",     "text", "file",    "DOS",
                              "line",   "console", "screen", "key",  "prompt",  "error",
                              "stream", "buffer",  "write",  "read", "copy",    "to",
                              "and",    "a",       "in",     "with", "program", "cursor"};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: corpus_tool lf|crlf|random BYTES PATH\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
  if (kind != "lf" && kind != "crlf" && kind != "random") {
    std::fprintf(stderr, "unknown kind %s\n", argv[1]);
    return 2;
  }
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  xorshift rng;
  std::vector<char> block;
  block.reserve(1 << 20);
  std::uint64_t written = 0;
  while (written < size) {
    block.clear();
    if (kind == "random") {
      while (block.size() < (1u << 20)) {
        std::uint64_t v = rng.next();
        for (int k = 0; k < 8; ++k, v >>= 8) {
          const char c = static_cast<char>(v & 0xFF);
          block.push_back(c == 0x1A ? 0x1B : c);
        }
      }
    } else {
      while (block.size() < (1u << 20)) {
        const int words = 1 + static_cast<int>(rng.next() % 15);
        for (int w = 0; w < words; ++w) {
          const char* word = kWords[rng.next() % (sizeof kWords / sizeof kWords[0])];
          if (w > 0) block.push_back(' ');
          block.insert(block.end(), word, word + std::strlen(word));
        }
        if (kind == "crlf") block.push_back('\r');
        block.push_back('\n');
      }
    }
    std::size_t n = block.size();
    if (n > size - written) n = static_cast<std::size_t>(size - written);
    if (std::fwrite(block.data(), 1, n, f) != n) {
      std::perror(argv[3]);
      return 1;
    }
    written += n;
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
