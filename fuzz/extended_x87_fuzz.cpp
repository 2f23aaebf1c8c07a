// SPDX-License-Identifier: MIT
// Fuzzes platform::extended against the x87 unit (tests/fparith): one
// operation per input, bit for bit, result and conditions. x86-64 only.
//
// Input layout: byte 0 chooses the operation (modulo the number of kinds),
// then the first operand (8 bytes of significand, 2 of sign and exponent,
// little-endian), the second operand (the same), a double (8 bytes) and an
// integer (4 bytes); a short input is padded with zeros. Each operand is
// made canonical: the integer bit set exactly when the exponent is not 0
// (the encodings the type ever holds; the x87 treats the others as
// unsupported or as pseudo-denormals).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "differential.hpp"

namespace {

using fparith::extended;

extended canonical(const std::uint8_t* bytes) {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
  std::memcpy(&significand, bytes, sizeof significand);
  std::memcpy(&sign_exponent, bytes + 8, sizeof sign_exponent);
  constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
  if ((sign_exponent & 0x7FFF) == 0) {
    significand &= ~kIntegerBit;
  } else {
    significand |= kIntegerBit;
  }
  return extended::from_bits(sign_exponent, significand);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t input[1 + 10 + 10 + 8 + 4] = {};
  std::memcpy(input, data, size < sizeof input ? size : sizeof input);

  const fparith::operation op = fparith::kOperations[input[0] % fparith::kOperationCount];
  fparith::operands in;
  in.a = canonical(input + 1);
  in.b = canonical(input + 11);
  std::memcpy(&in.d, input + 21, sizeof in.d);
  std::memcpy(&in.i, input + 29, sizeof in.i);

  std::string message;
  if (!fparith::same_both_ways(op, in, &message)) {
    std::fprintf(stderr, "extended_x87_fuzz: %s\n", message.c_str());
    std::abort();
  }
  return 0;
}
