// SPDX-License-Identifier: MIT
// The library's floating-point arithmetic, in software: 80-bit extended
// precision as the numeric routines define it, the same bits on every
// compiler and processor.
//
// Format: a sign bit, a 15-bit biased exponent (bias 16383) and a 64-bit
// significand whose top bit is the explicit integer bit:
//   exponent 1..32766   normal: integer bit 1, value sig x 2^(exp - 16383 - 63)
//   exponent 0          zero (sig 0) or subnormal (integer bit 0), with the
//                       scale of exponent 1
//   exponent 32767      infinity (sig 2^63) or NaN (any other sig with the
//                       integer bit set; bit 62 set: quiet, clear: signalling)
// Only these canonical encodings ever occur.
//
// Rounding: every result is rounded once, to nearest with ties to even, to a
// 64-bit significand (the subnormal ones to fewer bits); the conversion to a
// double rounds the same way to 53 bits and the double's exponent range.
//
// Conditions: an invalid operation, a division by zero and an overflow each
// end the program with the report (report_fp_error). Underflow, inexact
// results and subnormal operands are not conditions: the arithmetic goes on
// with the rounded value. NaNs: an operation with a NaN operand gives a quiet
// NaN (a signalling one is quieted, and is an invalid operation): of two NaNs
// the quiet one, else the one with the larger significand, else the positive
// one; an invalid operation without a NaN operand gives the negative quiet
// NaN with only the integer and quiet bits set.
//
// Two layers: the raw operations (extended::add and its kin) return the
// result and add what they met to a set of condition bits, which is what the
// tests compare; the operators and conversions below them end the program on
// any condition before their result can be used.
//
// Nothing here reads or changes the processor's floating-point state, and no
// host floating-point arithmetic is done: doubles are taken apart and put
// together by their bits.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

namespace subprog::platform {

// Condition bits, in the positions of the exception flags of an x87 status
// word (so that the differential tests compare them directly).
inline constexpr unsigned kFpInvalid = 0x01;
inline constexpr unsigned kFpDivideByZero = 0x04;
inline constexpr unsigned kFpOverflow = 0x08;

// Ends the program for the conditions in `conditions` (not zero): the
// emergency restorers of process.hpp, then on standard error
//   "Floating point error: <kind>.\n" "Abnormal program termination\r\n"
// and exit status 3, at once: no exit handlers, no stream flush.
[[noreturn]] void report_fp_error(unsigned conditions) noexcept;

// The report's kind for a set of conditions, invalid first, then division by
// zero, then overflow; nullptr when none is set.
const char* fp_error_kind(unsigned conditions) noexcept;

// The outcome of an ordered comparison.
enum class fp_order { less, equal, greater, unordered };

class extended;

namespace detail {

__extension__ using u128 = unsigned __int128;

inline constexpr int kBias = 16383;
inline constexpr unsigned kMaxExponent = 0x7FFF;
inline constexpr std::uint16_t kSign = 0x8000;
inline constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;
inline constexpr std::uint64_t kHalfUnit = std::uint64_t{1} << 63;

// A double's biased exponent plus this is the extended one.
inline constexpr int kDoubleToExtendedBias = kBias - 1023;

// Whether a biased exponent is that of a normal number (1..32766).
constexpr bool is_normal_exponent(unsigned exponent) { return exponent - 1u < kMaxExponent - 1u; }

constexpr std::uint64_t high(u128 x) { return static_cast<std::uint64_t>(x >> 64); }
constexpr std::uint64_t low(u128 x) { return static_cast<std::uint64_t>(x); }
// The 128-bit value high x 2^64 + low. (clang-tidy 14's analyzer takes the
// 128-bit shift of a 64-bit value with its top bit set for an overflow.)
constexpr u128 join(std::uint64_t high_half, std::uint64_t low_half) {
  // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
  return static_cast<u128>(high_half) << 64 | low_half;
}

// The 64-bit significand `sig` in the top half of 128 bits, shifted right
// by `distance`; bits that drop off the bottom leave a sticky 1 in the last
// place, enough for rounding a result 64 bits above it.
constexpr u128 align(std::uint64_t sig, unsigned distance) {
  if (distance >= 128) return 1;
  if (distance >= 64) {
    return distance == 64 ? sig : (sig >> (distance - 64)) | ((sig << (128 - distance)) != 0);
  }
  return distance == 0 ? join(sig, 0) : join(sig >> distance, sig << (64 - distance));
}

}  // namespace detail

class extended {
 public:
  // +0.
  constexpr extended() noexcept = default;

