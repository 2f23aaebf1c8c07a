// SPDX-License-Identifier: MIT
// The library's extended arithmetic on every processor: known results of
// each operation at the rounding and range boundaries (read off an x87 unit
// with 64-bit precision control; tests/fparith compares with one directly
// on x86-64), the report that a condition ends the program with, and the
// caller's floating-point environment, which none of it reads or changes.
#include "numeric/extended.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "cout_capture.hpp"
#include "fresh_process.hpp"
#include "subprog/grad.hpp"
#include "subprog/numeric.hpp"
#include "subprog/random.hpp"
#include "sys/process.hpp"

#if defined(__x86_64__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

namespace {

using subprog::platform::extended;
using subprog::platform::fp_order;
using ::testing::Eq;
using ::testing::ExitedWithCode;

// Short names for the condition bits, which the tables combine with | and compare as a whole mask.
constexpr unsigned kInvalid = subprog::platform::kFpInvalid;
constexpr unsigned kDivideByZero = subprog::platform::kFpDivideByZero;
constexpr unsigned kOverflow = subprog::platform::kFpOverflow;

// An extended number as its two raw parts: sign in the top bit and a 15-bit exponent biased by
// 0x3FFF, then a 64-bit significand whose top bit is the explicit integer bit. So {0x4000,
// 0xC000000000000000} is 1.5 x 2^1 = 3. Raw parts let the tables spell out signed zeros,
// subnormals and NaN payloads exactly.
struct bits {
  std::uint16_t sign_exponent;
  std::uint64_t significand;
};

extended of(bits b) { return extended::from_bits(b.sign_exponent, b.significand); }

// Gives both parts in a fixed-width form, so comparing two texts compares every bit. This tells -0
// from +0 and one NaN from another, which a numeric comparison could not, and a failure prints
// readable values. The text takes 21 characters and the terminator, well within the buffer.
std::string hex(extended x) {
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent(),
                static_cast<unsigned long long>(x.significand()));
  return text;
}

// The integer bit alone: with exponent 0x3FFF it is 1.0, and with 0x7FFF it is infinity.
constexpr std::uint64_t kOne = std::uint64_t{1} << 63;
// Every significand bit set: the largest value for a given exponent, such as 1 - 2^-64 with
// 0x3FFE.
constexpr std::uint64_t kAll = ~std::uint64_t{0};

// ---------------------------------------------------------------------------
// Known results
// ---------------------------------------------------------------------------

enum class op { add, sub, mul, div, floor, trunc };

// One operation with its exact result and the full set of conditions it reports. The floor and
// trunc rows leave b empty, as those operations take one operand.
struct arithmetic_row {
  const char* reason;
  op operation;
  bits a;
  bits b;
  bits want;
  unsigned conditions;
};

