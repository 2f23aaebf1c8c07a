// The floating-point environment of the library's own arithmetic: 64-bit
// significand (x87 extended) evaluation, and traps for invalid operation,
// division by zero and overflow that end the program with the report
//   "Floating point error: <kind>.\n" "Abnormal program termination\r\n"
// on standard error and exit status 3, at once (no exit handlers, no stream
// flush; the emergency restorers of process.hpp run first).
#pragma once

namespace subprog::platform {

// Enables the traps (x87 and SSE) and extended precision for its lifetime,
// and restores the caller's environment, pending flags included, on leaving.
//
// A guard made while another is alive on the same thread (chr calling ch)
// finds the environment already set and leaves it to the outer one.
//
// The first guard of the process installs the SIGFPE handler that writes
// the report, so a program needs no set-up call of its own.
//
// Arithmetic meant to run under the guard must stay between its
// construction and its destruction: pass the inputs through fp_fence after
// the guard is made, and the results through fp_fence before it ends, so
// that the compiler neither hoists nor sinks the operations out of it.
class fp_guard {
 public:
  fp_guard() noexcept;
  ~fp_guard();
  fp_guard(const fp_guard&) = delete;
  fp_guard& operator=(const fp_guard&) = delete;

 private:
  unsigned short saved_x87_control_;
  unsigned short saved_x87_status_;
  unsigned int saved_mxcsr_;
  bool nested_;
};

// A compiler barrier on one value: the value is taken to be read and
// rewritten in memory at this point, so every operation that produces it
// happens before, every one that uses it after, and a long double rounded
// to `double` on the way in is rounded here, not later.
template <typename T>
inline void fp_fence(T& value) noexcept {
  asm volatile("" : "+m"(value) : : "memory");
}

// The ordered comparison a < b on doubles: raises the invalid-operation
// exception when either is a NaN, quiet or signalling (COMISD; the compiler
// may otherwise pick the quiet UCOMISD, which a quiet NaN passes silently).
inline bool ordered_less(double a, double b) noexcept {
  bool below;
  // COMISD b, a sets CF when a < b, and ZF, PF and CF when unordered.
  asm volatile(
      "comisd %2, %1\n\t"
      "seta %0"
      : "=q"(below)
      : "x"(b), "x"(a)
      : "cc");
  return below;
}

// The report's kind for a set of x87-style exception bits (invalid 0x01,
// denormal 0x02, zero-divide 0x04, overflow 0x08), lowest bit first;
// nullptr when none of them is set.
const char* fp_error_kind(unsigned bits) noexcept;

}  // namespace subprog::platform