  // The widening of a double: exact; a signalling NaN is an invalid
  // operation.
  explicit constexpr extended(double value);
  // The 16- and 32-bit integers, exactly.
  explicit constexpr extended(std::int16_t value) noexcept;
  explicit constexpr extended(std::int32_t value) noexcept;

  // The rounding to a double where a value is stored, passed or returned;
  // an overflow of the double's range ends the program.
  explicit operator double() const;

  // A canonical encoding, as laid out above.
  static constexpr extended from_bits(std::uint16_t sign_exponent,
                                      std::uint64_t significand) noexcept {
    return {sign_exponent, significand};
  }
  constexpr std::uint16_t sign_exponent() const noexcept { return se_; }
  constexpr std::uint64_t significand() const noexcept { return sig_; }

  // -------------------------------------------------------------------------
  // Raw operations: the result, with the conditions met added to
  // `conditions`. The result under a condition is the one the conditions'
  // default handling gives (a NaN, an infinity, the integer indefinite).
  // -------------------------------------------------------------------------
  static constexpr extended from_double(double value, unsigned& conditions) noexcept;
  static constexpr extended from_int32(std::int32_t value) noexcept;
  static double to_double(extended x, unsigned& conditions) noexcept;
  // Truncation toward zero; out of range, infinite or NaN is invalid, with
  // the result -2^15 (-2^31).
  static std::int16_t to_int16(extended x, unsigned& conditions) noexcept;
  static std::int32_t to_int32(extended x, unsigned& conditions) noexcept;

  static extended add(extended a, extended b, unsigned& conditions) noexcept;
  static extended sub(extended a, extended b, unsigned& conditions) noexcept;
  static extended mul(extended a, extended b, unsigned& conditions) noexcept;
  static extended div(extended a, extended b, unsigned& conditions) noexcept;
  // To an integer value, toward minus infinity (floor) or zero (trunc).
  static extended floor(extended x, unsigned& conditions) noexcept;
  static extended trunc(extended x, unsigned& conditions) noexcept;
  // Ordered: any NaN operand, quiet or signalling, is invalid.
  static fp_order compare(extended a, extended b, unsigned& conditions) noexcept;
  // The sign cleared, whatever the value (NaNs included); never a condition.
  static constexpr extended abs(extended x) noexcept {
    return {static_cast<std::uint16_t>(x.se_ & 0x7FFF), x.sig_};
  }

 private:
  constexpr extended(std::uint16_t sign_exponent, std::uint64_t significand) noexcept
      : sig_(significand), se_(sign_exponent) {}

  constexpr unsigned exponent() const { return se_ & detail::kMaxExponent; }
  constexpr std::uint16_t sign() const { return se_ & detail::kSign; }

  // The rounding of (sig + extra / 2^64) x 2^(exp - 16383 - 63), sig with
  // its top bit set, to the format.
  static extended round_pack(std::uint16_t sign, std::int32_t exp, std::uint64_t sig,
                             std::uint64_t extra, unsigned& conditions) noexcept;
  // The same where exp lies outside the normal range: overflow, or a result
  // below the normal range (subnormal or zero).
  static extended round_pack_outside(std::uint16_t sign, std::int32_t exp, std::uint64_t sig,
                                     std::uint64_t extra, unsigned& conditions) noexcept;
  static constexpr extended from_double_special(std::uint64_t bits, unsigned& conditions) noexcept;