// Rounding is to nearest with ties to even. The last significand bit of 1 is worth 2^-63, so
// adding 2^-64 is exactly half a step: from kOne it goes back to the even kOne, from kOne | 1 it
// goes up to kOne | 2. Overflow gives infinity and an invalid operation without a NaN operand
// gives the negative quiet NaN {0xFFFF, 0xC000000000000000}. Subnormal results and results rounded
// to 0 report no condition.
const arithmetic_row kArithmetic[] = {
    {"1 + 2^-63 is exact", op::add, {0x3FFF, kOne}, {0x3FC0, kOne}, {0x3FFF, kOne | 1}, 0},
    {"1 + 2^-64: a tie, to even (down)",
     op::add,
     {0x3FFF, kOne},
     {0x3FBF, kOne},
     {0x3FFF, kOne},
     0},
    {"(1 + 2^-63) + 2^-64: a tie, to even (up)",
     op::add,
     {0x3FFF, kOne | 1},
     {0x3FBF, kOne},
     {0x3FFF, kOne | 2},
     0},
    {"1 + (2^-64 + 2^-127): just above the tie",
     op::add,
     {0x3FFF, kOne},
     {0x3FBF, kOne | 1},
     {0x3FFF, kOne | 1},
     0},
    {"largest + largest overflows",
     op::add,
     {0x7FFE, kAll},
     {0x7FFE, kAll},
     {0x7FFF, kOne},
     kOverflow},
    {"-0 + -0 is -0", op::add, {0x8000, 0}, {0x8000, 0}, {0x8000, 0}, 0},
    {"-0 + +0 is +0", op::add, {0x8000, 0}, {0x0000, 0}, {0x0000, 0}, 0},
    {"x - x is +0", op::sub, {0x4000, kOne | 5}, {0x4000, kOne | 5}, {0x0000, 0}, 0},
    {"-x - -x is +0", op::sub, {0xC000, kOne | 5}, {0xC000, kOne | 5}, {0x0000, 0}, 0},
    {"1 - (1 - 2^-64): cancellation to 2^-64",
     op::sub,
     {0x3FFF, kOne},
     {0x3FFE, kAll},
     {0x3FBF, kOne},
     0},
    {"smallest normal - smallest subnormal: a subnormal",
     op::sub,
     {0x0001, kOne},
     {0x0000, 1},
     {0x0000, kOne - 1},
     0},
    {"inf - inf is invalid",
     op::sub,
     {0x7FFF, kOne},
     {0x7FFF, kOne},
     {0xFFFF, 0xC000000000000000},
     kInvalid},
    {"3 x 3 = 9",
     op::mul,
     {0x4000, 0xC000000000000000},
     {0x4000, 0xC000000000000000},
     {0x4002, 0x9000000000000000},
     0},
    {"(2 - 2^-63)^2 rounds up to 4 - 2^-61",
     op::mul,
     {0x3FFF, kAll},
     {0x3FFF, kAll},
     {0x4000, kAll - 1},
     0},
    {"largest x 2 overflows", op::mul, {0x7FFE, kAll}, {0x4000, kOne}, {0x7FFF, kOne}, kOverflow},
    {"smallest normal x 0.5: exactly subnormal",
     op::mul,
     {0x0001, kOne},
     {0x3FFE, kOne},
     {0x0000, kOne >> 1},
     0},
    {"smallest subnormal x 0.5: a tie, to 0", op::mul, {0x0000, 1}, {0x3FFE, kOne}, {0x0000, 0}, 0},
    {"smallest subnormal x 0.75: above half, to the smallest",
     op::mul,
     {0x0000, 1},
     {0x3FFE, 0xC000000000000000},
     {0x0000, 1},
     0},
    {"inf x 0 is invalid",
     op::mul,
     {0x7FFF, kOne},
     {0x0000, 0},
     {0xFFFF, 0xC000000000000000},
     kInvalid},
    {"1 / 3 rounds down",
     op::div,
     {0x3FFF, kOne},
     {0x4000, 0xC000000000000000},
     {0x3FFD, 0xAAAAAAAAAAAAAAAB},
     0},
    {"2 / 3 rounds up",
     op::div,
     {0x4000, kOne},
     {0x4000, 0xC000000000000000},
     {0x3FFE, 0xAAAAAAAAAAAAAAAB},
     0},
    {"1 / 0 divides by zero", op::div, {0x3FFF, kOne}, {0x0000, 0}, {0x7FFF, kOne}, kDivideByZero},
    {"-1 / +0 is -inf", op::div, {0xBFFF, kOne}, {0x0000, 0}, {0xFFFF, kOne}, kDivideByZero},
    {"0 / 0 is invalid", op::div, {0x0000, 0}, {0x0000, 0}, {0xFFFF, 0xC000000000000000}, kInvalid},
    {"largest / smallest subnormal overflows",
     op::div,
     {0x7FFE, kAll},
     {0x0000, 1},
     {0x7FFF, kOne},
     kOverflow},
    {"1 / inf is +0", op::div, {0x3FFF, kOne}, {0x7FFF, kOne}, {0x0000, 0}, 0},
    {"quiet NaN + 1: the NaN",
     op::add,
     {0x7FFF, 0xC000000000000123},
     {0x3FFF, kOne},
     {0x7FFF, 0xC000000000000123},
     0},
    {"signalling NaN + 1: quieted, invalid",
     op::add,
     {0x7FFF, 0x8000000000000123},
     {0x3FFF, kOne},
     {0x7FFF, 0xC000000000000123},
     kInvalid},
    {"signalling and quiet NaN: the quiet one",
     op::mul,
     {0x7FFF, 0x8000000000000999},
     {0xFFFF, 0xC000000000000001},
     {0xFFFF, 0xC000000000000001},
     kInvalid},
    {"two quiet NaNs: the larger significand",
     op::add,
     {0xFFFF, 0xC000000000000002},
     {0x7FFF, 0xC000000000000001},
     {0xFFFF, 0xC000000000000002},
     0},
    {"floor(-0.5) = -1", op::floor, {0xBFFE, kOne}, {}, {0xBFFF, kOne}, 0},
    {"floor(-0) = -0", op::floor, {0x8000, 0}, {}, {0x8000, 0}, 0},
    {"floor(2^63 - 0.5) = 2^63 - 1", op::floor, {0x403D, kAll}, {}, {0x403D, kAll - 1}, 0},
    {"floor(-(2^63 - 0.5)) = -2^63", op::floor, {0xC03D, kAll}, {}, {0xC03E, kOne}, 0},
    {"floor(-smallest subnormal) = -1", op::floor, {0x8000, 1}, {}, {0xBFFF, kOne}, 0},
    {"trunc(-0.5) = -0", op::trunc, {0xBFFE, kOne}, {}, {0x8000, 0}, 0},
    {"trunc(-1.75) = -1", op::trunc, {0xBFFF, 0xE000000000000000}, {}, {0xBFFF, kOne}, 0},
    {"trunc(signalling NaN): quieted, invalid",
     op::trunc,
     {0x7FFF, kOne | 1},
     {},
     {0x7FFF, 0xC000000000000001},
     kInvalid},
};

