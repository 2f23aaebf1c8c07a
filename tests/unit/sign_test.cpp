// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "fresh_process.hpp"
#include "subprog/numeric.hpp"

namespace {

using subprog::sign;

TEST(Sign, Int) {
  struct row {
    const char* reason;
    int a;
    int want;
  };
  // The value is reduced modulo 2^16 in two's complement before its sign is taken: 65535 becomes
  // -1, and -65535 becomes 1.
  const row rows[] = {
      {"positive", 5, 1},
      {"negative", -7, -1},
      {"zero", 0, 0},
      {"smallest int", -32768, -1},
      {"largest int", 32767, 1},
      {"65536 is 0 in 16 bits", 65536, 0},
      {"32768 is -32768 in 16 bits", 32768, -1},
      {"65535 is -1 in 16 bits", 65535, -1},
      {"-65535 is 1 in 16 bits", -65535, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reason);
    EXPECT_EQ(sign(r.a), r.want);
  }
}

TEST(Sign, Double) {
  struct row {
    const char* reason;
    double a;
    int want;
  };
  // The tiny values must keep their sign, which a conversion to int or float would lose by turning
  // -1e-300 into zero.
  const row rows[] = {
      {"positive", 2.5, 1},
      {"tiny negative", -1e-300, -1},
      {"smallest subnormal, not trapped", 0x1p-1074, 1},
      {"negative subnormal", -0x1p-1074, -1},
      {"+0", 0.0, 0},
      {"-0 equals 0", -0.0, 0},
      {"+infinity", std::numeric_limits<double>::infinity(), 1},
      {"-infinity", -std::numeric_limits<double>::infinity(), -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reason);
    EXPECT_EQ(sign(r.a), r.want);
  }
}

// Int literals choose the int overload, double literals the double one.
TEST(Sign, OverloadByArgumentType) {
  EXPECT_EQ(sign(0.5), 1);  // an int form would see 0
  EXPECT_EQ(sign(-0.25), -1);
}

// A NaN reaching the ordered comparison raises invalid operation: quiet or
// signalling, either sign.
TEST(SignDeath, NaNIsADomainError) {
  const double nans[] = {std::numeric_limits<double>::quiet_NaN(),
                         -std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::signaling_NaN()};
  for (double nan : nans) {
    // Each call runs in a child process, so its exit leaves the test program running. Eq demands
    // that standard error match the report exactly, not just contain it.
    EXPECT_EXIT(sign(nan), ::testing::ExitedWithCode(3), ::testing::Eq(fp_report("Domain")));
  }
}

}  // namespace