  // Magnitudes added or subtracted, `a` the larger exponent (sub_magnitudes
  // swaps as needed); both normal or subnormal, neither zero.
  static extended add_magnitudes(std::uint16_t sign, std::int32_t ea, std::uint64_t sa,
                                 std::int32_t eb, std::uint64_t sb, unsigned& conditions) noexcept;
  static extended sub_magnitudes(std::uint16_t sign, std::int32_t ea, std::uint64_t sa,
                                 std::int32_t eb, std::uint64_t sb, unsigned& conditions) noexcept;
  // Product and quotient of significands with their top bits set.
  static extended multiply_significands(std::uint16_t sign, std::int32_t ea, std::uint64_t sa,
                                        std::int32_t eb, std::uint64_t sb,
                                        unsigned& conditions) noexcept;
  static extended divide_significands(std::uint16_t sign, std::int32_t ea, std::uint64_t sa,
                                      std::int32_t eb, std::uint64_t sb,
                                      unsigned& conditions) noexcept;

  // Operands or results outside the normal range: zeros, subnormals,
  // infinities and NaNs (extended.cpp).
  static extended add_special(extended a, extended b, std::uint16_t b_sign,
                              unsigned& conditions) noexcept;
  static extended mul_special(extended a, extended b, unsigned& conditions) noexcept;
  static extended div_special(extended a, extended b, unsigned& conditions) noexcept;
  static extended to_integral_special(extended x, bool toward_minus_infinity,
                                      unsigned& conditions) noexcept;
  static double to_double_special(extended x, unsigned& conditions) noexcept;
  static extended nan_result(extended a, extended b, unsigned& conditions) noexcept;
  static extended nan_result(extended x, unsigned& conditions) noexcept;
  static extended to_integral(extended x, bool toward_minus_infinity,
                              unsigned& conditions) noexcept;
  static constexpr bool truncated_magnitude(extended x, std::uint64_t& magnitude) noexcept;

  std::uint64_t sig_ = 0;
  std::uint16_t se_ = 0;
};

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

constexpr extended extended::from_double(double value, unsigned& conditions) noexcept {
  using namespace detail;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const unsigned exponent = static_cast<unsigned>(bits >> 52) & 0x7FF;
  if (exponent - 1u < 0x7FEu) [[likely]] {
    const auto sign = static_cast<std::uint16_t>((bits >> 48) & kSign);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    return {static_cast<std::uint16_t>(sign | (exponent + kDoubleToExtendedBias)),
            kIntegerBit | fraction << 11};
  }
  return from_double_special(bits, conditions);
}

// Zeros, subnormals (normal numbers in this format), infinities and NaNs.
constexpr extended extended::from_double_special(std::uint64_t bits,
                                                 unsigned& conditions) noexcept {
  using namespace detail;
  const auto sign = static_cast<std::uint16_t>((bits >> 48) & kSign);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if ((bits & 0x7FF0000000000000) == 0) {
    if (fraction == 0) return {sign, 0};
    // fraction x 2^-1074, normalized.
    const int shift = std::countl_zero(fraction);
    return {static_cast<std::uint16_t>(sign | (kBias + 63 - 1074 - shift)), fraction << shift};
  }
  std::uint64_t significand = kIntegerBit | fraction << 11;
  if (fraction != 0 && (significand & kQuietBit) == 0) {
    conditions |= kFpInvalid;
    significand |= kQuietBit;
  }
  return {static_cast<std::uint16_t>(sign | kMaxExponent), significand};
}

constexpr extended extended::from_int32(std::int32_t value) noexcept {
  using namespace detail;
  if (value == 0) return {};
  const std::uint16_t sign = value < 0 ? kSign : 0;
  const std::uint64_t magnitude =
      value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  return {static_cast<std::uint16_t>(sign | (kBias + 63 - shift)), magnitude << shift};
}

inline double extended::to_double(extended x, unsigned& conditions) noexcept {
  using namespace detail;
  // The double's biased exponent, if the significand does not carry.
  const int exponent = static_cast<int>(x.exponent()) - kDoubleToExtendedBias;
  if (static_cast<unsigned>(exponent) - 1u < 0x7FEu) [[likely]] {
    // Keep 53 bits; the 11 below decide the rounding, ties to even.
    std::uint64_t kept = x.sig_ >> 11;
    const std::uint64_t rest = x.sig_ & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (kept & 1) != 0)) ++kept;
    // kept is 2^52..2^53: adding it with its integer bit counted as one
    // more in the exponent field makes a carry to 2^53 step up the exponent,
    // and past the largest exponent it gives the encoding of infinity.
    const std::uint64_t bits =
        (std::uint64_t{x.sign()} << 48) + (static_cast<std::uint64_t>(exponent - 1) << 52) + kept;
    if ((bits & 0x7FF0000000000000) == 0x7FF0000000000000) conditions |= kFpOverflow;
    return std::bit_cast<double>(bits);
  }
  return to_double_special(x, conditions);
}