// Picks the unchecked operation for a table row. These static forms hand their conditions back
// through the last argument instead of ending the program, so one process can run the whole table;
// floor and trunc ignore b.
extended apply(op operation, extended a, extended b, unsigned& conditions) {
  switch (operation) {
    case op::add:
      return extended::add(a, b, conditions);
    case op::sub:
      return extended::sub(a, b, conditions);
    case op::mul:
      return extended::mul(a, b, conditions);
    case op::div:
      return extended::div(a, b, conditions);
    case op::floor:
      return extended::floor(a, conditions);
    case op::trunc:
      return extended::trunc(a, conditions);
  }
  // Reached only if operation holds none of the listed values, since every case above returns.
  return {};
}

TEST(ExtendedArithmetic, KnownResults) {
  for (const arithmetic_row& row : kArithmetic) {
    SCOPED_TRACE(row.reason);
    // Set to 0 for each row, so that conditions of an earlier row cannot appear in this one.
    unsigned conditions = 0;
    const extended got = apply(row.operation, of(row.a), of(row.b), conditions);
    EXPECT_EQ(hex(got), hex(of(row.want)));
    // Compares the whole mask, so an additional condition fails the row just as a missing one
    // does.
    EXPECT_EQ(conditions, row.conditions);
  }
}

// The ordered comparison reports invalid for a quiet NaN as well as a signalling one, and its
// answer is then unordered, not false. Zeros of either sign are equal although their bits differ.
TEST(ExtendedArithmetic, OrderedComparison) {
  struct row {
    const char* reason;
    bits a, b;
    fp_order want;
    unsigned conditions;
  };
  const row rows[] = {
      {"1 < 2", {0x3FFF, kOne}, {0x4000, kOne}, fp_order::less, 0},
      {"-0 == +0", {0x8000, 0}, {0x0000, 0}, fp_order::equal, 0},
      {"-inf < -largest", {0xFFFF, kOne}, {0xFFFE, kAll}, fp_order::less, 0},
      {"smallest subnormal > -0", {0x0000, 1}, {0x8000, 0}, fp_order::greater, 0},
      {"-2 < -1", {0xC000, kOne}, {0xBFFF, kOne}, fp_order::less, 0},
      {"a quiet NaN is unordered, and invalid",
       {0x7FFF, 0xC000000000000000},
       {0x3FFF, kOne},
       fp_order::unordered,
       kInvalid},
      {"a signalling NaN as well",
       {0x3FFF, kOne},
       {0x7FFF, kOne | 1},
       fp_order::unordered,
       kInvalid},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reason);
    unsigned conditions = 0;
    EXPECT_EQ(extended::compare(of(r.a), of(r.b), conditions), r.want);
    EXPECT_EQ(conditions, r.conditions);
  }
}

