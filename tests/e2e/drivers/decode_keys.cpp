// SPDX-License-Identifier: MIT
// Feeds key strings to the key decoder and prints the codes it gives, so
// that a test can decode a whole terminal database's key strings in one
// process.
//
// Standard input: one string a line, as hex digits, two a byte. Each string
// goes at once to a decoder of its own (UTF-8 terminal), and then the
// Esc time-out is let pass. Standard output: a line for each, the codes
// separated by blanks, an empty line when the string gave no key.
#include <cstdio>
#include <iostream>
#include <string>

#include "terminal/key_decoder.hpp"

namespace {

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool unhex(const std::string& line, std::string& bytes) {
  if (line.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < line.size(); i += 2) {
    const int high = hex_digit(line[i]);
    const int low = hex_digit(line[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace

int main() {
  using subprog::platform::key_decoder;
  std::string line;
  std::string bytes;
  while (std::getline(std::cin, line)) {
    if (!unhex(line, bytes)) {
      std::fprintf(stderr, "decode_keys: not hex: '%s'\n", line.c_str());
      return 64;
    }
    key_decoder decoder;
    decoder.feed(bytes, 0);
    decoder.advance(key_decoder::kEscTimeoutMs);
    std::string out;
    while (decoder.has_key()) {
      if (!out.empty()) out += ' ';
      out += std::to_string(decoder.next_key());
    }
    std::cout << out << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
