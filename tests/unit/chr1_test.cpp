// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "fresh_process.hpp"
#include "subprog/random.hpp"

namespace {

using subprog::ch;
using subprog::chr;
using subprog::chr1;

constexpr long kChr1From10To1[] = {1, 7, 7, 4, 5, 3};

TEST(Chr1, IntFromStart) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    for (long want : kChr1From10To1) c.same_int(chr1(10, 1), want, "chr1(10, 1)");
  });
}

TEST(Chr1, DoubleFromStart) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    // Seeds 21875, 1250511 and 15532763 after 7.
    c.same_double(chr1(10.0, 0.0), 0.003259629011154175, "call 1");
    c.same_double(chr1(10.0, 0.0), 0.18634065985679626, "call 2");
    c.same_double(chr1(10.0, 0.0), 2.314562052488327, "call 3");
  });
}

// Each overload keeps its own seed: calls of ch, chr and the other chr1
// before and between do not move it, and its calls do not move ch's.
TEST(Chr1, PrivateSequencesIgnoreEachOther) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    ch();
    chr(10, 1);
    chr(10.0, 0.0);
    for (long want : kChr1From10To1) {
      c.same_int(chr1(10, 1), want, "chr1(10, 1) among other calls");
      ch();
      chr1(3.0, 2.0);
    }
    // ch has run 1 + 6 times and chr twice, so this is the 10th value of
    // the basic sequence (seed 37561021), whatever the twelve chr1 calls.
    c.same_double(ch(), 4006589.0 / 0x1p25, "ch, 10th value");
  });
}

TEST(Chr1, LeavesChUnchanged) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    for (int call = 0; call < 5; ++call) {
      chr1(10, 1);
      chr1(10.0, 0.0);
    }
    c.same_double(ch(), -33538807.0 / 0x1p25, "ch first after chr1 calls");
    c.same_double(chr1(10.0, 0.0), 1.9728706777095795, "chr1 double, 6th value");
  });
}

}  // namespace