// A double keeps 53 of the 64 significand bits, so the low 11 are rounded away: 0x400 is exactly
// half a step and 0x800 a whole one. Thus kOne | 0x400 goes down to the even 1, kOne | 0xC00 goes
// up to the second double above 1, and kOne | 0x401 goes up to the first. In the subnormal range
// fewer bits remain, and rounding must still happen just once, straight from the extended value.
TEST(ExtendedConversion, ToDoubleRoundsOnce) {
  struct row {
    const char* reason;
    bits x;
    std::uint64_t want;
    unsigned conditions;
  };
  const row rows[] = {
      {"1 + 2^-53: a tie, to even (down)", {0x3FFF, kOne | 0x400}, 0x3FF0000000000000, 0},
      {"1 + 3 x 2^-53: a tie, to even (up)", {0x3FFF, kOne | 0xC00}, 0x3FF0000000000002, 0},
      {"1 + 2^-53 + 2^-63: above the tie", {0x3FFF, kOne | 0x401}, 0x3FF0000000000001, 0},
      {"the largest double's tie rounds to infinity",
       {0x43FE, kAll << 10},
       0x7FF0000000000000,
       kOverflow},
      {"just below that tie stays finite", {0x43FE, (kAll << 10) - 1}, 0x7FEFFFFFFFFFFFFF, 0},
      {"2^1024 overflows", {0x43FF, kOne}, 0x7FF0000000000000, kOverflow},
      {"-2^1024 overflows to -inf", {0xC3FF, kOne}, 0xFFF0000000000000, kOverflow},
      {"half the smallest subnormal: a tie, to 0", {0x3BCC, kOne}, 0, 0},
      {"1.5 smallest subnormals: a tie, to 2", {0x3BCD, 0xC000000000000000}, 2, 0},
      {"just below 2^-1022 rounds up to it", {0x3C00, kAll}, 0x0010000000000000, 0},
      {"an extended subnormal is 0", {0x0000, kOne >> 1}, 0, 0},
      {"infinity stays", {0xFFFF, kOne}, 0xFFF0000000000000, 0},
      {"a signalling NaN is quieted, invalid",
       {0xFFFF, 0x8000000000000801},
       0xFFF8000000000001,
       kInvalid},
      {"a quiet NaN keeps the top of its payload",
       {0x7FFF, 0xC0000000000007FF},
       0x7FF8000000000000,
       0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reason);
    unsigned conditions = 0;
    // Compares bit patterns, because as doubles a NaN would differ from itself and -0 would equal
    // +0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(extended::to_double(of(r.x), conditions)), r.want);
    EXPECT_EQ(conditions, r.conditions);
  }
}

// Every finite double fits the wider format, so only a signalling NaN reports a condition. The
// smallest double subnormal, 2^-1074, becomes normal with exponent 0x3FFF - 1074 = 0x3BCD, and the
// 52 fraction bits move up by 11, which turns payload 1 into 0x800.
TEST(ExtendedConversion, FromDoubleIsExact) {
  struct row {
    const char* reason;
    std::uint64_t d;
    bits want;
    unsigned conditions;
  };
  const row rows[] = {
      {"1", 0x3FF0000000000000, {0x3FFF, kOne}, 0},
      {"-0", 0x8000000000000000, {0x8000, 0}, 0},
      {"the smallest subnormal is normal here", 0x0000000000000001, {0x3BCD, kOne}, 0},
      {"the largest subnormal", 0x000FFFFFFFFFFFFF, {0x3C00, kAll << 12}, 0},
      {"the largest double", 0x7FEFFFFFFFFFFFFF, {0x43FE, kAll << 11}, 0},
      {"-infinity", 0xFFF0000000000000, {0xFFFF, kOne}, 0},
      {"a quiet NaN", 0x7FF8000000000001, {0x7FFF, 0xC000000000000800}, 0},
      {"a signalling NaN is quieted, invalid",
       0x7FF0000000000001,
       {0x7FFF, 0xC000000000000800},
       kInvalid},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reason);
    unsigned conditions = 0;
    // The bit_cast builds the double from its pattern without any arithmetic that could change a
    // NaN.
    EXPECT_EQ(hex(extended::from_double(std::bit_cast<double>(r.d), conditions)), hex(of(r.want)));
    EXPECT_EQ(conditions, r.conditions);
  }
}

