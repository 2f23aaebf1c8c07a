// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "fresh_process.hpp"
#include "subprog/random.hpp"

namespace {

using subprog::ch;
using subprog::chmn;

// A seed of 0 stays 0: with the global never assigned every value is -1.
TEST(Chmn, UnassignedSeedGivesMinusOne) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    for (int call = 0; call < 10; ++call) c.same_double(chmn(), -1.0, "chmn()");
  });
}

// Seeded with 5, chmn runs the basic sequence on a seed of its own; the
// global is read at the first call only.
TEST(Chmn, SeedCopiedAtFirstCallOnly) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    subprog::mn = 5.0;
    c.same_double(chmn(), -33538807.0 / 0x1p25, "call 1");
    subprog::mn = 7.0;
    c.same_double(chmn(), 15273693.0 / 0x1p25, "call 2");
    c.same_double(ch(), -33538807.0 / 0x1p25, "ch from its own start");
    c.same_double(chmn(), 15888321.0 / 0x1p25, "call 3");
  });
}

// A negative seed is brought into 0 .. 2^26 - 1 by the floor: -1 becomes
// 67105739, whose value is (67105739 - 2^25) / 2^25.
TEST(Chmn, NegativeSeedWrapsIntoRange) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    subprog::mn = -1.0;
    c.same_double(chmn(), 33551307.0 / 0x1p25, "seed -1");
  });
}

// 1e305 * 3125 is finite in extended precision; its store to double
// overflows.
TEST(ChmnDeath, SeedTooLargeOverflows) {
  EXPECT_EXIT(
      {
        subprog::mn = 1e305;
        chmn();
      },
      ::testing::ExitedWithCode(3), ::testing::Eq(fp_report("Overflow")));
}

}  // namespace