// ---------------------------------------------------------------------------
// Rounding
// ---------------------------------------------------------------------------

inline extended extended::round_pack(std::uint16_t sign, std::int32_t exp, std::uint64_t sig,
                                     std::uint64_t extra, unsigned& conditions) noexcept {
  using namespace detail;
  if (is_normal_exponent(static_cast<unsigned>(exp))) [[likely]] {
    if (extra > kHalfUnit || (extra == kHalfUnit && (sig & 1) != 0)) {
      if (++sig == 0) {
        // Rounded up to the next power of two.
        sig = kIntegerBit;
        ++exp;
        if (static_cast<unsigned>(exp) == kMaxExponent) {
          conditions |= kFpOverflow;
          return {static_cast<std::uint16_t>(sign | kMaxExponent), kIntegerBit};
        }
      }
    }
    return {static_cast<std::uint16_t>(sign | static_cast<unsigned>(exp)), sig};
  }
  return round_pack_outside(sign, exp, sig, extra, conditions);
}

// ---------------------------------------------------------------------------
// Arithmetic: the normal operands inline, the rest in extended.cpp
// ---------------------------------------------------------------------------

inline extended extended::add_magnitudes(std::uint16_t sign, std::int32_t ea, std::uint64_t sa,
                                         std::int32_t eb, std::uint64_t sb,
                                         unsigned& conditions) noexcept {
  using namespace detail;
  if (ea < eb) {
    std::swap(ea, eb);
    std::swap(sa, sb);
  }
  // Step 1: align b to a in 128 bits; what drops off below is kept as a
  // sticky bit, enough for the rounding since 64 bits lie under a's last.
  const u128 b_wide = align(sb, static_cast<unsigned>(ea - eb));
  // Step 2: the sum; a carry out of the top makes it one bit longer.
  const u128 a_wide = join(sa, 0);
  u128 sum = a_wide + b_wide;
  if (sum < a_wide) {
    sum = (sum >> 1) | (sum & 1) | (static_cast<u128>(1) << 127);
    ++ea;
  }
  // Step 3: round.
  return round_pack(sign, ea, high(sum), low(sum), conditions);
}

inline extended extended::sub_magnitudes(std::uint16_t sign, std::int32_t ea, std::uint64_t sa,
                                         std::int32_t eb, std::uint64_t sb,
                                         unsigned& conditions) noexcept {
  using namespace detail;
  // Step 1: the larger magnitude first; the sign follows it.
  if (ea < eb || (ea == eb && sa < sb)) {
    std::swap(ea, eb);
    std::swap(sa, sb);
    sign ^= kSign;
  }
  if (ea == eb && sa == sb) return {};  // x - x is +0 when rounding to nearest
  // Step 2: align as in add_magnitudes. At a distance of 2 or more the
  // difference loses at most one leading bit, so the sticky bit stays well
  // below the rounding position; at 0 or 1 nothing drops off.
  const u128 b_wide = align(sb, static_cast<unsigned>(ea - eb));
  // Step 3: the difference, normalized to its leading bit.
  // The magnitudes differ (equal ones returned above), so the difference is
  // not zero and the shift is below 128.
  u128 difference = join(sa, 0) - b_wide;
  const int shift = high(difference) != 0 ? std::countl_zero(high(difference))
                                          : 64 + std::countl_zero(low(difference));
  difference <<= shift;  // NOLINT(clang-analyzer-core.uninitialized.Assign)
  // Step 4: round (a result below the normal range is exact there).
  return round_pack(sign, ea - shift, high(difference), low(difference), conditions);
}