// The range is checked after the fraction is dropped: -32768.5 becomes -32768 and is valid in 16
// bits, while -32769 is not. Values out of range, infinities and NaNs give the smallest integer of
// the width together with the invalid condition.
TEST(ExtendedConversion, IntegersTruncateTowardZero) {
  struct row {
    const char* reason;
    bits x;
    std::int32_t want16, want32;
    unsigned conditions16, conditions32;
  };
  const row rows[] = {
      {"32767.5", {0x400D, kAll << 48}, 32767, 32767, 0, 0},
      {"-32768.5", {0xC00E, 0x8000800000000000}, -32768, -32768, 0, 0},
      {"-32769: out of 16 bits", {0xC00E, 0x8001000000000000}, -32768, -32769, kInvalid, 0},
      {"32768: out of 16 bits", {0x400E, kOne}, -32768, 32768, kInvalid, 0},
      {"-2^31", {0xC01E, kOne}, -32768, INT32_MIN, kInvalid, 0},
      {"2^31: out of 32 bits", {0x401E, kOne}, -32768, INT32_MIN, kInvalid, kInvalid},
      {"-0.999", {0xBFFE, 0xFFBE76C8B4395800}, 0, 0, 0, 0},
      {"infinity", {0x7FFF, kOne}, -32768, INT32_MIN, kInvalid, kInvalid},
      {"a quiet NaN", {0x7FFF, 0xC000000000000000}, -32768, INT32_MIN, kInvalid, kInvalid},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.reason);
    // Each width has its own mask, as the same value may fit 32 bits but not 16, such as 32768.
    unsigned conditions16 = 0;
    unsigned conditions32 = 0;
    EXPECT_EQ(extended::to_int16(of(r.x), conditions16), r.want16);
    EXPECT_EQ(extended::to_int32(of(r.x), conditions32), r.want32);
    EXPECT_EQ(conditions16, r.conditions16);
    EXPECT_EQ(conditions32, r.conditions32);
  }
  for (const std::int32_t i : {0, 1, -1, 32767, -32768, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(i);
    unsigned conditions = 0;
    EXPECT_EQ(extended::to_int32(extended(i), conditions), i);
    // For INT32_MIN this is the check that counts: the same integer is also the answer for an
    // invalid conversion, and only the empty mask tells them apart.
    EXPECT_EQ(conditions, 0u);
  }
}

// ---------------------------------------------------------------------------
// The checked layer: a condition ends the program with the report
// ---------------------------------------------------------------------------

volatile double zero = 0.0;
// Volatile, as are its neighbours, so that the value is read at run time and the compiler cannot
// work out the operations below in advance.
volatile double one = 1.0;
volatile double largest = std::numeric_limits<double>::max();
// Takes the results; a volatile store must be carried out, so the computation feeding it cannot be
// dropped as unused.
volatile double sink;

// An operation expected to end the program. It is a plain function pointer, so the lambdas capture
// nothing and take their operands from the volatile globals. The kind is the word that fp_report
// turns into the full expected text.
struct error_row {
  const char* reason;
  void (*operation)();
  const char* kind;
};

