// SPDX-License-Identifier: MIT
// Constants of the number text (src/lib/number_text.cpp), kept apart so
// that the unit test can check them.
#pragma once

#include <array>

namespace subprog::lib {

// h of the rounding step: the double nearest to 0.5 x 10^-r, for r from
// kFirstRoundingPlace up. Positional notation rounds at r = k + 6 with
// -4 <= k <= 6 and scientific notation at r = 6, so r runs from 2 to 12.
// Written as hex-float literals so that each is a fixed bit pattern; each is
// the correctly rounded double of the decimal 5e-(r+1) (the unit test checks
// every entry against strtod).
constexpr int kFirstRoundingPlace = 2;
constexpr std::array<double, 11> kRoundingHalves = {
    0x1.47ae147ae147bp-8,   // r = 2:  5e-3
    0x1.0624dd2f1a9fcp-11,  // r = 3:  5e-4
    0x1.a36e2eb1c432dp-15,  // r = 4:  5e-5
    0x1.4f8b588e368f1p-18,  // r = 5:  5e-6
    0x1.0c6f7a0b5ed8dp-21,  // r = 6:  5e-7
    0x1.ad7f29abcaf48p-25,  // r = 7:  5e-8
    0x1.5798ee2308c3ap-28,  // r = 8:  5e-9
    0x1.12e0be826d695p-31,  // r = 9:  5e-10
    0x1.b7cdfd9d7bdbbp-35,  // r = 10: 5e-11
    0x1.5fd7fe1796495p-38,  // r = 11: 5e-12
    0x1.19799812dea11p-41,  // r = 12: 5e-13
};

}  // namespace subprog::lib
