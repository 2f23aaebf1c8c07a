// SPDX-License-Identifier: MIT
// Every operation of platform::extended against the x87 unit on every pair
// of boundary operands of both signs (operands.hpp), and on those operands'
// neighbours a few units of the last place away, bit for bit, result and
// conditions. The random run is fparith_diff.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "differential.hpp"
#include "operands.hpp"

namespace {

using fparith::extended;
using fparith::operands;
using fparith::operation;

// The boundaries, each with either sign.
std::vector<extended> signed_boundaries() {
  std::vector<extended> values;
  for (const extended x : fparith::boundary_values()) {
    const unsigned exponent = x.sign_exponent() & 0x7FFF;
    for (const bool negative : {false, true}) {
      values.push_back(fparith::make(negative, exponent, x.significand()));
    }
  }
  return values;
}

// Up to kMaxMessages differences of one operation, with the count.
class differences {
 public:
  void check(operation op, const operands& in) {
    ++runs_;
    std::string message;
    if (fparith::same_both_ways(op, in, &message)) return;
    ++count_;
    if (count_ <= kMaxMessages) ADD_FAILURE() << message;
  }
  ~differences() {
    EXPECT_EQ(count_, 0) << "of " << runs_ << " operations";
    EXPECT_GT(runs_, 0);
  }

 private:
  static constexpr long kMaxMessages = 10;
  long runs_ = 0;
  long count_ = 0;
};

class ExtendedBoundaryPairs : public ::testing::TestWithParam<operation> {};

TEST_P(ExtendedBoundaryPairs, SameAsX87) {
  const operation op = GetParam();
  const std::vector<extended> values = signed_boundaries();
  differences found;
  for (const extended a : values) {
    for (const extended b : values) {
      operands in;
      in.a = a;
      in.b = b;
      found.check(op, in);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Binary, ExtendedBoundaryPairs,
                         ::testing::Values(operation::add, operation::sub, operation::mul,
                                           operation::div, operation::compare),
                         [](const auto& info) { return std::string(fparith::name(info.param)); });

class ExtendedBoundaryNeighbours : public ::testing::TestWithParam<operation> {};

// Unary operations on each boundary and the encodings up to eight units of
// the last place either side (through the binade and range edges).
TEST_P(ExtendedBoundaryNeighbours, SameAsX87) {
  const operation op = GetParam();
  differences found;
  for (const extended x : signed_boundaries()) {
    const bool negative = (x.sign_exponent() & 0x8000) != 0;
    const unsigned exponent = x.sign_exponent() & 0x7FFF;
    if (exponent == 0x7FFF) {
      operands in;
      in.a = x;
      found.check(op, in);
      continue;
    }
    for (int step = -8; step <= 8; ++step) {
      // Within the binade: the significand moved, the integer bit kept
      // (and the subnormal range kept below it).
      const std::uint64_t significand = x.significand() + static_cast<std::uint64_t>(step);
      const bool integer_bit = (significand >> 63) != 0;
      if (exponent != 0 && !integer_bit) continue;
      if (exponent == 0 && integer_bit) continue;
      operands in;
      in.a = fparith::make(negative, exponent, significand);
      found.check(op, in);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Unary, ExtendedBoundaryNeighbours,
                         ::testing::Values(operation::floor, operation::trunc, operation::to_double,
                                           operation::to_int16, operation::to_int32),
                         [](const auto& info) { return std::string(fparith::name(info.param)); });

// The widening of every boundary double and of its neighbours: zeros,
// subnormals, the normal range's ends, infinities and NaNs of each kind.
TEST(ExtendedFromDouble, BoundariesAndNeighboursSameAsX87) {
  const std::uint64_t boundaries[] = {
      0x0000000000000000, 0x0000000000000001, 0x000FFFFFFFFFFFFF, 0x0010000000000000,
      0x3FF0000000000000, 0x7FEFFFFFFFFFFFFF, 0x7FF0000000000000, 0x7FF0000000000001,
      0x7FF7FFFFFFFFFFFF, 0x7FF8000000000000, 0x7FFFFFFFFFFFFFFF,
  };
  differences found;
  for (const std::uint64_t bits : boundaries) {
    for (int step = -3; step <= 3; ++step) {
      for (const std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
        const std::uint64_t moved =
            (bits + static_cast<std::uint64_t>(step)) & ~(std::uint64_t{1} << 63);
        operands in;
        in.d = std::bit_cast<double>(moved | sign);
        found.check(operation::from_double, in);
      }
    }
  }
}

// Every 16-bit integer, and the 32-bit ones around each power of two.
TEST(ExtendedFromInteger, SameAsX87) {
  differences found;
  for (std::int32_t i = -32768; i <= 32767; ++i) {
    operands in;
    in.i = i;
    found.check(operation::from_int16, in);
  }
  for (int power = 0; power < 32; ++power) {
    const auto base = static_cast<std::int64_t>(1) << power;
    for (std::int64_t step = -2; step <= 2; ++step) {
      for (const std::int64_t value : {base + step, -base + step}) {
        if (value < INT32_MIN || value > INT32_MAX) continue;
        operands in;
        in.i = static_cast<std::int32_t>(value);
        found.check(operation::from_int32, in);
      }
    }
  }
}

}  // namespace
