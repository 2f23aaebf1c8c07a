// SPDX-License-Identifier: MIT
// The text in which the standard output stream writes a double with its
// default settings: six places, positional or scientific notation, worked
// out digit by digit in extended precision (platform::extended, 64-bit
// significand).
//
// Precision: the value is widened to extended precision (exactly) and every
// intermediate below stays there: the power of ten, the scaled value and the
// digits drawn from it. The only doubles are the value itself, the rounding
// halves of kRoundingHalves (lib/number_text.hpp), widened exactly when
// added, and each digit, a whole number from 0 to 9, on its way to int.
#include "lib/number_text.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "numeric/extended.hpp"
#include "subprog/grad.hpp"

namespace subprog {
namespace {

using lib::kFirstRoundingPlace;
using lib::kRoundingHalves;
using platform::extended;
using platform::kOne;
using platform::kZero;

constexpr extended kTen{10.0};

constexpr int kFractionPlaces = 6;

// q with |value| = f x 2^q and 1 <= f < 2, for a value that is not zero,
// read from the double's bits (its widening to extended precision is exact,
// so the exponent is the same; a subnormal double is a normal number there).
// An infinity has no such q; it is taken as 0, so that the steps run on to
// the first digit, where drawing a digit from infinity is an invalid
// operation.
int binary_exponent(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) {
    return 0;
  }
  if (biased == 0) {
    return (63 - std::countl_zero(fraction)) - 1074;
  }
  return biased - 1023;
}

// 10^n by binary powering, every product rounded to extended precision:
// p collects the odd factors, t is squared while n is even.
extended power_of_ten(int n) {
  extended p = kOne;
  extended t = kTen;
  while (n > 0) {
    if (n % 2 == 0) {
      t = t * t;
      n /= 2;
    } else {
      p = p * t;
      n -= 1;
    }
  }
  return p;
}

// Step 6: the digit is s truncated toward zero; s keeps the rest, times ten.
// For an infinite s the subtraction is infinity minus infinity: an invalid
// operation, which ends the program with the "Domain" report. A finite s is
// below 10 here, so the digit is a whole number from 0 to 9.
char draw_digit(extended& s) {
  const extended digit = platform::trunc(s);
  s = (s - digit) * kTen;
  return static_cast<char>('0' + platform::truncate_to_int32(digit));
}

// Whether the next `places` digits drawn from s are all 0, so that drawing
// them can be skipped when they would be dropped as trailing zeros anyway.
// Each digit of 0 leaves s multiplied by ten (rounded, a relative change of
// at most 2^-64), so the last of them is below 1 while s is below
// 0.9 x 10^-(places - 1). The bound is a sufficient one: a value just above
// it is drawn as usual.
bool zero_tail(extended s, int places) {
  // 0, 0.9, 0.09, ... 0.000009, each rounded to extended precision.
  static constexpr std::array<extended, 7> kZeroTailBelow = {
      extended{},
      extended::from_bits(0x3FFE, 0xE666666666666666),
      extended::from_bits(0x3FFB, 0xB851EB851EB851EC),
      extended::from_bits(0x3FF8, 0x9374BC6A7EF9DB23),
      extended::from_bits(0x3FF4, 0xEBEDFA43FE5C91D1),
      extended::from_bits(0x3FF1, 0xBCBE61CFFEB074A7),
      extended::from_bits(0x3FEE, 0x96FEB4A66559F6EC),
  };
  return s < kZeroTailBelow[static_cast<std::size_t>(places)];
}

// Drops trailing zeros of the fraction that starts after `point`, and the
// point itself when no fraction digit is left. Returns the new end.
char* trim_fraction(char* point, char* end) {
  while (end > point + 1 && end[-1] == '0') {
    --end;
  }
  if (end == point + 1) {
    --end;
  }
  return end;
}

// The exponent: sign, then the magnitude in at least two digits.
char* write_exponent(char* out, int k) {
  *out++ = 'e';
  *out++ = k < 0 ? '-' : '+';
  const int magnitude = k < 0 ? -k : k;
  if (magnitude >= 100) {
    *out++ = static_cast<char>('0' + magnitude / 100);
  }
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

}  // namespace

std::string number_text(double value) {
  // Step 1: zero of either sign; otherwise the sign and the magnitude. The
  // comparisons are ordered ones: a NaN is an invalid operation, which ends
  // the program with the "Domain" report (as does the widening of a
  // signalling one).
  const extended widened(value);
  if (widened == kZero) {
    return "0";
  }
  // Sign, at most eight integer digits, point, six places; or sign, digit,
  // point, six digits, "e", sign, three digits.
  char text[32];
  char* out = text;
  if (widened < kZero) {
    *out++ = '-';
  }
  const extended v = platform::abs(widened);

  // Step 2: the decimal exponent estimate, 2466 / 8192 being a little below
  // log10(2); the division truncates toward zero.
  int k = binary_exponent(value) * 2466 / 8192;

  // Step 3: scale into [1, 10) or a little beyond, with a single fix-up.
  extended s = v;
  if (k > 0) {
    s = v / power_of_ten(k);
  } else if (k < 0) {
    s = v * power_of_ten(-k);
  }
  if (s < kOne) {
    s = s * kTen;
    k -= 1;
  }

  // Step 4: the notation, by the exponent before rounding.
  const bool positional = -4 <= k && k <= 6;

  // Step 5: round by adding half a unit of the last place kept.
  const int r = positional ? k + kFractionPlaces : kFractionPlaces;
  s = s + extended(kRoundingHalves[static_cast<std::size_t>(r - kFirstRoundingPlace)]);
  if (s >= kTen) {
    s = s / kTen;
    k += 1;
  }

  if (positional) {
    // Step 7: the integer part, then six places, the leading zeros of a
    // value below one written without drawing.
    if (k >= 0) {
      for (int n = 0; n <= k; ++n) {
        *out++ = draw_digit(s);
      }
    } else {
      *out++ = '0';
    }
    char* point = out;
    *out++ = '.';
    const int zeros = k < 0 ? -k - 1 : 0;
    for (int place = 0; place < kFractionPlaces; ++place) {
      if (place >= zeros && zero_tail(s, kFractionPlaces - place)) {
        break;
      }
      *out++ = place < zeros ? '0' : draw_digit(s);
    }
    out = trim_fraction(point, out);
  } else {
    // Step 8: one digit, point, six digits, then the exponent.
    *out++ = draw_digit(s);
    char* point = out;
    *out++ = '.';
    for (int place = 0; place < kFractionPlaces; ++place) {
      if (zero_tail(s, kFractionPlaces - place)) {
        break;
      }
      *out++ = draw_digit(s);
    }
    out = trim_fraction(point, out);
    out = write_exponent(out, k);
  }
  return std::string(text, out);
}

}  // namespace subprog
