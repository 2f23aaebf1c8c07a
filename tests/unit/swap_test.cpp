// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "subprog/numeric.hpp"

namespace {

TEST(Swap, Int) {
  int x = 1, y = 2;
  subprog::swap(x, y);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
}

// Signed zeros keep their signs across the exchange.
TEST(Swap, DoubleKeepsSignedZeros) {
  double x = -0.0, y = 0.0;
  subprog::swap(x, y);
  // Compares bit patterns because -0.0 == 0.0 is true, so comparing the doubles would pass even
  // unswapped.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(0.0));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(y), std::bit_cast<std::uint64_t>(-0.0));
}

TEST(Swap, SameVariableTwice) {
  int i = 7;
  subprog::swap(i, i);
  EXPECT_EQ(i, 7);
  double d = -2.5;
  subprog::swap(d, d);
  EXPECT_EQ(d, -2.5);
}

}  // namespace
