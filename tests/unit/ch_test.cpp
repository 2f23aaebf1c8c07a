// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "fresh_process.hpp"
#include "subprog/random.hpp"

namespace {

using subprog::ch;

// Values from program start, as exact fractions of 2^25.
TEST(Ch, FirstValuesFromProgramStart) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    // Seeds 15625, 48828125 and 49442753 after 5.
    const double want[] = {-33538807.0 / 0x1p25, 15273693.0 / 0x1p25, 15888321.0 / 0x1p25};
    c.same_double(ch(), want[0], "call 1");
    c.same_double(ch(), want[1], "call 2");
    c.same_double(ch(), want[2], "call 3");
    // The same values as printed to 16 digits.
    c.same_double(want[0], -0.9995343387126923, "call 1 decimal");
    c.same_double(want[1], 0.4551915228366852, "call 2 decimal");
    c.same_double(want[2], 0.4735088646411896, "call 3 decimal");
  });
}

// From an odd seed every later seed is odd: each value is (seed - 2^25) /
// 2^25 for an odd seed in 0..2^26 - 1, so never -1 or 0.
TEST(Ch, SeedsStayOddAndInRange) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    bool all_hold = true;
    for (int call = 0; call < 100000 && all_hold; ++call) {
      const double seed = (ch() + 1.0) * 0x1p25;  // exact: a multiple of 2^-25
      const long whole = static_cast<long>(seed);
      all_hold = seed == static_cast<double>(whole) && whole % 2 == 1 && whole < 0x4000000;
      if (!all_hold) std::fprintf(stderr, "call %d: seed %.17g\n", call + 1, seed);
    }
    c.holds(all_hold, "every seed is odd and below 2^26");
  });
}

// The seed comes back to 5 after 2^24 steps, and not before at the first
// value's seed: the 16777217th value equals the first, the next the second.
TEST(Ch, PeriodIsTwoToTheTwentyFour) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    const double first = ch();
    const double second = ch();
    long repeats_of_first = 0;
    for (long call = 3; call <= 0x1000000; ++call) {
      if (ch() == first) ++repeats_of_first;
    }
    c.same_int(repeats_of_first, 0, "first value again before 2^24 steps");
    c.same_double(ch(), first, "call 16777217");
    c.same_double(ch(), second, "call 16777218");
  });
}

}  // namespace
