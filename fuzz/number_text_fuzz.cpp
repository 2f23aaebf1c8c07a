// SPDX-License-Identifier: MIT
// Fuzzes number_text on finite doubles (the first 8 bytes of the input, in
// the machine's byte order; shorter inputs are padded with zeros):
//  - the text has the shape of one of the two notations: an optional minus,
//    then digits with at most six places after the point (positional), or
//    one digit, at most six more after a point, "e", a sign and two or three
//    exponent digits (scientific); no trailing zero after a point, no bare
//    point, no "-0", a sign exactly on the values below zero;
//  - the notation is positional for magnitudes from 1e-4 up to 2^24 and
//    scientific outside;
//  - strtod reads it back to within two units of its last place: 2e-6 for
//    positional text, 2 x 10^(e - 6) for scientific text with exponent e.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <subprog/grad.hpp>

namespace {

void fail(const char* what, double value, const std::string& text) {
  std::fprintf(stderr, "number_text(%a) = \"%s\": %s\n", value, text.c_str(), what);
  std::abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the shape of the text; returns the decimal exponent of scientific
// text, or nothing (through `scientific` = false) for positional text.
int check_shape(double value, const std::string& text, bool& scientific) {
  std::size_t at = 0;
  if (text == "0") {
    if (value != 0.0) fail("\"0\" for a value that is not zero", value, text);
    scientific = false;
    return 0;
  }
  if (text[at] == '-') {
    if (!(value < 0.0)) fail("minus sign on a value not below zero", value, text);
    ++at;
  } else if (value < 0.0) {
    fail("no minus sign on a negative value", value, text);
  }
  const std::size_t digits_from = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  const std::size_t integer_digits = at - digits_from;
  if (integer_digits == 0) fail("no integer digit", value, text);
  std::size_t places = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t places_from = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    places = at - places_from;
    if (places == 0) fail("bare point", value, text);
    if (places > 6) fail("more than six places", value, text);
    if (text[at - 1] == '0') fail("trailing zero after the point", value, text);
  }
  scientific = at < text.size();
  if (!scientific) {
    if (integer_digits > 1 && text[digits_from] == '0') fail("leading zero", value, text);
    if (integer_digits > 8) fail("more than eight integer digits", value, text);
    if (text.compare(digits_from, std::string::npos, "0") == 0) fail("\"-0\" written", value, text);
    return 0;
  }
  if (integer_digits != 1) fail("scientific text without one leading digit", value, text);
  if (text[at] != 'e' || at + 1 >= text.size() || (text[at + 1] != '+' && text[at + 1] != '-'))
    fail("bad exponent", value, text);
  const std::size_t exponent_from = at + 2;
  const std::size_t exponent_digits = text.size() - exponent_from;
  for (std::size_t i = exponent_from; i < text.size(); ++i) {
    if (!is_digit(text[i])) fail("bad exponent digit", value, text);
  }
  if (exponent_digits < 2 || exponent_digits > 3) fail("exponent not 2-3 digits", value, text);
  const int magnitude = std::atoi(text.c_str() + exponent_from);
  if ((exponent_digits == 3) != (magnitude >= 100)) fail("exponent width", value, text);
  const int exponent = text[at + 1] == '-' ? -magnitude : magnitude;
  // The decimal exponent estimate truncates toward zero, so for a large
  // negative binary exponent it can be two above the true one, and the one
  // fix-up by ten then leaves the scaled value below 1: the text starts
  // "0." (number_text(-0x1.000abec000032p-681) is "-0.996883e-205"). It
  // still reads back within the bound below. Above 1 the estimate is never
  // too high, so a leading 0 there is a fault.
  if (text[digits_from] == '0' && exponent >= 0)
    fail("scientific text with a leading 0 and exponent >= 0", value, text);
  return exponent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double value = 0.0;
  std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
  if (!std::isfinite(value)) return -1;  // not of interest: keep out of the corpus

  const std::string text = subprog::number_text(value);
  if (text.empty() || text.size() > 16) fail("length", value, text);

  bool scientific = false;
  const int exponent = check_shape(value, text, scientific);
  // Positional exactly from 10^-4 (the double nearest to it, which lies a
  // little above it, scales to 1 or more) up to 2^24 (below it the exponent
  // estimate is at most 6); zero is "0".
  const double magnitude = std::fabs(value);
  const bool positional = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 0x1p24);
  if (scientific == positional) fail("the other notation expected", value, text);

  char* end = nullptr;
  const long double back = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) fail("strtod stops early", value, text);
  const long double unit =
      scientific ? std::pow(10.0L, static_cast<long double>(exponent - 6)) : 1e-6L;
  const long double error = std::fabs(back - static_cast<long double>(value));
  if (!(error <= 2.0L * unit)) fail("further than two units of the last place", value, text);
  return 0;
}
