// SPDX-License-Identifier: MIT
// Operands for the differential runs, from a fixed seed: random encodings of
// every kind, the boundaries of both formats and of the integers, their
// neighbours a few units of the last place away, values whose low bits sit
// at or next to a rounding tie (the 64th bit after an addition, the 53rd on
// the way to a double), and second operands placed against the first so
// that sums cancel, products and quotients land at the ends of the exponent
// range, and alignments drop bits at every distance.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "differential.hpp"
#include "numeric/extended.hpp"

namespace fparith {

inline extended make(bool negative, unsigned exponent, std::uint64_t significand) {
  return extended::from_bits(static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | exponent),
                             significand);
}

// The boundaries, positive; the makers give them either sign.
inline std::vector<extended> boundary_values() {
  constexpr std::uint64_t kOne = std::uint64_t{1} << 63;
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  constexpr unsigned kBias = 16383;
  constexpr unsigned kDouble = kBias - 1023;  // a double's biased exponent plus this
  return {
      make(false, 0, 0),                              // zero
      make(false, 0, 1),                              // smallest subnormal
      make(false, 0, kOne - 1),                       // largest subnormal
      make(false, 0, kOne >> 1),                      // a subnormal half of the smallest normal
      make(false, 1, kOne),                           // smallest normal
      make(false, 1, kAll),                           // largest of the lowest binade
      make(false, 0x7FFE, kAll),                      // largest finite
      make(false, 0x7FFE, kOne),                      // largest power of two
      make(false, 0x7FFF, kOne),                      // infinity
      make(false, 0x7FFF, kOne | (kOne >> 1)),        // the quiet NaN of invalid operations
      make(false, 0x7FFF, kOne | (kOne >> 1) | 1),    // quiet NaN, payload in the lowest bit
      make(false, 0x7FFF, kAll),                      // quiet NaN, every payload bit
      make(false, 0x7FFF, kOne | 1),                  // signalling NaN, lowest bit
      make(false, 0x7FFF, kOne | 0x800),              // signalling NaN, lowest bit a double keeps
      make(false, 0x7FFF, 0xBFFFFFFFFFFFFFFF),        // signalling NaN, every payload bit
      make(false, kBias, kOne),                       // 1
      make(false, kBias - 1, kOne),                   // 0.5
      make(false, kBias - 1, kAll),                   // just below 1
      make(false, kBias, kOne | 1),                   // just above 1
      make(false, kBias + 3, kOne | (kOne >> 2)),     // 10
      make(false, kBias + 15, kOne),                  // 2^15
      make(false, kBias + 14, kAll << 48),            // 32767.5
      make(false, kBias + 31, kOne),                  // 2^31
      make(false, kBias + 30, kAll << 32),            // 2^31 - 0.5
      make(false, kBias + 62, kAll),                  // 2^63 - 0.5
      make(false, kBias + 62, kAll << 1),             // 2^63 - 1
      make(false, kBias + 63, kOne),                  // 2^63, the first with no fraction bit
      make(false, kDouble + 2046, kAll << 11),        // largest double
      make(false, kDouble + 2046, kAll << 10),        // largest double and a half unit: a tie
      make(false, kDouble + 2046, (kAll << 10) - 1),  // just below that tie
      make(false, kDouble + 2047, kOne),              // 2^1024
      make(false, kDouble + 1, kOne),                 // smallest normal double
      make(false, kDouble, kAll << 12),               // largest subnormal double
      make(false, kDouble, kAll),                     // rounds up to the smallest normal double
      make(false, kDouble - 51, kOne),                // smallest subnormal double
      make(false, kDouble - 52, kOne),                // half of it: a tie, to 0
      make(false, kDouble - 52, kOne | 1),            // just above half: to the smallest
      make(false, kDouble - 51, kOne | (kOne >> 1)),  // 1.5 units: a tie, to 2 units
      make(false, kDouble - 53, kAll),                // just below half
      make(false, kBias + 24, kOne),                  // 2^25: the generator's scale
      make(false, kBias + 25, kOne),                  // 2^26: its modulus
      make(false, kBias + 5, 0xE52EE0D33F01C800),     // 57.295779515 as a double
  };
}

class operand_maker {
 public:
  explicit operand_maker(std::uint64_t seed) : state_(seed) {}

  operands next(operation op) {
    operands in;
    in.a = any();
    in.b = second(in.a, op);
    in.d = any_double();
    in.i = any_int();
    return in;
  }

