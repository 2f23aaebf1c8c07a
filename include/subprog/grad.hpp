// SPDX-License-Identifier: MIT
// Angle output and the text in which numbers are written.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

#include <string>

namespace subprog {

// Writes the angle `z` (radians) to std::cout in degrees: mark 'g' whole
// degrees, 'c' whole arc-seconds, '3' turns, degrees, minutes and seconds.
// Any other mark writes a message instead.
void grad(double z, char mark);

// The text in which grad writes each number: the text of a double in the
// DOS program's output stream at its default settings (std::cout << value
// gives the C library's "%g" instead, six significant digits).
//
//   - A zero of either sign is "0"; otherwise a negative value starts "-".
//   - Positional notation for 0.0001 <= |value| < 2^24 (16777216), rounded
//     to six places after the point: 123456.7 gives "123456.7", 1234567
//     "1234567", 1234567.891 "1234567.891", 0.000123456 "0.000123",
//     16777215 "16777215".
//   - Scientific notation otherwise: seven significant digits, "e", the
//     exponent's sign and at least two digits: 16777216 gives
//     "1.677722e+07", 0.00001 "1e-05", 1.5e-100 "1.5e-100".
//   - Trailing zeros of the fraction are dropped, and then a bare point.
//   - The notation follows the value before rounding: 999999.9999999 gives
//     "1000000", 0.0000999999999 "1e-04".
//   - The decimal exponent is first estimated from the binary one, q with
//     |value| = f x 2^q and 1 <= f < 2, as q x 2466 / 8192 truncated toward
//     zero, and lowered by one when |value| is below 10 to that power. From
//     2^24 on the estimate can be one short of the true exponent (from 10^8
//     to 2^27, for one): such a value is rounded at its eighth significant
//     digit, which is then cut, so that the seventh is never rounded up by
//     what follows it: 123456789 gives "1.234567e+08", 123456850
//     "1.234568e+08".
std::string number_text(double value);

}  // namespace subprog

#endif  // __cplusplus >= 202002L