inline extended extended::add(extended a, extended b, unsigned& conditions) noexcept {
  using namespace detail;
  if (is_normal_exponent(a.exponent()) && is_normal_exponent(b.exponent())) [[likely]] {
    const auto ea = static_cast<std::int32_t>(a.exponent());
    const auto eb = static_cast<std::int32_t>(b.exponent());
    if (a.sign() == b.sign()) return add_magnitudes(a.sign(), ea, a.sig_, eb, b.sig_, conditions);
    return sub_magnitudes(a.sign(), ea, a.sig_, eb, b.sig_, conditions);
  }
  return add_special(a, b, b.sign(), conditions);
}

inline extended extended::sub(extended a, extended b, unsigned& conditions) noexcept {
  using namespace detail;
  if (is_normal_exponent(a.exponent()) && is_normal_exponent(b.exponent())) [[likely]] {
    const auto ea = static_cast<std::int32_t>(a.exponent());
    const auto eb = static_cast<std::int32_t>(b.exponent());
    if (a.sign() != b.sign()) return add_magnitudes(a.sign(), ea, a.sig_, eb, b.sig_, conditions);
    return sub_magnitudes(a.sign(), ea, a.sig_, eb, b.sig_, conditions);
  }
  // b's sign turned; a NaN b keeps its own (add_special tells them apart).
  return add_special(a, b, b.sign() ^ kSign, conditions);
}

inline extended extended::multiply_significands(std::uint16_t sign, std::int32_t ea,
                                                std::uint64_t sa, std::int32_t eb, std::uint64_t sb,
                                                unsigned& conditions) noexcept {
  using namespace detail;
  // The exact product has 127 or 128 bits; normalize it to its top bit.
  u128 product = static_cast<u128>(sa) * sb;
  std::int32_t exp = ea + eb - kBias + 1;
  if ((high(product) & kIntegerBit) == 0) {
    product <<= 1;
    --exp;
  }
  return round_pack(sign, exp, high(product), low(product), conditions);
}

inline extended extended::mul(extended a, extended b, unsigned& conditions) noexcept {
  if (detail::is_normal_exponent(a.exponent()) && detail::is_normal_exponent(b.exponent()))
      [[likely]] {
    return multiply_significands(a.sign() ^ b.sign(), static_cast<std::int32_t>(a.exponent()),
                                 a.sig_, static_cast<std::int32_t>(b.exponent()), b.sig_,
                                 conditions);
  }
  return mul_special(a, b, conditions);
}

inline extended extended::divide_significands(std::uint16_t sign, std::int32_t ea, std::uint64_t sa,
                                              std::int32_t eb, std::uint64_t sb,
                                              unsigned& conditions) noexcept {
  using namespace detail;
  std::int32_t exp = ea - eb + kBias;
  // A power of two divides exactly (the generator's moduli).
  if (sb == kIntegerBit) return round_pack(sign, exp, sa, 0, conditions);
  // Step 1: a 64-bit quotient with its top bit set: the dividend is shifted
  // by 63 places when its significand is the larger, else by 64.
  u128 dividend = static_cast<u128>(sa) << 63;
  if (sa < sb) {
    dividend <<= 1;
    --exp;
  }
  // sb has its top bit set: it is not zero.
  // NOLINTNEXTLINE(clang-analyzer-core.DivideZero)
  const auto quotient = static_cast<std::uint64_t>(dividend / sb);
  const auto remainder = static_cast<std::uint64_t>(dividend - static_cast<u128>(quotient) * sb);
  // Step 2: the remainder against the rest of the divisor tells what lies
  // below the quotient's last bit: nothing, less than, exactly or more than
  // half of it.
  std::uint64_t extra = 0;
  if (remainder != 0) {
    const std::uint64_t rest = sb - remainder;
    extra = remainder < rest ? 1 : remainder == rest ? kHalfUnit : kHalfUnit | 1;
  }
  return round_pack(sign, exp, quotient, extra, conditions);
}