  std::uint64_t bits() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }

  // 0..n-1, by the top of a 64 x 32-bit product (no division).
  unsigned below(unsigned n) {
    __extension__ using u128 = unsigned __int128;
    return static_cast<unsigned>((static_cast<u128>(bits()) * n) >> 64);
  }

  // A canonical encoding of any kind.
  extended any() {
    switch (below(6)) {
      case 0:
        return random_encoding();
      case 1:
        return signed_boundary();
      case 2:
        return neighbour(signed_boundary(), static_cast<int>(below(7)) - 3);
      case 3:
        return with_exponent(double_range_exponent());
      case 4:
        return with_exponent(16383 - 2 + below(70));  // the integer conversions
      default:
        return with_exponent(below(0x7FFF));
    }
  }

 private:
  bool coin() { return (bits() & 1) != 0; }

  extended random_encoding() {
    const unsigned exponent = below(0x8000);
    std::uint64_t significand = bits();
    if (exponent == 0) {
      significand &= ~(std::uint64_t{1} << 63);
      if (below(8) == 0) significand = 0;
    } else {
      significand |= std::uint64_t{1} << 63;
      if (exponent == 0x7FFF && below(4) == 0) significand = std::uint64_t{1} << 63;  // infinity
    }
    return make(coin(), exponent, significand);
  }

  extended signed_boundary() {
    static const std::vector<extended> values = boundary_values();
    const extended x = values[below(static_cast<unsigned>(values.size()))];
    return coin() ? extended::abs(x) : make(true, x.sign_exponent() & 0x7FFF, x.significand());
  }

  // Exponents a double can hold, and a margin either side.
  unsigned double_range_exponent() { return 16383 - 1023 - 70 + below(2048 + 140); }

  // A significand whose low bits are often a tie, or next to one, for the
  // rounding to 64 bits (after an alignment) and to 53 bits (to a double).
  std::uint64_t structured_significand() {
    std::uint64_t significand = bits() | (std::uint64_t{1} << 63);
    switch (below(5)) {
      case 0: {
        static constexpr std::uint64_t kLow[] = {0x400, 0x3FF, 0x401, 0x000, 0x7FF, 0x800, 0xC00};
        significand = (significand & ~std::uint64_t{0x7FF}) | kLow[below(7)];
        break;
      }
      case 1: {
        // Few bits set: sums and products are often exact or exact ties.
        significand = std::uint64_t{1} << 63;
        for (unsigned n = below(4); n > 0; --n) significand |= std::uint64_t{1} << below(63);
        break;
      }
      case 2:
        significand |= ~std::uint64_t{0} >> (1 + below(63));  // a run of ones below
        break;
      case 3:
        // A power of two: differences with it lose their leading bit.
        if (coin()) significand = std::uint64_t{1} << 63;
        break;
      default:
        break;
    }
    return significand;
  }

  extended with_exponent(unsigned exponent) {
    if (exponent > 0x7FFE) exponent = 0x7FFE;
    std::uint64_t significand = structured_significand();
    if (exponent == 0) significand >>= 1 + below(63);
    return make(coin(), exponent, significand);
  }

  // x moved by `steps` units of its last place, through the encodings in
  // order (across binades and into the subnormals; infinities and NaNs stay).
  static extended neighbour(extended x, int steps) {
    const bool negative = (x.sign_exponent() & 0x8000) != 0;
    unsigned exponent = x.sign_exponent() & 0x7FFF;
    std::uint64_t significand = x.significand();
    if (exponent == 0x7FFF) return x;
    for (; steps > 0; --steps) {
      if (exponent == 0x7FFE && significand == ~std::uint64_t{0}) break;
      if (++significand == 0 || (exponent == 0 && significand == std::uint64_t{1} << 63)) {
        significand = std::uint64_t{1} << 63;
        ++exponent;
      }
    }
    for (; steps < 0; ++steps) {
      if (exponent == 0 && significand == 0) break;
      if (exponent > 0 && significand == std::uint64_t{1} << 63) {
        --exponent;
        significand = exponent == 0 ? significand - 1 : ~std::uint64_t{0};
      } else {
        --significand;
      }
    }
    return make(negative, exponent, significand);
  }

  // The second operand, often placed against the first.
  extended second(extended a, operation op) {
    if (below(3) == 0) return any();
    const int ea = a.sign_exponent() & 0x7FFF;
    int exponent = ea;
    switch (op) {
      case operation::mul:
        // Products at the ends of the range: ea + eb - 16383 near 0 or 32767.
        exponent = (coin() ? 16383 - ea : 16383 + 0x7FFE - ea) + static_cast<int>(below(130)) - 65;
        break;
      case operation::div:
        // Quotients there: ea - eb + 16383 near 0 or 32767.
        exponent = (coin() ? ea + 16383 : ea - 0x7FFE + 16383) + static_cast<int>(below(130)) - 65;
        break;
      default:
        // Sums: every alignment distance up to past the significand, and
        // the nearby encodings for cancellations.
        if (below(4) == 0) {
          return neighbour(coin() ? a : make(true, a.sign_exponent() & 0x7FFF, a.significand()),
                           static_cast<int>(below(9)) - 4);
        }
        exponent = ea + static_cast<int>(below(141)) - 70;
        break;
    }
    if (exponent < 0 || exponent > 0x7FFE) return any();
    return with_exponent(static_cast<unsigned>(exponent));
  }

  double any_double() {
    static constexpr std::uint64_t kBoundaries[] = {
        0x0000000000000000,  // zero
        0x0000000000000001,  // smallest subnormal
        0x000FFFFFFFFFFFFF,  // largest subnormal
        0x0010000000000000,  // smallest normal
        0x7FEFFFFFFFFFFFFF,  // largest
        0x7FF0000000000000,  // infinity
        0x7FF8000000000000,  // quiet NaN
        0x7FF8000000000001,  // quiet NaN, lowest payload bit
        0x7FF0000000000001,  // signalling NaN, lowest payload bit
        0x7FF7FFFFFFFFFFFF,  // signalling NaN, every payload bit
        0x3FF0000000000000,  // 1
    };
    std::uint64_t d = bits();
    switch (below(3)) {
      case 0:
        d = kBoundaries[below(sizeof kBoundaries / sizeof kBoundaries[0])];
        break;
      case 1:
        d &= 0x800FFFFFFFFFFFFF;  // subnormal
        break;
      default:
        break;
    }
    if (coin()) d ^= 0x8000000000000000;
    return std::bit_cast<double>(d);
  }

  std::int32_t any_int() {
    static constexpr std::int32_t kBoundaries[] = {
        0, 1, -1, 32767, -32768, 32768, -32769, 2147483647, -2147483647 - 1,
    };
    if (coin()) return kBoundaries[below(sizeof kBoundaries / sizeof kBoundaries[0])];
    return static_cast<std::int32_t>(bits() >> (32 + below(32)));
  }

  std::uint64_t state_;
};

}  // namespace fparith
