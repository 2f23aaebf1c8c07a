#include "platform/fpenv.hpp"

#include <fpu_control.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "fresh_process.hpp"
#include "platform/process.hpp"
#include "subprog/numeric.hpp"
#include "subprog/random.hpp"

namespace {

using subprog::platform::fp_guard;
using ::testing::Eq;
using ::testing::ExitedWithCode;

// Operands the compiler cannot fold.
volatile double zero = 0.0;
volatile double one = 1.0;
volatile double largest = std::numeric_limits<double>::max();
volatile double smallest_normal = std::numeric_limits<double>::min();
volatile long double zero_x = 0.0L;
volatile long double one_x = 1.0L;
volatile long double big_x = 1e300L;
volatile double sink;
volatile long double sink_x;

// ---------------------------------------------------------------------------
// Traps inside the guard
// ---------------------------------------------------------------------------

struct trap_row {
  const char* reason;
  void (*operation)();
  const char* kind;
};

const trap_row kTraps[] = {
    {"SSE 0/0", [] { sink = zero / zero; }, "Domain"},
    {"SSE 1/0", [] { sink = one / zero; }, "Divide by 0"},
    {"SSE overflow", [] { sink = largest * 2.0; }, "Overflow"},
    {"x87 0/0", [] { sink_x = zero_x / zero_x; }, "Domain"},
    {"x87 1/0", [] { sink_x = one_x / zero_x; }, "Divide by 0"},
    {"x87 sqrt(-1)", [] { sink_x = std::sqrt(-one_x); }, "Domain"},
    // The product is finite in extended precision; its store to double
    // overflows, and as the guard's last x87 instruction it fires only at
    // the guard's own wait.
    {"store of extended to double", [] { sink = static_cast<double>(big_x * big_x); }, "Overflow"},
};

void PrintTo(const trap_row& row, std::ostream* os) { *os << row.reason; }

class FpGuardTraps : public ::testing::TestWithParam<trap_row> {};

TEST_P(FpGuardTraps, ReportAndStatus3) {
  const trap_row& row = GetParam();
  EXPECT_EXIT(
      {
        fp_guard guard;
        row.operation();
      },
      ExitedWithCode(3), Eq(fp_report(row.kind)));
}

INSTANTIATE_TEST_SUITE_P(FpGuard, FpGuardTraps, ::testing::ValuesIn(kTraps));

// An inner guard's end leaves the outer guard's traps in force.
TEST(FpGuardDeath, NestedGuardKeepsTraps) {
  EXPECT_EXIT(
      {
        fp_guard outer;
        { fp_guard inner; }
        sink = one / zero;
      },
      ExitedWithCode(3), Eq(fp_report("Divide by 0")));
}

// The emergency restorers run before the report; exit handlers do not.
TEST(FpGuardDeath, EmergencyRestorersRunFirst) {
  EXPECT_EXIT(
      {
        std::atexit([] { (void)!::write(2, "exit handler\n", 13); });
        subprog::platform::add_emergency([]() noexcept { (void)!::write(2, "restored\n", 9); });
        fp_guard guard;
        sink = zero / zero;
      },
      ExitedWithCode(3), Eq("restored\n" + fp_report("Domain")));
}

// A SIGFPE sent by another process is no arithmetic fault: it ends the
// program as it would without the handler.
TEST(FpGuardDeath, SignalSentByKillIsNotReported) {
  EXPECT_EXIT(
      {
        { fp_guard guard; }
        ::kill(::getpid(), SIGFPE);
      },
      ::testing::KilledBySignal(SIGFPE), Eq(""));
}

// The program's own integer division by zero, after the handler is in
// place, is no error of the library's: it ends as it would without it.
volatile int int_zero = 0;
volatile int int_seven = 7;
TEST(FpGuardDeath, ProgramsIntegerDivisionIsNotReported) {
  EXPECT_EXIT(
      {
        { fp_guard guard; }
        volatile int quotient = int_seven / int_zero;
        (void)quotient;
      },
      ::testing::KilledBySignal(SIGFPE), Eq(""));
}

// ---------------------------------------------------------------------------
// What the guard leaves alone
// ---------------------------------------------------------------------------

// Underflow, inexact results and subnormal operands go on, with gradual
// underflow even when the caller flushes subnormals to zero.
TEST(FpGuard, UntrappedExceptionsGoOn) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    _mm_setcsr(_mm_getcsr() | 0x8040);  // the caller's FTZ and DAZ
    {
      fp_guard guard;
      c.same_double(smallest_normal * 0x1p-10, 0x1p-1032, "SSE underflow");
      c.same_double(one / 3.0, 0x1.5555555555555p-2, "SSE inexact");
      c.same_double(0x1p-1074 * one * 4.0, 0x1p-1072, "SSE subnormal operand");
      sink_x = static_cast<long double>(smallest_normal) * 0x1p-20L;
      c.same_double(static_cast<double>(sink_x), 0x1p-1042, "x87 store of a subnormal");
    }
    c.same_int(_mm_getcsr() & 0x8040, 0x8040, "caller's FTZ and DAZ back");
  });
}

