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
class fp_guard {
 public:
  fp_guard() noexcept;
  ~fp_guard();
  fp_guard(const fp_guard&) = delete;
  fp_guard& operator=(const fp_guard&) = delete;

 private:
  unsigned short saved_x87_control_;
  unsigned int saved_mxcsr_;
};

}  // namespace subprog::platform
