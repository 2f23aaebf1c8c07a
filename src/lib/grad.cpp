// SPDX-License-Identifier: MIT
// Angle output: an angle in radians written in degrees, as whole degrees
// ('g'), whole arc-seconds ('c') or turns, degrees, minutes and seconds ('3').
//
// Precision: every expression is evaluated in extended precision
// (platform::extended) and rounded to double where its value is stored in
// one of the double locals or handed to floor, which takes a double. The
// helpers below make each of those roundings visible.
#include "subprog/grad.hpp"

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "numeric/extended.hpp"

namespace subprog {
namespace {

using platform::extended;
using platform::kHalf;
using platform::kZero;

// Degrees in a radian: the double nearest to 57.295779515 (not 180/pi; it is
// about 1.9e-9 larger), 57.29577951499999954876329866237938404083251953125.
constexpr double kDegreesPerRadian = 0x1.ca5dc1a67e039p+5;

// "введена непредусмотренная метка" (an unforeseen mark was entered), in
// code page 866.
constexpr char kUnforeseenMark[] =
    "\xA2\xA2\xA5\xA4\xA5\xAD\xA0\x20\xAD\xA5\xAF\xE0\xA5\xA4\xE3\xE1"
    "\xAC\xAE\xE2\xE0\xA5\xAD\xAD\xA0\xEF\x20\xAC\xA5\xE2\xAA\xA0";

constexpr char kPoint = '.';
constexpr char kTurnMark = '_';

// The constants of the steps, each exact.
constexpr extended kSixty{60.0};
constexpr extended kFullTurn{360.0};

// Widening a double to extended precision is exact (a signalling NaN is an
// invalid operation).
extended ext(double d) { return extended(d); }
// The sign i, exactly.
extended ext(int i) { return extended(static_cast<std::int32_t>(i)); }

// Storing into a double local rounds to double.
double stored(extended e) { return static_cast<double>(e); }

// floor takes a double: its argument is rounded to double first.
double floor_of(extended e) { return platform::floor(static_cast<double>(e)); }

// Form 'g': the angle rounded to whole degrees, halves away from zero (the
// rounding is done on the magnitude x, the sign i attached afterwards).
std::string whole_degrees(double x, int i) {
  const double mg = stored(ext(i) * ext(floor_of(ext(x) + kHalf)));
  return number_text(mg);
}

// Form 'c': the angle rounded to whole arc-seconds, the two products in
// this order and the half added last.
std::string whole_seconds(double x, int i) {
  const double mc = stored(ext(i) * ext(floor_of(ext(x) * kSixty * kSixty + kHalf)));
  return number_text(mc);
}

// Form '3': turns, then degrees, minutes and seconds of the magnitude. The
// turns, degrees and minutes are cut; only the seconds are rounded, with no
// carry, so that they can come out as 60.
std::string turns_degrees_minutes_seconds(double x, int i) {
  double m = floor_of(ext(x) / kFullTurn);                           // 1: full turns
  const double yg = stored(ext(x) - ext(m) * kFullTurn);             // 2: degrees left
  m = stored(ext(i) * ext(m));                                       // 3: signed turns
  const double mg = platform::floor(yg);                             // 4: whole degrees
  const double ym = stored((ext(yg) - ext(mg)) * kSixty);            // 5: minutes
  const double mm = platform::floor(ym);                             // 6: whole minutes
  const double mc = floor_of((ext(ym) - ext(mm)) * kSixty + kHalf);  // 7: seconds

  // 8: the turn count and its mark, or a space; a negative zero is 0.
  std::string text = ext(m) != kZero ? number_text(m) + kTurnMark : std::string(" ");
  // 9: the sign of the angle before the degrees.
  if (i == -1) {
    text += '-';
  }
  // 10: degrees, minutes and seconds, each followed by a point.
  text += number_text(mg);
  text += kPoint;
  text += number_text(mm);
  text += kPoint;
  text += number_text(mc);
  text += kPoint;
  return text;
}

// The whole text of the angle, or nothing for an unknown mark, composed
// before anything is written so that a floating-point error ends the
// program with nothing of it on the stream.
std::optional<std::string> angle_text(double z, char mark) {
  // Steps 1 to 3 run for every mark, the unknown ones included, since each
  // can end the program with a floating-point error: the store of x (an
  // overflow) and the comparison (an ordered one, for which a NaN is an
  // invalid operation).
  // 1: the sign, and the separators above.
  int i = 1;
  // 2: the magnitude in degrees, rounded to double when stored.
  const double x = stored(platform::abs(ext(z)) * ext(kDegreesPerRadian));
  // 3: negative zero is not below zero.
  if (ext(z) < kZero) {
    i = -1;
  }
  // 4: the form.
  switch (mark) {
    case 'g':
      return whole_degrees(x, i);
    case 'c':
      return whole_seconds(x, i);
    case '3':
      return turns_degrees_minutes_seconds(x, i);
    default:
      return std::nullopt;
  }
}

}  // namespace

void grad(double z, char mark) {
  const std::optional<std::string> text = angle_text(z, mark);
  if (!text) {
    std::cout << "\n";
    std::cout << kUnforeseenMark;
    return;
  }
  std::cout << *text;
}

}  // namespace subprog