// These rows use the operators and conversions of the checked layer, which end the program where
// the static forms above would only return a condition.
const error_row kErrors[] = {
    {"0 / 0", [] { sink = static_cast<double>(extended(zero) / extended(zero)); }, "Domain"},
    {"1 / 0", [] { sink = static_cast<double>(extended(one) / extended(zero)); }, "Divide by 0"},
    {"inf - inf",
     [] {
       // Widening an infinity reports nothing, so the report can come only from the subtraction.
       const extended inf(std::numeric_limits<double>::infinity());
       sink = static_cast<double>(inf - inf);
     },
     "Domain"},
    {"an extended product beyond the extended range",
     [] {
       // Squared five times: about 2^32768, beyond the largest, 2^16384.
       extended x(largest);
       // The start is just below 2^1024, and each squaring doubles the exponent: 2^2048, 2^4096,
       // 2^8192, then just below 2^16384, which is still finite. The fifth squaring is the one
       // that overflows.
       for (int n = 0; n < 5; ++n) x = x * x;
       // Compares x instead of converting it to double: that conversion would overflow by itself,
       // with the same report, and hide a product that had failed to report.
       sink = x < extended(one) ? 1.0 : 2.0;
     },
     "Overflow"},
    {"the store of a finite extended beyond the double range",
     [] { sink = static_cast<double>(extended(largest) * extended(largest)); }, "Overflow"},
    {"a signalling NaN widened",
     [] { sink = static_cast<double>(extended(std::numeric_limits<double>::signaling_NaN())); },
     "Domain"},
    {"an ordered comparison with a quiet NaN",
     [] { sink = extended(std::numeric_limits<double>::quiet_NaN()) < extended(one) ? 1.0 : 2.0; },
     "Domain"},
    {"a truncation out of the 32-bit range",
     [] { sink = subprog::platform::truncate_to_int32(extended(largest)); }, "Domain"},
};

// GoogleTest finds this overload through the type's namespace and prints the reason for a
// parameter instead of its raw bytes.
void PrintTo(const error_row& row, std::ostream* os) { *os << row.reason; }

class ExtendedErrors : public ::testing::TestWithParam<error_row> {};

TEST_P(ExtendedErrors, ReportAndStatus3) {
  const error_row& row = GetParam();
  // The operation runs in a child process, so ending the program does not end the test run. Eq
  // matches all of the child's standard error, so any text before or after the report fails the
  // test.
  EXPECT_EXIT(row.operation(), ExitedWithCode(3), Eq(fp_report(row.kind)));
}

// Without this the parameterised test would have no rows to run.
INSTANTIATE_TEST_SUITE_P(Checked, ExtendedErrors, ::testing::ValuesIn(kErrors));

// The emergency restorers run before the report; exit handlers do not.
TEST(ExtendedErrorsDeath, EmergencyRestorersRunFirst) {
  EXPECT_EXIT(
      {
        std::atexit([] { (void)!::write(2, "exit handler\n", 13); });
        static subprog::platform::emergency_restorer restorer;
        restorer.add([](void*) noexcept { (void)!::write(2, "restored\n", 9); }, nullptr);
        sink = static_cast<double>(extended(zero) / extended(zero));
      },
      ExitedWithCode(3), Eq("restored\n" + fp_report("Domain")));
}