// Inside: 64-bit significand and nearest, whatever the caller chose;
// after: the caller's choice again.
TEST(FpGuard, PrecisionAndRoundingInsideAndRestored) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    fpu_control_t precision_53 = (_FPU_DEFAULT & ~_FPU_EXTENDED) | _FPU_DOUBLE;
    _FPU_SETCW(precision_53);
    std::fesetround(FE_UPWARD);
    fpu_control_t caller;
    _FPU_GETCW(caller);
    {
      fp_guard guard;
      sink_x = (one_x + 0x1p-60L) - one_x;
      c.holds(sink_x == 0x1p-60L, "1 + 2^-60 held exactly in extended");
      c.same_double(one / 3.0, 0x1.5555555555555p-2, "SSE rounds to nearest");
      sink_x = one_x / 3.0L;
      c.holds(sink_x == -(-one_x / 3.0L), "x87 rounds symmetrically");
    }
    fpu_control_t after;
    _FPU_GETCW(after);
    c.same_int(after, caller, "caller's x87 control word back");
    c.same_int(std::fegetround(), FE_UPWARD, "caller's rounding back");
    c.same_double(one / 3.0, 0x1.5555555555556p-2, "caller rounds upward again");
  });
}

// The caller's flags are kept as they were: its own stay set, the guard's
// do not leak out, and a masked exception it left pending does not fire
// once the guard unmasks.
TEST(FpGuard, CallerFlagsKeptAndNotFired) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    std::feclearexcept(FE_ALL_EXCEPT);
    {
      fp_guard guard;
      sink = one / 3.0;
      sink_x = one_x / 3.0L;
    }
    c.same_int(std::fetestexcept(FE_ALL_EXCEPT), 0, "no flags from inside");

    sink = one / zero;        // SSE zero-divide flag
    sink_x = one_x / zero_x;  // x87 zero-divide flag, pending while masked
    {
      fp_guard guard;
      sink_x = one_x + one_x;  // an x87 instruction that waits
      sink = one + one;
    }
    c.same_int(std::fetestexcept(FE_ALL_EXCEPT), FE_DIVBYZERO,
               "caller's zero-divide flag still set, only it");
  });
}

// A program's own arithmetic outside the routines keeps IEEE behaviour.
TEST(FpGuard, OwnArithmeticAfterRoutinesDoesNotTrap) {
  EXPECT_IN_FRESH_PROCESS([](fresh::checks& c) {
    subprog::fact(5);
    subprog::sign(1.0);
    subprog::chr(10.0, 0.0);
    subprog::abs1(-1.0);
    const double inf = std::numeric_limits<double>::infinity();
    c.same_double(one / zero, inf, "1.0 / 0.0");
    c.holds(std::isnan(zero / zero), "0.0 / 0.0 is a NaN");
    c.same_double(largest * 2.0, inf, "overflow");
    sink_x = one_x / zero_x;
    c.holds(sink_x == static_cast<long double>(inf), "x87 1 / 0");
    c.same_double(static_cast<double>(big_x * big_x), inf, "x87 store overflow");
  });
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

TEST(FpErrorKind, LowestBitFirst) {
  struct row {
    unsigned bits;
    const char* want;
  };
  const row rows[] = {
      {0x01, "Domain"},      {0x02, "Denormal"}, {0x04, "Divide by 0"}, {0x08, "Overflow"},
      {0x0C, "Divide by 0"}, {0x09, "Domain"},   {0x41, "Domain"},  // stack fault comes with
                                                                    // invalid
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.bits);
    EXPECT_STREQ(subprog::platform::fp_error_kind(r.bits), r.want);
  }
  EXPECT_EQ(subprog::platform::fp_error_kind(0x00), nullptr);
  EXPECT_EQ(subprog::platform::fp_error_kind(0x30), nullptr);  // underflow, inexact
}

TEST(OrderedLess, Values) {
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    double a, b;
    bool want;
  };
  const row rows[] = {
      {1.0, 2.0, true},   {2.0, 1.0, false}, {1.0, 1.0, false},       {-0.0, 0.0, false},
      {0.0, -0.0, false}, {-inf, inf, true}, {-0x1p-1074, 0.0, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.a << " < " << r.b);
    EXPECT_EQ(subprog::platform::ordered_less(r.a, r.b), r.want);
  }
}

// A quiet NaN raises invalid operation: a flag outside the guard, the
// report inside it.
TEST(OrderedLess, QuietNaNSignals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_FALSE(subprog::platform::ordered_less(nan, 1.0));
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INVALID);
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EXIT(
      {
        fp_guard guard;
        subprog::platform::ordered_less(1.0, nan);
      },
      ExitedWithCode(3), Eq(fp_report("Domain")));
}

}  // namespace
