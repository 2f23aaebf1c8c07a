// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "subprog/numeric.hpp"

namespace {

using subprog::abs1;

TEST(Abs1, Int) {
  struct row {
    const char* reason;
    int i;
    int want;
  };
  // Arguments wider than 16 bits are expected to wrap first: 65531 - 65536 = -5, so the result is
  // 5.
  const row rows[] = {
      {"negative", -5, 5},
      {"positive", 5, 5},
      {"zero", 0, 0},
      {"largest int", 32767, 32767},
      {"-32767", -32767, 32767},
      {"negation of -32768 wraps", -32768, -32768},
      {"65531 is -5 in 16 bits", 65531, 5},
      {"32768 is -32768 in 16 bits", 32768, -32768},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reason);
    EXPECT_EQ(abs1(r.i), r.want);
  }
}

TEST(Abs1, Long) {
  struct row {
    const char* reason;
    long i;
    long want;
  };
  // The last two rows need a long wider than 32 bits to hold their arguments; 4294967295 - 2^32 =
  // -1, giving 1.
  const row rows[] = {
      {"beyond 16 bits", -70000L, 70000L},
      {"positive", 70000L, 70000L},
      {"largest long", 2147483647L, 2147483647L},
      {"negation of -2147483648 wraps", -2147483648L, -2147483648L},
      {"2^31 is -2^31 in 32 bits", 2147483648L, -2147483648L},
      {"2^32 - 1 is -1 in 32 bits", 4294967295L, 1L},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reason);
    EXPECT_EQ(abs1(r.i), r.want);
  }
}

TEST(Abs1, Double) {
  struct row {
    const char* reason;
    double a;
    double want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const row rows[] = {
      {"negative", -2.5, 2.5},
      {"positive", 2.5, 2.5},
      {"-0 gives +0", -0.0, 0.0},
      {"-infinity", -inf, inf},
      {"largest double", -0x1.fffffffffffffp1023, 0x1.fffffffffffffp1023},
      {"subnormal, not trapped", -0x1p-1074, 0x1p-1074},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reason);
    // Comparing bits catches a result of -0, which == would accept as equal to +0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(abs1(r.a)), std::bit_cast<std::uint64_t>(r.want));
  }
}

// A quiet NaN passes through with its sign bit cleared.
TEST(Abs1, QuietNaNLosesItsSign) {
  const double result = abs1(-std::numeric_limits<double>::quiet_NaN());
  // Only a NaN differs from itself, so an equality check against an expected value could not pass
  // here.
  EXPECT_TRUE(result != result);
  EXPECT_FALSE(std::signbit(result));
}

}  // namespace