inline extended extended::div(extended a, extended b, unsigned& conditions) noexcept {
  if (detail::is_normal_exponent(a.exponent()) && detail::is_normal_exponent(b.exponent()))
      [[likely]] {
    return divide_significands(a.sign() ^ b.sign(), static_cast<std::int32_t>(a.exponent()), a.sig_,
                               static_cast<std::int32_t>(b.exponent()), b.sig_, conditions);
  }
  return div_special(a, b, conditions);
}

// ---------------------------------------------------------------------------
// Integer values and comparison
// ---------------------------------------------------------------------------

inline extended extended::to_integral(extended x, bool toward_minus_infinity,
                                      unsigned& conditions) noexcept {
  using namespace detail;
  // Normal numbers from 1 to below 2^63: 1 to 63 fraction bits to clear.
  const unsigned whole_bits = x.exponent() - static_cast<unsigned>(kBias);
  if (whole_bits < 63) [[likely]] {
    const unsigned fraction_bits = 63 - whole_bits;
    const std::uint64_t fraction_mask = (std::uint64_t{1} << fraction_bits) - 1;
    if ((x.sig_ & fraction_mask) == 0) return x;
    std::uint64_t whole = x.sig_ & ~fraction_mask;
    if (toward_minus_infinity && x.sign() != 0) {
      whole += std::uint64_t{1} << fraction_bits;
      if (whole == 0) return {static_cast<std::uint16_t>(x.se_ + 1), kIntegerBit};
    }
    return {x.se_, whole};
  }
  return to_integral_special(x, toward_minus_infinity, conditions);
}

inline extended extended::floor(extended x, unsigned& conditions) noexcept {
  return to_integral(x, true, conditions);
}

inline extended extended::trunc(extended x, unsigned& conditions) noexcept {
  return to_integral(x, false, conditions);
}

inline fp_order extended::compare(extended a, extended b, unsigned& conditions) noexcept {
  using namespace detail;
  const bool a_nan = a.exponent() == kMaxExponent && a.sig_ != kIntegerBit;
  const bool b_nan = b.exponent() == kMaxExponent && b.sig_ != kIntegerBit;
  if (a_nan || b_nan) [[unlikely]] {
    conditions |= kFpInvalid;
    return fp_order::unordered;
  }
  // Canonical encodings order by (exponent, significand) within a sign, and
  // the two zeros are equal.
  const u128 a_magnitude = join(a.exponent(), a.sig_);
  const u128 b_magnitude = join(b.exponent(), b.sig_);
  if (a_magnitude == 0 && b_magnitude == 0) return fp_order::equal;
  if (a.sign() != b.sign()) return a.sign() != 0 ? fp_order::less : fp_order::greater;
  if (a_magnitude == b_magnitude) return fp_order::equal;
  const bool a_smaller = a_magnitude < b_magnitude;
  return a_smaller == (a.sign() == 0) ? fp_order::less : fp_order::greater;
}

// The magnitude of x truncated toward zero, when it is below 2^63; false for
// larger values, infinities and NaNs.
constexpr bool extended::truncated_magnitude(extended x, std::uint64_t& magnitude) noexcept {
  using namespace detail;
  const unsigned exponent = x.exponent();
  if (exponent < static_cast<unsigned>(kBias)) {
    magnitude = 0;  // below 1: zeros and subnormals included
    return true;
  }
  const unsigned whole_bits = exponent - static_cast<unsigned>(kBias);
  if (whole_bits >= 63) return false;
  magnitude = x.sig_ >> (63 - whole_bits);
  return true;
}

inline std::int32_t extended::to_int32(extended x, unsigned& conditions) noexcept {
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = x.sign() != 0 ? 0x80000000 : 0x7FFFFFFF;
  if (truncated_magnitude(x, magnitude) && magnitude <= limit) {
    const auto low32 = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(x.sign() != 0 ? 0u - low32 : low32);
  }
  conditions |= kFpInvalid;
  return INT32_MIN;
}