// When several conditions are set, just one names the error: invalid goes before divide by zero,
// and that before overflow. An empty mask gives a null pointer, not an empty text.
TEST(FpErrorKind, InvalidFirst) {
  struct row {
    unsigned conditions;
    const char* want;
  };
  const row rows[] = {
      {kInvalid, "Domain"},
      {kDivideByZero, "Divide by 0"},
      {kOverflow, "Overflow"},
      {kInvalid | kOverflow, "Domain"},
      {kDivideByZero | kOverflow, "Divide by 0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.conditions);
    // Compares the characters, not the pointers.
    EXPECT_STREQ(subprog::platform::fp_error_kind(r.conditions), r.want);
  }
  EXPECT_EQ(subprog::platform::fp_error_kind(0), nullptr);
}

// ---------------------------------------------------------------------------
// The caller's floating-point environment
// ---------------------------------------------------------------------------

// Results of every routine with floating-point arithmetic, from program
// start; none of them may depend on the caller's rounding mode, precision
// or subnormal handling, nor raise or clear a flag of the caller's.
struct routine_results {
  // The first value drawn in the process; the two ch() values and chr_int are the second to
  // fourth.
  double chr_wide;
  double ch[2];
  int chr_int;
  double chr1_double;
  double chmn;
  double fact25;
  double fact170;
  int sign_negative;
  double abs1_negative_zero;
  std::string number_text_1e_minus_5;
  std::string number_text_subnormal;
  // Both grad() outputs joined, as they were written to std::cout.
  std::string grad_text;
};

// The order of calls is part of the expected results. The first four draws follow one another in
// the same random sequence, so adding, removing or moving one changes the values after it. For the
// same reason this has to run in a process that has drawn nothing yet.
routine_results run_routines() {
  routine_results r{};
  // The width of the interval is 2e308, above the largest double of about 1.8e308, so the
  // difference has to be held in extended form.
  r.chr_wide = subprog::chr(1e308, -1e308);
  r.ch[0] = subprog::ch();
  r.ch[1] = subprog::ch();
  r.chr_int = subprog::chr(5, -5);
  r.chr1_double = subprog::chr1(10.0, 0.0);
  // chmn() takes its seed from this global, so the assignment must come before the call.
  subprog::mn = 5.0;
  r.chmn = subprog::chmn();
  r.fact25 = subprog::fact(25);
  r.fact170 = subprog::fact(170);
  // The smallest subnormal: a processor set to treat subnormal operands as zero would see no sign
  // here if the comparison ran on it.
  r.sign_negative = subprog::sign(-0x1p-1074);
  r.abs1_negative_zero = subprog::abs1(-0.0);
  r.number_text_1e_minus_5 = subprog::number_text(1e-5);
  r.number_text_subnormal = subprog::number_text(0x1p-1074);
  // From here on std::cout is redirected until the function returns, so the angles do not mix with
  // the test's own output.
  CoutCapture capture;
  // -7 pi is -1260 degrees, that is -3 full turns and -180 degrees, written "-3_-180.0.0.".
  subprog::grad(-7 * 3.141592653589793, '3');
  // This is 10 degrees 59 minutes 59.6 seconds. The seconds round to 60 and are not carried into
  // the minutes, hence "10.59.60.".
  subprog::grad(0.19198427845822613, '3');
  r.grad_text = capture.text();
  return r;
}

// The one set of results demanded under every caller environment below. Sharing it is what shows
// that rounding mode, precision and subnormal handling have no influence.
void expect_the_known_results(fresh::checks& c, const routine_results& r) {
  c.same_double(r.chr_wide, -9.995343387126923e307,
                "chr(1e308, -1e308), a difference beyond "
                "the double range");
  c.same_double(r.ch[0], 0.4551915228366852, "second ch()");
  c.same_double(r.ch[1], 0.4735088646411896, "third ch()");
  c.same_int(r.chr_int, -1, "chr(5, -5) as the fourth value");
  c.same_double(r.chr1_double, 0.003259629011154175, "first chr1(10.0, 0.0)");
  c.same_double(r.chmn, -0.9995343387126923, "chmn() seeded with 5");
  // Multiplying from 25 downward rounds on the way, so this is the value of that order of steps
  // and not the double nearest to 25!.
  c.same_double(r.fact25, 1.5511210043330984e25, "fact(25), the descending product");
  c.same_double(r.fact170, 7.257415615308004e306, "fact(170)");
  c.same_int(r.sign_negative, -1, "sign of the smallest negative subnormal");
  c.same_double(r.abs1_negative_zero, 0.0, "abs1(-0.0)");
  c.holds(r.number_text_1e_minus_5 == "1e-05", "number_text(1e-5)");
  c.holds(r.number_text_subnormal == "4.940656e-324", "number_text(2^-1074)");
  c.holds(r.grad_text == "-3_-180.0.0. 10.59.60.", "grad(-7 pi) and grad(10 59' 59.6\")");
}

// Rounding upward, every flag clear: the routines give the results of
// rounding to nearest, raise no flag (not even inexact, which any host
// floating-point arithmetic on these values would raise), and leave the
// rounding mode as it was.
TEST(ExtendedCallerState, RoundingModeAndClearFlagsUntouched) {
  // A fresh process gives the random sequence its starting state and keeps the changed rounding
  // mode away from other tests.
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    std::fesetround(FE_UPWARD);
    std::feclearexcept(FE_ALL_EXCEPT);
    // Saved after the mode is set and the flags are cleared, so that it describes exactly what the
    // routines start from.
    std::fenv_t before;
    std::fegetenv(&before);
    const routine_results r = run_routines();
    // The flags, the mode and the environment are read before any check runs, so that nothing done
    // by the checks can be taken for an effect of the routines.
    const int flags = std::fetestexcept(FE_ALL_EXCEPT);
    const int rounding = std::fegetround();
    std::fenv_t after;
    std::fegetenv(&after);
    c.same_int(flags, 0, "flags raised by the routines");
    c.same_int(rounding, FE_UPWARD, "the caller's rounding mode");
    // Covers the rest of the saved environment too, beyond the flags and rounding mode checked
    // above.
    c.holds(std::memcmp(&before, &after, sizeof before) == 0, "the whole environment as it was");
    expect_the_known_results(c, r);
  });
}

