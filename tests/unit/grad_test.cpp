// SPDX-License-Identifier: MIT
// The angle printer: an angle in radians written to std::cout in whole
// degrees ('g'), whole arc-seconds ('c') or turns, degrees, minutes and
// seconds ('3'), and the message for any other mark.
#include "subprog/grad.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "cout_capture.hpp"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 57.295779515;

// The message for an unknown mark: a line break of its own, then
// "введена непредусмотренная метка" in code page 866.
const std::string kUnforeseenMark =
    "\n"
    "\xA2\xA2\xA5\xA4\xA5\xAD\xA0 \xAD\xA5\xAF\xE0\xA5\xA4\xE3\xE1\xAC\xAE\xE2"
    "\xE0\xA5\xAD\xAD\xA0\xEF \xAC\xA5\xE2\xAA\xA0";

std::string grad_text(double z, char mark) {
  CoutCapture capture;
  subprog::grad(z, mark);
  return capture.text();
}

struct Case {
  const char* reason;
  double z;
  char mark;
  const char* text;
};

template <std::size_t N>
void expect_texts(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + ", mark '" + c.mark + "'");
    EXPECT_EQ(grad_text(c.z, c.mark), c.text);
  }
}

TEST(Grad, TurnsDegreesMinutesSeconds) {
  const Case cases[] = {
      {"zero", 0.0, '3', " 0.0.0."},
      {"negative zero is not below zero", -0.0, '3', " 0.0.0."},
      {"pi/4", kPi / 4, '3', " 45.0.0."},
      {"-pi/4", -kPi / 4, '3', " -45.0.0."},
      {"pi", kPi, '3', " 180.0.0."},
      {"2pi is a little over one turn", 2 * kPi, '3', "1_0.0.0."},
      {"-2pi: turns and degrees both signed", -2 * kPi, '3', "-1_-0.0.0."},
      {"7pi", 7 * kPi, '3', "3_180.0.0."},
      {"-7pi", -7 * kPi, '3', "-3_-180.0.0."},
      {"one radian", 1.0, '3', " 57.17.45."},
      {"minus one radian", -1.0, '3', " -57.17.45."},
      {"half a degree", 0.5 / kDegreesPerRadian, '3', " 0.30.0."},
      {"seconds rounded to 60, no carry", 0.19198427845822613, '3', " 10.59.60."},
      {"359 59 59.7 gives 60 seconds", 6.283183852528247, '3', " 359.59.60."},
      {"a million radians", 1000000.0, '3', "159154_339.30.54."},
      {"turn count in scientific notation", 1000000000.0, '3', "1.591549e+08_35.0.0."},
      {"beyond 2^53 degrees the parts leave their ranges", 1e19, '3', "1.591549e+18_-30720.0.0."},
  };
  expect_texts(cases);
}

// Forms 'g' and 'c' round the magnitude, halves away from zero, and attach
// the sign afterwards; a negative angle rounded to 0 is a negative zero,
// written "0".
TEST(Grad, WholeDegreesAndSeconds) {
  const Case cases[] = {
      {"one radian", 1.0, 'g', "57"},
      {"one radian", 1.0, 'c', "206265"},
      {"minus one radian", -1.0, 'g', "-57"},
      {"minus one radian", -1.0, 'c', "-206265"},
      {"pi/4", kPi / 4, 'g', "45"},
      {"pi/4", kPi / 4, 'c', "162000"},
      {"half a degree rounds up", 0.5 / kDegreesPerRadian, 'g', "1"},
      {"minus half a degree rounds down", -0.5 / kDegreesPerRadian, 'g', "-1"},
      {"negative, rounded to zero", -0.001, 'g', "0"},
      {"negative, rounded to zero", -0.000001, 'c', "0"},
      {"359 59 59.7 rounds to 360", 6.283183852528247, 'g', "360"},
      {"359 59 59.7 rounds to a whole turn of seconds", 6.283183852528247, 'c', "1296000"},
      {"arc-seconds of 100 radians", 100.0, 'c', "2.062648e+07"},
      {"a million radians in degrees", 1000000.0, 'g', "5.729578e+07"},
      {"a million radians in seconds", 1000000.0, 'c', "2.062648e+11"},
      {"negative zero", -0.0, 'g', "0"},
      {"degrees near the top of the range", 1e306, 'g', "5.729578e+307"},
      {"largest angle whose degrees fit: the largest double", 0x1.1df46a2500b84p+1018, 'g',
       "1.797693e+308"},
  };
  expect_texts(cases);
}