inline std::int16_t extended::to_int16(extended x, unsigned& conditions) noexcept {
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = x.sign() != 0 ? 0x8000 : 0x7FFF;
  if (truncated_magnitude(x, magnitude) && magnitude <= limit) {
    const auto low16 = static_cast<std::uint16_t>(magnitude);
    return static_cast<std::int16_t>(x.sign() != 0 ? static_cast<std::uint16_t>(0u - low16)
                                                   : low16);
  }
  conditions |= kFpInvalid;
  return INT16_MIN;
}

// ---------------------------------------------------------------------------
// The checked layer: any condition ends the program
// ---------------------------------------------------------------------------

namespace detail {

constexpr void check(unsigned conditions) {
  if (conditions != 0) [[unlikely]] {
    report_fp_error(conditions);
  }
}

}  // namespace detail

constexpr extended::extended(double value) {
  unsigned conditions = 0;
  *this = from_double(value, conditions);
  detail::check(conditions);
}

constexpr extended::extended(std::int16_t value) noexcept : extended(from_int32(value)) {}
constexpr extended::extended(std::int32_t value) noexcept : extended(from_int32(value)) {}

inline extended::operator double() const {
  unsigned conditions = 0;
  const double result = to_double(*this, conditions);
  detail::check(conditions);
  return result;
}

inline extended operator+(extended a, extended b) {
  unsigned conditions = 0;
  const extended sum = extended::add(a, b, conditions);
  detail::check(conditions);
  return sum;
}

inline extended operator-(extended a, extended b) {
  unsigned conditions = 0;
  const extended difference = extended::sub(a, b, conditions);
  detail::check(conditions);
  return difference;
}

inline extended operator*(extended a, extended b) {
  unsigned conditions = 0;
  const extended product = extended::mul(a, b, conditions);
  detail::check(conditions);
  return product;
}

inline extended operator/(extended a, extended b) {
  unsigned conditions = 0;
  const extended quotient = extended::div(a, b, conditions);
  detail::check(conditions);
  return quotient;
}

inline fp_order ordered_compare(extended a, extended b) {
  unsigned conditions = 0;
  const fp_order order = extended::compare(a, b, conditions);
  detail::check(conditions);
  return order;
}

// Every comparison is an ordered one: a NaN operand ends the program.
inline bool operator<(extended a, extended b) { return ordered_compare(a, b) == fp_order::less; }
inline bool operator>(extended a, extended b) { return ordered_compare(a, b) == fp_order::greater; }
inline bool operator<=(extended a, extended b) {
  return ordered_compare(a, b) != fp_order::greater;
}
inline bool operator>=(extended a, extended b) { return ordered_compare(a, b) != fp_order::less; }
inline bool operator==(extended a, extended b) { return ordered_compare(a, b) == fp_order::equal; }
inline bool operator!=(extended a, extended b) { return ordered_compare(a, b) != fp_order::equal; }

inline extended floor(extended x) {
  unsigned conditions = 0;
  const extended result = extended::floor(x, conditions);
  detail::check(conditions);
  return result;
}

inline extended trunc(extended x) {
  unsigned conditions = 0;
  const extended result = extended::trunc(x, conditions);
  detail::check(conditions);
  return result;
}

constexpr extended abs(extended x) { return extended::abs(x); }

// The mathematical library's floor of a double: the double widened, its
// floor, and that stored again (exactly: it is a double's integer part).
inline double floor(double value) { return static_cast<double>(floor(extended(value))); }

// Truncation toward zero to a 32-bit integer; out of range, infinite or NaN
// ends the program.
inline std::int32_t truncate_to_int32(extended x) {
  unsigned conditions = 0;
  const std::int32_t result = extended::to_int32(x, conditions);
  detail::check(conditions);
  return result;
}

// The exact constants that several routines share.
inline constexpr extended kZero{0.0};
inline constexpr extended kHalf{0.5};
inline constexpr extended kOne{1.0};

}  // namespace subprog::platform
