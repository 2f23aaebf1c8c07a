// SPDX-License-Identifier: MIT
// Checks that must run in a process of their own: the generators' seeds
// move only forward, so a sequence "from program start" is only seen in a
// child forked before anything in this test program has called them.
//
// The checks are made in the child, each failure is written to its standard
// error, and the child exits 0 only when every one held; the parent expects
// that status and an empty standard error, so a failing row shows up in the
// test's message.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fresh {

class checks {
 public:
  // Bit for bit: -0.0 differs from +0.0, a NaN equals the same NaN.
  void same_double(double got, double want, const char* what) {
    std::uint64_t got_bits, want_bits;
    std::memcpy(&got_bits, &got, sizeof got);
    std::memcpy(&want_bits, &want, sizeof want);
    if (got_bits != want_bits) {
      std::fprintf(stderr, "%s: got %.17g (%a), want %.17g (%a)\n", what, got, got, want, want);
      failed_ = true;
    }
  }

  void same_int(long got, long want, const char* what) {
    if (got != want) {
      std::fprintf(stderr, "%s: got %ld, want %ld\n", what, got, want);
      failed_ = true;
    }
  }

  void holds(bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "%s: does not hold\n", what);
      failed_ = true;
    }
  }

  [[noreturn]] void finish() const { std::_Exit(failed_ ? 1 : 0); }

 private:
  bool failed_ = false;
};

}  // namespace fresh

// Runs `body`, a callable taking fresh::checks&, in a forked child.
#define EXPECT_IN_FRESH_PROCESS(...) \
  EXPECT_EXIT(                       \
      {                              \
        fresh::checks checks_;       \
        (__VA_ARGS__)(checks_);      \
        checks_.finish();            \
      },                             \
      ::testing::ExitedWithCode(0), ::testing::IsEmpty())

// The exact report of a trapped floating-point error of the given kind.
inline std::string fp_report(const char* kind) {
  return std::string("Floating point error: ") + kind + ".\nAbnormal program termination\r\n";
}