// Every product is formed in extended precision and rounded to double only
// where it is stored or handed to floor. Each of these angles gives another
// text when the products are rounded to double one by one (shown after the
// arrow); the expected texts were worked out with exact rational arithmetic
// rounded to 64 and 53 bits at the same points.
TEST(Grad, ExtendedPrecisionProducts) {
  const Case cases[] = {
      {"degrees rounded twice, turns exposed (-4352 in double)", 0x1.cf4ded87d48abp+59, '3',
       "1.660414e+17_-1024.0.0."},
      {"arc-seconds just at a half (5822 in double)", 0x1.ce7df92f6707fp-6, 'c', "5823"},
      {"arc-seconds just below a half (901255 in double)", 0x1.17a4555ca04f0p+2, 'c', "901254"},
  };
  expect_texts(cases);
}

// Only the three lower-case marks are forms; everything else, the upper-case
// letters and the Cyrillic ones of code page 866 included, gets the message.
TEST(Grad, UnknownMarkWritesMessage) {
  const char marks[] = {'x', 'G', 'C', '\0', '2', '\xA3' /* г */, '\xE1' /* с */, '\x83' /* Г */};
  for (char mark : marks) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(mark)));
    EXPECT_EQ(grad_text(1.0, mark), kUnforeseenMark);
  }
  EXPECT_EQ(kUnforeseenMark.size(), 1u + 31u);
}

// No line break follows: two calls write back to back.
TEST(Grad, CallsWriteBackToBack) {
  CoutCapture capture;
  subprog::grad(1.0, 'g');
  subprog::grad(-kPi / 4, '3');
  subprog::grad(1.0, 'c');
  EXPECT_EQ(capture.text(), "57 -45.0.0.206265");
}

// A stream buffer that passes every byte straight to standard error, so that
// a death test's exact match on standard error also proves that grad wrote
// nothing before the program ended.
class EchoToStderr : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    const char byte = traits_type::to_char_type(c);
    return ::write(2, &byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    const ssize_t written = ::write(2, data, static_cast<std::size_t>(size));
    return written < 0 ? 0 : written;
  }
};

// Runs in the death test's child, whose std::cout is left on the echo.
void grad_to_stderr(double z, char mark) {
  static EchoToStderr echo;
  std::cout.rdbuf(&echo);
  subprog::grad(z, mark);
}

constexpr const char* kDomainReport =
    "^Floating point error: Domain\\.\nAbnormal program termination\r\n$";
constexpr const char* kOverflowReport =
    "^Floating point error: Overflow\\.\nAbnormal program termination\r\n$";

using GradDeathTest = ::testing::Test;

struct FailureCase {
  const char* reason;
  double z;
  const char* marks;
  const char* report;
};

// The steps before the form run for every mark, so a NaN or an overflow
// fails with an unknown mark too; an infinite angle fails only in the
// arithmetic of a form ('3': infinity minus infinity; 'g' and 'c': drawing a
// digit from infinity).
TEST_F(GradDeathTest, FloatingPointErrorsWriteNothing) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  const FailureCase cases[] = {
      {"NaN fails the sign comparison", kNan, "3gcx", kDomainReport},
      {"infinity", kInf, "3gc", kDomainReport},
      {"minus infinity", -kInf, "3gc", kDomainReport},
      {"degrees beyond the double range", 1e308, "3gcx", kOverflowReport},
      {"negative, degrees beyond the double range", -1e308, "3gcx", kOverflowReport},
      {"smallest angle whose degrees overflow", 0x1.1df46a2500b85p+1018, "3gcx", kOverflowReport},
  };
  for (const FailureCase& c : cases) {
    for (const char* mark = c.marks; *mark != '\0'; ++mark) {
      SCOPED_TRACE(std::string(c.reason) + ", mark '" + *mark + "'");
      EXPECT_EXIT(grad_to_stderr(c.z, *mark), ::testing::ExitedWithCode(3), c.report);
    }
  }
}

// The degrees fit, but the arc-seconds handed to floor do not.
TEST_F(GradDeathTest, SecondsBeyondDoubleRangeOverflow) {
  EXPECT_EXIT(grad_to_stderr(1e306, 'c'), ::testing::ExitedWithCode(3), kOverflowReport);
}

// An infinite angle with an unknown mark raises nothing: the steps before
// the form only take its magnitude and compare its sign.
TEST(Grad, InfiniteAngleWithUnknownMarkWritesMessage) {
  EXPECT_EQ(grad_text(std::numeric_limits<double>::infinity(), 'x'), kUnforeseenMark);
  EXPECT_EQ(grad_text(-std::numeric_limits<double>::infinity(), 'G'), kUnforeseenMark);
}

}  // namespace
