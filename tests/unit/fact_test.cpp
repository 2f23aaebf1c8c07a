// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "fresh_process.hpp"
#include "subprog/numeric.hpp"

namespace {

using subprog::fact;

// Collects what std::cout receives while alive.
class cout_capture {
 public:
  cout_capture() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
  ~cout_capture() { std::cout.rdbuf(saved_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
};

struct fact_row {
  const char* reason;
  int m;
  double want;
};

// Exact values: from 23 on each step of the descending product rounds.
const fact_row kValues[] = {
    {"0! is 1", 0, 1.0},
    {"1! is 1", 1, 1.0},
    {"2!", 2, 2.0},
    {"3!", 3, 6.0},
    {"5!", 5, 120.0},
    {"10!", 10, 3628800.0},
    {"22! still exact", 22, 1124000727777607680000.0},
    {"23!, the nearest double", 23, 25852016738884978212864.0},
    {"25!, descending order, not the nearest double", 25, 15511210043330983907819520.0},
    {"170!, the last before overflow", 170, 7.257415615308004e306},
    {"65541 is 5 in 16 bits", 65541, 120.0},
};

TEST(Fact, Values) {
  for (const fact_row& r : kValues) {
    SCOPED_TRACE(r.reason);
    cout_capture out;
    EXPECT_EQ(fact(r.m), r.want);
    EXPECT_EQ(out.text(), "");
  }
}

// The ascending product would give the nearest double to 25! and 170!; the
// values above are not those.
TEST(Fact, DescendingOrderMatters) {
  EXPECT_NE(fact(25), 15511210043330985984000000.0);
  EXPECT_NE(fact(170), 7.257415615307999e306);
}

// A negative argument is reported on cout, with no line end, and returned.
TEST(Fact, NegativeArgument) {
  const fact_row rows[] = {
      {"-1", -1, -1.0},
      {"-3", -3, -3.0},
      {"smallest int", -32768, -32768.0},
      {"32769 is -32767 in 16 bits", 32769, -32767.0},
  };
  for (const fact_row& r : rows) {
    SCOPED_TRACE(r.reason);
    cout_capture out;
    EXPECT_EQ(fact(r.m), r.want);
    EXPECT_EQ(out.text(), "error m! m<0");
  }
}

TEST(Fact, SuccessiveReportsRunTogether) {
  cout_capture out;
  fact(-1);
  fact(-2);
  EXPECT_EQ(out.text(), "error m! m<0error m! m<0");
}

// From 171 on the running product passes the largest double.
TEST(FactDeath, OverflowEndsTheProgram) {
  for (int m : {171, 200, 32767}) {
    SCOPED_TRACE(m);
    EXPECT_EXIT(fact(m), ::testing::ExitedWithCode(3), ::testing::Eq(fp_report("Overflow")));
  }
}

}  // namespace
