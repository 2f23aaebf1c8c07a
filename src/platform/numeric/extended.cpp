// SPDX-License-Identifier: MIT
#include "numeric/extended.hpp"

#include <unistd.h>

#include <cstring>

#include "sys/process.hpp"
#include "sys/sysio.hpp"

namespace subprog::platform {

using namespace detail;

namespace {

// The quiet NaN that an invalid operation without a NaN operand gives.
constexpr std::uint16_t kDefaultNaNSignExponent = kSign | kMaxExponent;
constexpr std::uint64_t kDefaultNaNSignificand = kIntegerBit | kQuietBit;

constexpr bool is_nan(std::uint16_t sign_exponent, std::uint64_t significand) {
  return (sign_exponent & kMaxExponent) == kMaxExponent && significand != kIntegerBit;
}

constexpr bool is_infinity(std::uint16_t sign_exponent, std::uint64_t significand) {
  return (sign_exponent & kMaxExponent) == kMaxExponent && significand == kIntegerBit;
}

constexpr bool is_zero(std::uint16_t sign_exponent, std::uint64_t significand) {
  return (sign_exponent & kMaxExponent) == 0 && significand == 0;
}

// A finite value that is not zero, as an exponent and a significand with its
// top bit set: a subnormal's exponent goes below 1.
struct normalized {
  std::int32_t exponent;
  std::uint64_t significand;
};

normalized normalize(std::uint16_t sign_exponent, std::uint64_t significand) {
  const auto exponent = static_cast<std::int32_t>(sign_exponent & kMaxExponent);
  if (exponent != 0) return {exponent, significand};
  const int shift = std::countl_zero(significand);
  return {1 - shift, significand << shift};
}

// Writes `text` to standard error; async-signal-safe. Nothing can be done
// about a failure on the way out, so it is given up.
void write_stderr(const char* text) noexcept {
  (void)signal_safe_write_full(2, text, std::strlen(text));
}

}  // namespace

// ---------------------------------------------------------------------------
// The report
// ---------------------------------------------------------------------------

const char* fp_error_kind(unsigned conditions) noexcept {
  if ((conditions & kFpInvalid) != 0) return "Domain";
  if ((conditions & kFpDivideByZero) != 0) return "Divide by 0";
  if ((conditions & kFpOverflow) != 0) return "Overflow";
  return nullptr;
}

void report_fp_error(unsigned conditions) noexcept {
  const char* kind = fp_error_kind(conditions);
  run_emergency();
  write_stderr("Floating point error: ");
  write_stderr(kind != nullptr ? kind : "Domain");
  write_stderr(".\n");
  write_stderr("Abnormal program termination\r\n");
  _exit(3);
}

// ---------------------------------------------------------------------------
// Rounding outside the normal range
// ---------------------------------------------------------------------------

extended extended::round_pack_outside(std::uint16_t sign, std::int32_t exp, std::uint64_t sig,
                                      std::uint64_t extra, unsigned& conditions) noexcept {
  if (exp >= static_cast<std::int32_t>(kMaxExponent)) {
    // Rounding to nearest carries an overflow to infinity.
    conditions |= kFpOverflow;
    return {static_cast<std::uint16_t>(sign | kMaxExponent), kIntegerBit};
  }
  // Below the normal range: the value on the grid of exponent 1, shifted
  // right by 1 - exp places, what drops off kept as a sticky bit.
  const auto shift = static_cast<std::uint32_t>(1 - exp);
  if (shift >= 128) {
    extra = 1;
    sig = 0;
  } else if (shift >= 64) {
    const std::uint64_t dropped =
        (shift == 64 ? 0 : sig << (128 - shift)) | static_cast<std::uint64_t>(extra != 0);
    extra = (shift == 64 ? sig : sig >> (shift - 64)) | static_cast<std::uint64_t>(dropped != 0);
    sig = 0;
  } else {
    const bool dropped = (extra << (64 - shift)) != 0;
    extra = (sig << (64 - shift)) | (extra >> shift) | static_cast<std::uint64_t>(dropped);
    sig >>= shift;
  }
  if (extra > kHalfUnit || (extra == kHalfUnit && (sig & 1) != 0)) ++sig;
  // A subnormal that rounded up to 2^63 is the smallest normal number.
  const std::uint16_t exponent = (sig & kIntegerBit) != 0 ? 1 : 0;
  return {static_cast<std::uint16_t>(sign | exponent), sig};
}

// ---------------------------------------------------------------------------
// NaNs
// ---------------------------------------------------------------------------

extended extended::nan_result(extended x, unsigned& conditions) noexcept {
  if ((x.sig_ & kQuietBit) == 0) conditions |= kFpInvalid;
  return {x.se_, x.sig_ | kQuietBit};
}

// Of two operands at least one of which is a NaN: a signalling NaN is an
// invalid operation; the result is the quiet NaN of the two, else the one
// with the larger significand, else the positive one, quieted.
extended extended::nan_result(extended a, extended b, unsigned& conditions) noexcept {
  const bool a_nan = is_nan(a.se_, a.sig_);
  const bool b_nan = is_nan(b.se_, b.sig_);
  if ((a_nan && (a.sig_ & kQuietBit) == 0) || (b_nan && (b.sig_ & kQuietBit) == 0)) {
    conditions |= kFpInvalid;
  }
  extended chosen = a_nan ? a : b;
  if (a_nan && b_nan) {
    const bool a_quiet = (a.sig_ & kQuietBit) != 0;
    const bool b_quiet = (b.sig_ & kQuietBit) != 0;
    if (a_quiet != b_quiet) {
      chosen = a_quiet ? a : b;
    } else if (a.sig_ != b.sig_) {
      chosen = a.sig_ > b.sig_ ? a : b;
    } else {
      chosen = a.sign() == 0 ? a : b;
    }
  }
  return {chosen.se_, chosen.sig_ | kQuietBit};
}

// ---------------------------------------------------------------------------
// Arithmetic with zeros, subnormals, infinities and NaNs
// ---------------------------------------------------------------------------

extended extended::add_special(extended a, extended b, std::uint16_t b_sign,
                               unsigned& conditions) noexcept {
  if (is_nan(a.se_, a.sig_) || is_nan(b.se_, b.sig_)) return nan_result(a, b, conditions);
  const bool a_infinite = is_infinity(a.se_, a.sig_);
  const bool b_infinite = is_infinity(b.se_, b.sig_);
  if (a_infinite && b_infinite && a.sign() != b_sign) {
    conditions |= kFpInvalid;  // infinity minus infinity
    return {kDefaultNaNSignExponent, kDefaultNaNSignificand};
  }
  if (a_infinite) return a;
  const auto b_signed = static_cast<std::uint16_t>(b_sign | b.exponent());
  if (b_infinite) return {b_signed, b.sig_};
  const bool a_zero = is_zero(a.se_, a.sig_);
  const bool b_zero = is_zero(b.se_, b.sig_);
  // Zeros of opposite signs add to +0 when rounding to nearest.
  if (a_zero && b_zero) return {static_cast<std::uint16_t>(a.sign() & b_sign), 0};
  if (a_zero) return {b_signed, b.sig_};
  if (b_zero) return a;
  const normalized na = normalize(a.se_, a.sig_);
  const normalized nb = normalize(b.se_, b.sig_);
  if (a.sign() == b_sign) {
    return add_magnitudes(a.sign(), na.exponent, na.significand, nb.exponent, nb.significand,
                          conditions);
  }
  return sub_magnitudes(a.sign(), na.exponent, na.significand, nb.exponent, nb.significand,
                        conditions);
}

extended extended::mul_special(extended a, extended b, unsigned& conditions) noexcept {
  if (is_nan(a.se_, a.sig_) || is_nan(b.se_, b.sig_)) return nan_result(a, b, conditions);
  const std::uint16_t sign = a.sign() ^ b.sign();
  const bool a_infinite = is_infinity(a.se_, a.sig_);
  const bool b_infinite = is_infinity(b.se_, b.sig_);
  const bool a_zero = is_zero(a.se_, a.sig_);
  const bool b_zero = is_zero(b.se_, b.sig_);
  if ((a_infinite && b_zero) || (a_zero && b_infinite)) {
    conditions |= kFpInvalid;  // infinity times zero
    return {kDefaultNaNSignExponent, kDefaultNaNSignificand};
  }
  if (a_infinite || b_infinite)
    return {static_cast<std::uint16_t>(sign | kMaxExponent), kIntegerBit};
  if (a_zero || b_zero) return {sign, 0};
  const normalized na = normalize(a.se_, a.sig_);
  const normalized nb = normalize(b.se_, b.sig_);
  return multiply_significands(sign, na.exponent, na.significand, nb.exponent, nb.significand,
                               conditions);
}

extended extended::div_special(extended a, extended b, unsigned& conditions) noexcept {
  if (is_nan(a.se_, a.sig_) || is_nan(b.se_, b.sig_)) return nan_result(a, b, conditions);
  const std::uint16_t sign = a.sign() ^ b.sign();
  const bool a_infinite = is_infinity(a.se_, a.sig_);
  const bool b_infinite = is_infinity(b.se_, b.sig_);
  const bool a_zero = is_zero(a.se_, a.sig_);
  const bool b_zero = is_zero(b.se_, b.sig_);
  if ((a_infinite && b_infinite) || (a_zero && b_zero)) {
    conditions |= kFpInvalid;  // infinity over infinity, zero over zero
    return {kDefaultNaNSignExponent, kDefaultNaNSignificand};
  }
  const extended infinity{static_cast<std::uint16_t>(sign | kMaxExponent), kIntegerBit};
  if (a_infinite) return infinity;
  if (b_infinite) return {sign, 0};
  if (b_zero) {
    conditions |= kFpDivideByZero;
    return infinity;
  }
  if (a_zero) return {sign, 0};
  const normalized na = normalize(a.se_, a.sig_);
  const normalized nb = normalize(b.se_, b.sig_);
  return divide_significands(sign, na.exponent, na.significand, nb.exponent, nb.significand,
                             conditions);
}

// Infinities, NaNs, values of 2^63 and more (already whole), and values
// below 1 in magnitude.
extended extended::to_integral_special(extended x, bool toward_minus_infinity,
                                       unsigned& conditions) noexcept {
  if (is_nan(x.se_, x.sig_)) return nan_result(x, conditions);
  if (x.exponent() >= static_cast<unsigned>(kBias)) return x;
  if (is_zero(x.se_, x.sig_)) return x;
  if (toward_minus_infinity && x.sign() != 0) {
    return {static_cast<std::uint16_t>(kSign | kBias), kIntegerBit};  // -1
  }
  return {x.sign(), 0};
}

// ---------------------------------------------------------------------------
// The rounding to a double outside its normal range
// ---------------------------------------------------------------------------

double extended::to_double_special(extended x, unsigned& conditions) noexcept {
  const std::uint64_t sign = std::uint64_t{x.sign()} << 48;
  constexpr std::uint64_t kDoubleInfinity = 0x7FF0000000000000;
  if (x.exponent() == kMaxExponent) {
    if (x.sig_ == kIntegerBit) return std::bit_cast<double>(sign | kDoubleInfinity);
    // A NaN keeps its sign and the top of its significand, quieted.
    if ((x.sig_ & kQuietBit) == 0) conditions |= kFpInvalid;
    const std::uint64_t fraction = ((x.sig_ | kQuietBit) >> 11) & ((std::uint64_t{1} << 52) - 1);
    return std::bit_cast<double>(sign | kDoubleInfinity | fraction);
  }
  const int exponent = static_cast<int>(x.exponent()) - kDoubleToExtendedBias;
  if (exponent >= 0x7FF) {
    conditions |= kFpOverflow;
    return std::bit_cast<double>(sign | kDoubleInfinity);
  }
  // Zero, or below the double's normal range: the value in units of the
  // smallest subnormal, 2^-1074, is sig >> (12 - exponent), rounded. An
  // extended subnormal has the scale of exponent 1.
  const int effective = x.exponent() == 0 ? 1 - kDoubleToExtendedBias : exponent;
  const int shift = 12 - effective;
  std::uint64_t kept = 0;
  if (shift <= 64) {
    const std::uint64_t rest = shift == 64 ? x.sig_ : x.sig_ & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    kept = shift == 64 ? 0 : x.sig_ >> shift;
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  }
  // A subnormal that rounds up to 2^52 units is the smallest normal double,
  // whose encoding is the same sum.
  return std::bit_cast<double>(sign | kept);
}

}  // namespace subprog::platform