// Every flag set, rounding toward zero: the flags stay set, the results are
// the same.
TEST(ExtendedCallerState, RaisedFlagsKept) {
  // The counterpart of the test above: with the flags clear only a raised flag can be noticed,
  // with all of them set only a cleared one.
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    std::fesetround(FE_TOWARDZERO);
    // Raising the flags does not trap, as the exceptions are masked by default.
    std::feraiseexcept(FE_ALL_EXCEPT);
    const routine_results r = run_routines();
    c.same_int(std::fetestexcept(FE_ALL_EXCEPT), FE_ALL_EXCEPT, "the caller's flags");
    c.same_int(std::fegetround(), FE_TOWARDZERO, "the caller's rounding mode");
    expect_the_known_results(c, r);
  });
}

#if defined(__x86_64__)
// The x87 unit at 24-bit precision and SSE flushing subnormals to zero:
// nothing of the routines' arithmetic runs there, so nothing changes.
TEST(ExtendedCallerState, X87PrecisionAndSubnormalFlushingIgnored) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    // Clears the precision field of the default control word before putting in the 24-bit setting;
    // the exception masks and the rounding field keep their defaults.
    const fpu_control_t single_precision = (_FPU_DEFAULT & ~_FPU_EXTENDED) | _FPU_SINGLE;
    _FPU_SETCW(single_precision);
    // Adds the two mode bits to the current register value, so its masks and rounding mode stay as
    // they are.
    _mm_setcsr(_mm_getcsr() | 0x8040);  // FTZ and DAZ
    const routine_results r = run_routines();
    fpu_control_t control;
    _FPU_GETCW(control);
    // The whole control word must come back, not just its precision field.
    c.same_int(control, single_precision, "the caller's x87 control word");
    // Looks at the two mode bits alone, since the same register also holds the exception flags.
    c.same_int(_mm_getcsr() & 0x8040, 0x8040, "the caller's FTZ and DAZ");
    expect_the_known_results(c, r);
  });
}
#endif

// A program's own arithmetic after the routines keeps IEEE behaviour:
// nothing traps.
TEST(ExtendedCallerState, OwnArithmeticAfterRoutinesDoesNotTrap) {
  // The routines run first and their results are dropped; what matters is the state they leave
  // behind. The divisions and the product then run on the host processor with volatile operands,
  // and must yield infinities and a NaN instead of ending the process.
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    (void)run_routines();
    const double inf = std::numeric_limits<double>::infinity();
    c.same_double(one / zero, inf, "1.0 / 0.0");
    c.holds(std::isnan(zero / zero), "0.0 / 0.0 is a NaN");
    c.same_double(largest * 2.0, inf, "overflow");
  });
}

}  // namespace
