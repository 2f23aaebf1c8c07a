// SPDX-License-Identifier: MIT
// The text in which grad writes a double: positional notation with six
// places for 0.0001 <= |value| < 2^24 and scientific notation with seven
// digits otherwise, rounded by adding half a unit and then cut digit by
// digit.
#include "lib/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "subprog/grad.hpp"

namespace {

struct Case {
  const char* reason;
  double value;
  const char* text;
};

void expect_texts(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->reason);
    EXPECT_EQ(subprog::number_text(c->value), c->text);
  }
}

template <std::size_t N>
void expect_texts(const Case (&cases)[N]) {
  expect_texts(cases, cases + N);
}

TEST(NumberText, ReferenceValues) {
  const Case cases[] = {
      {"zero", 0.0, "0"},
      {"negative zero", -0.0, "0"},
      {"small whole number", 57.0, "57"},
      {"negative whole number", -206265.0, "-206265"},
      {"a million", 1000000.0, "1000000"},
      {"ten million stays positional", 10000000.0, "10000000"},
      {"last whole number before 2^24", 16777215.0, "16777215"},
      {"2^24 goes scientific", 16777216.0, "1.677722e+07"},
      {"arc-seconds of 100 radians", 20626481.0, "2.062648e+07"},
      {"rounds up to the next power of ten", 99999995.0, "1e+08"},
      {"power of ten", 100000000.0, "1e+08"},
      {"eighth digit rounded, seventh cut", 123456789.0, "1.234567e+08"},
      {"eleven digits", 206264806254.0, "2.062648e+11"},
      {"pi to six places", 3.14159265358979, "3.141593"},
      {"exactly six places", 123.456789, "123.456789"},
      {"seven integer digits and a fraction", 1234567.891, "1234567.891"},
      {"a half", 0.5, "0.5"},
      {"smallest positional exponent", 0.0001, "0.0001"},
      {"first scientific exponent below", 0.00001, "1e-05"},
  };
  expect_texts(cases);
}

// Whole numbers are plain digits below 2^24 and scientific from there on;
// where the scaled value is 10 or more the rounding falls on the eighth digit.
TEST(NumberText, WholeNumberEdges) {
  const Case cases[] = {
      {"2^24 - 1", 0x1.fffffep23, "16777215"},
      {"2^24", 0x1p24, "1.677722e+07"},
      {"seven nines", 9999999.0, "9999999"},
      {"ten million, exponent raised by the rounding", 1e7, "10000000"},
      {"below the rounding threshold of 1e8", 99999994.0, "9.999999e+07"},
      {"at the rounding threshold of 1e8", 99999995.0, "1e+08"},
      {"eighth digit 5 does not raise the seventh", 123456750.0, "1.234567e+08"},
      {"eighth digit 8 raises the seventh", 123456850.0, "1.234568e+08"},
      {"below 2^27 the eighth digit 6 is cut", 123456760.0, "1.234567e+08"},
      {"from 2^27 the estimate is right: the seventh rounded", 134217760.0, "1.342178e+08"},
      {"scientific for a power of ten", 1e22, "1e+22"},
  };
  expect_texts(cases);
}

// Positional notation always has six places after the point before the
// trailing zeros go, however many integer digits there are.
TEST(NumberText, PositionalFractions) {
  const Case cases[] = {
      {"negative with a fraction", -1234.5678, "-1234.5678"},
      {"two thirds rounded in the sixth place", 0.6666666666666666, "0.666667"},
      {"only three places drawn after three zeros", 0.000123456789, "0.000123"},
      {"trailing zeros removed", 0.00012, "0.00012"},
      {"a tenth", 0.1, "0.1"},
      {"negative half", -0.5, "-0.5"},
      {"rounding carries into a new integer digit", 999999.9999999, "1000000"},
      {"rounding carries into a new place", 0.0009999996, "0.001"},
      {"six integer digits and one place", 123456.7, "123456.7"},
      {"seven integer digits", 1234567.0, "1234567"},
      {"eight integer digits and a fraction", 12345678.125, "12345678.125"},
      {"2^24 - 0.5 stays positional", 16777215.5, "16777215.5"},
      {"half above a million", 1000000.5, "1000000.5"},
      {"half below ten million", 9999999.5, "9999999.5"},
  };
  expect_texts(cases);
}

