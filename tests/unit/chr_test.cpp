// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fresh_process.hpp"
#include "subprog/random.hpp"

namespace {

using subprog::ch;
using subprog::chr;

struct int_sequence {
  const char* reason;
  int max;
  int min;
  std::vector<long> want;  // from program start
};

// The first calls from program start, for each placement of the bounds.
const int_sequence kIntSequences[] = {
    {"0 <= min < max: min .. max - 1", 10, 1, {1, 7, 7, 4, 5, 3}},
    {"max < min: floors from max up to min", 1, 10, {9, 3, 3, 6, 5, 7}},
    {"min < 0 < max: negative floors move up by one", 5, -5, {-4, 2, 2, -1, 0, -2}},
    {"min < max <= 0: min + 1 .. max", -1, -10, {-9, -3, -3, -6, -5, -7}},
    {"difference wraps to -32768", 0, -32768, {32761, 8927, 8627, 21051}},
};

void PrintTo(const int_sequence& row, std::ostream* os) {
  *os << "chr(" << row.max << ", " << row.min << "): " << row.reason;
}

class ChrIntFromStart : public ::testing::TestWithParam<int_sequence> {};

TEST_P(ChrIntFromStart, Sequence) {
  const int_sequence& row = GetParam();
  EXPECT_IN_FRESH_PROCESS([&row](fresh::checks& c) {
    for (std::size_t call = 0; call < row.want.size(); ++call) {
      const std::string what = std::string(row.reason) + ", call " + std::to_string(call + 1);
      c.same_int(chr(row.max, row.min), row.want[call], what.c_str());
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Chr, ChrIntFromStart, ::testing::ValuesIn(kIntSequences));

// Equal bounds give one value whatever the seed; a difference that wraps to
// -1 pins every call from the built-in seed to -32768.
TEST(Chr, FixedResults) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    struct row {
      const char* reason;
      int max, min;
      long want;
    };
    const row rows[] = {
        {"max = min < 0 gives min + 1", -3, -3, -2},
        {"max = min = -1 gives 0", -1, -1, 0},
        {"max = min >= 0 gives min", 4, 4, 4},
        {"32767 - -32768 wraps to -1", 32767, -32768, -32768},
    };
    for (int call = 0; call < 200; ++call) {
      for (const row& r : rows) c.same_int(chr(r.max, r.min), r.want, r.reason);
    }
  });
}

// Arguments are 16-bit ints: 65546 is 10 and 65537 is 1.
TEST(Chr, ArgumentsTakenModulo65536) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    const long want[] = {1, 7, 7, 4, 5, 3};
    for (long w : want) c.same_int(chr(65546, 65537), w, "chr(65546, 65537)");
  });
}

// chr draws from the sequence of ch: after one ch, chr(10, 1) maps the
// second value.
TEST(Chr, SharesTheSequenceOfCh) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    c.same_double(ch(), -33538807.0 / 0x1p25, "ch first");
    c.same_int(chr(10, 1), 7, "chr(10, 1) second");
    c.same_double(chr(10.0, 0.0), 7.367544323205948, "chr(10.0, 0.0) third");
    c.same_double(ch(), -9556235.0 / 0x1p25, "ch fourth");  // seed 23998197
  });
}

// Over many calls the results fill the range the bounds give and no more;
// with min < 0 < max, 0 comes from two floors and so twice as often.
TEST(Chr, RangesOverManyCalls) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    struct row {
      const char* reason;
      int max, min;
      long low, high;
    };
    const row rows[] = {
        {"chr(10, 1)", 10, 1, 1, 9},
        {"chr(1, 10)", 1, 10, 1, 9},
        {"chr(5, -5)", 5, -5, -4, 4},
        {"chr(-1, -10)", -1, -10, -9, -1},
    };
    for (const row& r : rows) {
      std::map<long, long> counts;
      for (int call = 0; call < 90000; ++call) ++counts[chr(r.max, r.min)];
      c.same_int(counts.begin()->first, r.low, r.reason);
      c.same_int(counts.rbegin()->first, r.high, r.reason);
      c.same_int(static_cast<long>(counts.size()), r.high - r.low + 1, r.reason);
      if (r.low < 0 && r.high > 0) {
        c.holds(counts[0] > 3 * counts[1] / 2 && counts[0] > 3 * counts[-1] / 2,
                "0 about twice as often as its neighbours");
      }
    }
  });
}

TEST(Chr, DoubleFromStart) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    c.same_double(chr(10.0, 0.0), 0.0023283064365386963, "call 1");
    c.same_double(chr(10.0, 0.0), 7.275957614183426, "call 2");
    c.same_double(chr(10.0, 0.0), 7.367544323205948, "call 3");
  });
}

// max - min exceeds the largest double but is held in extended precision.
TEST(Chr, DoubleBoundsBeyondTheLargestDifference) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    c.same_double(chr(1e308, -1e308), -9.995343387126923e307, "call 1");
  });
}

}  // namespace
