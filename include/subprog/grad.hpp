// Angle output and the text in which numbers are written.
#pragma once

#include <string>

namespace subprog {

// Writes the angle `z` (radians) to std::cout in degrees: mark 'g' whole
// degrees, 'c' whole arc-seconds, '3' turns, degrees, minutes and seconds.
// Any other mark writes a message instead.
void grad(double z, char mark);

// The text in which the standard output stream writes a double: positional
// notation with up to six places after the point for decimal exponents -4 to
// 6, otherwise scientific notation with up to seven significant digits;
// trailing zeros removed.
std::string number_text(double value);

}  // namespace subprog