TEST(NumberText, ScientificFractions) {
  const Case cases[] = {
      {"two significant digits", 2.5e-7, "2.5e-07"},
      {"rounded in the seventh digit", 6.02214076e23, "6.022141e+23"},
      {"rounded away to a power of ten", -1.0000004e-10, "-1e-10"},
      {"three-digit exponent", 9.87654321e100, "9.876543e+100"},
      {"three-digit negative exponent", 1.5e-100, "1.5e-100"},
      {"negative, two-digit exponent", -3e-5, "-3e-05"},
      {"largest double", 0x1.fffffffffffffp+1023, "1.797693e+308"},
      {"smallest normal double", 0x1p-1022, "2.225074e-308"},
      {"smallest subnormal double", 0x1p-1074, "4.940656e-324"},
      {"half-way point for positional", 99999999.5, "1e+08"},
  };
  expect_texts(cases);
}

// The notation is chosen by the exponent before rounding: a value that the
// rounding lifts to 1e-4 stays scientific, and 2^-14 (below 1e-4) first gets
// the estimate -4 and is moved to -5 by the fix-up.
TEST(NumberText, NotationSwitch) {
  const Case cases[] = {
      {"1e-4 positional", 1e-4, "0.0001"},
      {"1e-5 scientific", 1e-5, "1e-05"},
      {"rounded up to 1e-4, still scientific", 0.000099999999, "1e-04"},
      {"2^-14 is below 1e-4", 0x1p-14, "6.103516e-05"},
      {"1e-3 positional", 0.001, "0.001"},
  };
  expect_texts(cases);
}

// The scaling step makes one fix-up only. For 2^-877 the estimate of the
// exponent is two too high, so the scaled value stays below 1 and the first
// digit drawn is 0; just below 2^682 it is one too low, and the scaled value
// exceeds 20 before the rounding divides it by ten.
TEST(NumberText, SingleScalingFixUp) {
  const Case cases[] = {
      {"2^-877: scaled value left below 1", 0x1p-877, "0.992416e-264"},
      {"2^-681: scaled value left below 1", 0x1p-681, "0.996719e-205"},
      {"just above 2^-681 * 1.01: back in range", 0x1.028f5c28f5c29p-681, "1.006687e-205"},
      {"just below 2^682: scaled value above 20", 0x1.fffffffffffffp+681, "2.006582e+205"},
  };
  expect_texts(cases);
}

// Values whose seventh significant digit is followed by a 5: whether the
// rounding carries depends on the scaling and the addition being done in
// extended precision. In double arithmetic each would give the other text
// (shown in brackets); the expected texts were worked out with exact
// rational arithmetic rounded to 64 bits at each step.
TEST(NumberText, ExtendedPrecisionRounding) {
  const Case cases[] = {
      {"positional, carries [4.336809]", 0x1.158e496ededafp+2, "4.33681"},
      {"scientific, carries [5.183075e+16]", 0x1.704798186e3c0p+55, "5.183076e+16"},
      {"scientific, does not carry [3.218634e-12]", 0x1.c4fb7e38854d2p-39, "3.218633e-12"},
      {"scientific, does not carry [1.934613e-11]", 0x1.5457338b16811p-36, "1.934612e-11"},
  };
  expect_texts(cases);
}

// Each rounding half is the double nearest to 5 x 10^-(r+1), the value that
// a correctly rounding decimal conversion gives.
TEST(NumberText, RoundingHalvesAreNearestDoubles) {
  using subprog::lib::kFirstRoundingPlace;
  using subprog::lib::kRoundingHalves;
  for (std::size_t n = 0; n < kRoundingHalves.size(); ++n) {
    const int r = kFirstRoundingPlace + static_cast<int>(n);
    char decimal[16];
    std::snprintf(decimal, sizeof decimal, "5e-%d", r + 1);
    SCOPED_TRACE(decimal);
    EXPECT_EQ(kRoundingHalves[n], std::strtod(decimal, nullptr));
  }
  // Positional notation rounds at places 2 to 12, scientific at 6.
  EXPECT_EQ(kFirstRoundingPlace, 2);
  EXPECT_EQ(kRoundingHalves.size(), 11u);
}

constexpr const char* kDomainReport =
    "^Floating point error: Domain\\.\nAbnormal program termination\r\n$";

using NumberTextDeathTest = ::testing::Test;

TEST_F(NumberTextDeathTest, InfinityIsDomainError) {
  EXPECT_EXIT(subprog::number_text(std::numeric_limits<double>::infinity()),
              ::testing::ExitedWithCode(3), kDomainReport);
  EXPECT_EXIT(subprog::number_text(-std::numeric_limits<double>::infinity()),
              ::testing::ExitedWithCode(3), kDomainReport);
}

TEST_F(NumberTextDeathTest, NanIsDomainError) {
  EXPECT_EXIT(subprog::number_text(std::numeric_limits<double>::quiet_NaN()),
              ::testing::ExitedWithCode(3), kDomainReport);
  EXPECT_EXIT(subprog::number_text(-std::numeric_limits<double>::quiet_NaN()),
              ::testing::ExitedWithCode(3), kDomainReport);
}

}  // namespace
