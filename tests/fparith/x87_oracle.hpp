// SPDX-License-Identifier: MIT
// The processor's x87 unit as the reference for platform::extended: each
// operation runs on the x87 registers with the precision control at 64 bits,
// rounding to nearest (toward minus infinity for floor, toward zero for
// trunc and the integer stores) and every exception masked, so that the
// result under a condition is the unit's default one; the result is read
// back in full, with the exception flags it raised.
//
// The control word is loaded for each operation and the caller's put back
// after it, and the flags are cleared before it; nothing else of the unit's
// state is touched. x86-64 only.
#pragma once

#if !defined(__x86_64__)
#error "the x87 oracle runs on x86-64 only"
#endif

#include <cstdint>

#include "numeric/extended.hpp"

namespace fparith::x87 {

using subprog::platform::extended;
using subprog::platform::fp_order;

// Control words: all six exceptions masked (bits 0-5), bit 6 set, precision
// control 11 (64-bit significand, bits 8-9), and the rounding control in
// bits 10-11.
constexpr std::uint16_t kNearest = 0x037F;
constexpr std::uint16_t kDown = 0x077F;
constexpr std::uint16_t kTowardZero = 0x0F7F;

// Status word bits compared with the software conditions: invalid, zero
// divide, overflow, and the stack fault, which only a fault in the asm below
// could raise and which no software condition matches.
constexpr unsigned kCompared = 0x01 | 0x04 | 0x08 | 0x40;

// The layout of an 80-bit value in memory.
struct m80 {
  std::uint64_t significand;
  std::uint16_t sign_exponent;
};

inline m80 to_m80(extended x) { return {x.significand(), x.sign_exponent()}; }
inline extended from_m80(m80 x) { return extended::from_bits(x.sign_exponent, x.significand); }

template <typename T>
struct result {
  T value;
  unsigned conditions;
};

// The body of every operation: control word in, flags cleared, OPERATION,
// flags read, the caller's control word back. OPERATION leaves the x87
// stack as it found it.
#define FPARITH_X87(OPERATION, ...)                             \
  asm volatile(                                                 \
      "fnstcw %[saved]\n\t"                                     \
      "fldcw %[control]\n\t"                                    \
      "fnclex\n\t" OPERATION                                    \
      "fnstsw %[status]\n\t"                                    \
      "fldcw %[saved]"                                          \
      : [status] "=m"(status), [saved] "+m"(saved), __VA_ARGS__ \
      : "st", "st(1)", "memory")

// a OP b with a in st(1) and b in st(0). In AT&T syntax fsubrp and fdivrp
// compute st(1) - st(0) and st(1) / st(0).
#define FPARITH_X87_BINARY(NAME, INSTRUCTION)                                                    \
  inline result<extended> NAME(extended a, extended b) {                                         \
    const m80 in_a = to_m80(a);                                                                  \
    const m80 in_b = to_m80(b);                                                                  \
    m80 out{};                                                                                   \
    std::uint16_t status = 0;                                                                    \
    std::uint16_t saved = 0;                                                                     \
    const std::uint16_t control = kNearest;                                                      \
    FPARITH_X87("fldt %[a]\n\tfldt %[b]\n\t" INSTRUCTION "\n\tfstpt %[out]\n\t", [out] "=m"(out) \
                : [a] "m"(in_a), [b] "m"(in_b), [control] "m"(control));                         \
    return {from_m80(out), static_cast<unsigned>(status & kCompared)};                           \
  }

FPARITH_X87_BINARY(add, "faddp")
FPARITH_X87_BINARY(sub, "fsubrp")
FPARITH_X87_BINARY(mul, "fmulp")
FPARITH_X87_BINARY(div, "fdivrp")
#undef FPARITH_X87_BINARY

// frndint under the given rounding control.
inline result<extended> round_to_integral(extended x, std::uint16_t control) {
  const m80 in = to_m80(x);
  m80 out{};
  std::uint16_t status = 0;
  std::uint16_t saved = 0;
  FPARITH_X87("fldt %[in]\n\tfrndint\n\tfstpt %[out]\n\t", [out] "=m"(out)
              : [in] "m"(in), [control] "m"(control));
  return {from_m80(out), static_cast<unsigned>(status & kCompared)};
}

inline result<extended> floor(extended x) { return round_to_integral(x, kDown); }
inline result<extended> trunc(extended x) { return round_to_integral(x, kTowardZero); }

// fcompp: C0 (bit 8) a < b, C3 (bit 14) equal, C0, C2 and C3 unordered.
inline result<fp_order> compare(extended a, extended b) {
  const m80 in_a = to_m80(a);
  const m80 in_b = to_m80(b);
  std::uint16_t status = 0;
  std::uint16_t saved = 0;
  const std::uint16_t control = kNearest;
  asm volatile(
      "fnstcw %[saved]\n\t"
      "fldcw %[control]\n\t"
      "fnclex\n\t"
      "fldt %[b]\n\t"
      "fldt %[a]\n\t"
      "fcompp\n\t"
      "fnstsw %[status]\n\t"
      "fldcw %[saved]"
      : [status] "=m"(status), [saved] "+m"(saved)
      : [a] "m"(in_a), [b] "m"(in_b), [control] "m"(control)
      : "st", "st(1)", "memory");
  const unsigned codes = status & 0x4500;
  fp_order order = fp_order::unordered;
  if (codes == 0x0000) order = fp_order::greater;
  if (codes == 0x0100) order = fp_order::less;
  if (codes == 0x4000) order = fp_order::equal;
  return {order, static_cast<unsigned>(status & kCompared)};
}

inline result<double> to_double(extended x) {
  const m80 in = to_m80(x);
  double out = 0;
  std::uint16_t status = 0;
  std::uint16_t saved = 0;
  const std::uint16_t control = kNearest;
  FPARITH_X87("fldt %[in]\n\tfstpl %[out]\n\t", [out] "=m"(out)
              : [in] "m"(in), [control] "m"(control));
  return {out, static_cast<unsigned>(status & kCompared)};
}

inline result<extended> from_double(double d) {
  m80 out{};
  std::uint16_t status = 0;
  std::uint16_t saved = 0;
  const std::uint16_t control = kNearest;
  FPARITH_X87("fldl %[in]\n\tfstpt %[out]\n\t", [out] "=m"(out)
              : [in] "m"(d), [control] "m"(control));
  return {from_m80(out), static_cast<unsigned>(status & kCompared)};
}

inline result<std::int16_t> to_int16(extended x) {
  const m80 in = to_m80(x);
  std::int16_t out = 0;
  std::uint16_t status = 0;
  std::uint16_t saved = 0;
  const std::uint16_t control = kTowardZero;
  FPARITH_X87("fldt %[in]\n\tfistps %[out]\n\t", [out] "=m"(out)
              : [in] "m"(in), [control] "m"(control));
  return {out, static_cast<unsigned>(status & kCompared)};
}

inline result<std::int32_t> to_int32(extended x) {
  const m80 in = to_m80(x);
  std::int32_t out = 0;
  std::uint16_t status = 0;
  std::uint16_t saved = 0;
  const std::uint16_t control = kTowardZero;
  FPARITH_X87("fldt %[in]\n\tfistpl %[out]\n\t", [out] "=m"(out)
              : [in] "m"(in), [control] "m"(control));
  return {out, static_cast<unsigned>(status & kCompared)};
}

inline result<extended> from_int16(std::int16_t i) {
  m80 out{};
  std::uint16_t status = 0;
  std::uint16_t saved = 0;
  const std::uint16_t control = kNearest;
  FPARITH_X87("filds %[in]\n\tfstpt %[out]\n\t", [out] "=m"(out)
              : [in] "m"(i), [control] "m"(control));
  return {from_m80(out), static_cast<unsigned>(status & kCompared)};
}

inline result<extended> from_int32(std::int32_t i) {
  m80 out{};
  std::uint16_t status = 0;
  std::uint16_t saved = 0;
  const std::uint16_t control = kNearest;
  FPARITH_X87("fildl %[in]\n\tfstpt %[out]\n\t", [out] "=m"(out)
              : [in] "m"(i), [control] "m"(control));
  return {from_m80(out), static_cast<unsigned>(status & kCompared)};
}

#undef FPARITH_X87

}  // namespace fparith::x87
