// SPDX-License-Identifier: MIT
// One operation of platform::extended and the same operation on the x87
// unit, reduced to bits so that they compare exactly: the result (an
// extended's sign, exponent and significand, a double's bits, an integer or
// the order of a comparison) and the conditions it raised.
#pragma once

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "numeric/extended.hpp"
#include "x87_oracle.hpp"

namespace fparith {

using subprog::platform::extended;
using subprog::platform::fp_order;

// Names the operations that are run twice, by software() on platform::extended and by hardware()
// through the x87 functions. Both reduce their answer to an outcome in the same encoding, and
// same_both_ways compares the two and words a message when they differ. A new enumerator needs a
// case in name, software and hardware and an entry in kOperations; describe prints operand a alone
// unless given a case.
enum class operation {
  add,
  sub,
  mul,
  div,
  floor,
  trunc,
  compare,
  to_double,
  from_double,
  to_int16,
  to_int32,
  from_int16,
  from_int32,
};

// Kept in the order of the enumerators, so that an enumerator's value is also its index here. The
// compiler does not check the list against the enumeration.
inline constexpr operation kOperations[] = {
    operation::add,         operation::sub,      operation::mul,      operation::div,
    operation::floor,       operation::trunc,    operation::compare,  operation::to_double,
    operation::from_double, operation::to_int16, operation::to_int32, operation::from_int16,
    operation::from_int32,
};
// Taken from the array, so it follows the list: 13 now.
inline constexpr int kOperationCount = sizeof kOperations / sizeof kOperations[0];

inline const char* name(operation op) {
  switch (op) {
    case operation::add:
      return "add";
    case operation::sub:
      return "sub";
    case operation::mul:
      return "mul";
    case operation::div:
      return "div";
    case operation::floor:
      return "floor";
    case operation::trunc:
      return "trunc";
    case operation::compare:
      return "compare";
    case operation::to_double:
      return "to_double";
    case operation::from_double:
      return "from_double";
    case operation::to_int16:
      return "to_int16";
    case operation::to_int32:
      return "to_int32";
    case operation::from_int16:
      return "from_int16";
    case operation::from_int32:
      return "from_int32";
  }
  // Reached only for a value that is no enumerator. The switch has no default, so a compiler can
  // warn of a missing case.
  return "?";
}

// What an operation takes: two extended operands (the unary ones use a),
// a double, an integer (from_int16 uses its low 16 bits).
struct operands {
  extended a;
  extended b;
  double d = 0;
  std::int32_t i = 0;
};

// Equality is by bits, not by floating-point value: +0 and -0 differ, and a NaN equals a NaN of
// the same sign and payload. A double or an integer fits in bits alone and leaves sign_exponent 0.
struct outcome {
  std::uint16_t sign_exponent = 0;
  std::uint64_t bits = 0;
  unsigned conditions = 0;
  bool operator==(const outcome&) const = default;
};

inline outcome of(extended x, unsigned conditions) {
  return {x.sign_exponent(), x.significand(), conditions};
}
inline outcome of(double d, unsigned conditions) {
  return {0, std::bit_cast<std::uint64_t>(d), conditions};
}
// Sign extension to 64 bits gives results of every width one encoding: -1 becomes sixteen f
// digits, whether it came from 16 or 32 bits.
inline outcome of_integer(std::int64_t value, unsigned conditions) {
  return {0, static_cast<std::uint64_t>(value), conditions};
}

// The result first, then the conditions it added (the two must not be
// arguments of one call, whose order of evaluation is unspecified).
template <typename Operation>
outcome with_conditions(Operation operation_on) {
  // Starts at zero for each call, so that nothing raised by an earlier operation shows in this
  // outcome.
  unsigned c = 0;
  const auto value = operation_on(c);
  // value is declared const, so decltype yields const fp_order; compared with plain fp_order this
  // branch would never be taken. The next branch strips the const for the same reason.
  if constexpr (std::is_same_v<decltype(value), const fp_order>) {
    return of_integer(static_cast<int>(value), c);
  } else if constexpr (std::is_integral_v<std::remove_const_t<decltype(value)>>) {
    return of_integer(value, c);
  } else {
    return of(value, c);
  }
}

inline outcome software(operation op, const operands& in) {
  const extended a = in.a;
  const extended b = in.b;
  switch (op) {
    case operation::add:
      return with_conditions([&](unsigned& c) { return extended::add(a, b, c); });
    case operation::sub:
      return with_conditions([&](unsigned& c) { return extended::sub(a, b, c); });
    case operation::mul:
      return with_conditions([&](unsigned& c) { return extended::mul(a, b, c); });
    case operation::div:
      return with_conditions([&](unsigned& c) { return extended::div(a, b, c); });
    case operation::floor:
      return with_conditions([&](unsigned& c) { return extended::floor(a, c); });
    case operation::trunc:
      return with_conditions([&](unsigned& c) { return extended::trunc(a, c); });
    case operation::compare:
      return with_conditions([&](unsigned& c) { return extended::compare(a, b, c); });
    case operation::to_double:
      return with_conditions([&](unsigned& c) { return extended::to_double(a, c); });
    case operation::from_double:
      return with_conditions([&](unsigned& c) { return extended::from_double(in.d, c); });
    case operation::to_int16:
      return with_conditions([&](unsigned& c) { return extended::to_int16(a, c); });
    case operation::to_int32:
      return with_conditions([&](unsigned& c) { return extended::to_int32(a, c); });
    case operation::from_int16:
      // The cast keeps the low 16 bits as a signed number: 40000 becomes -25536. from_int32
      // reports no conditions, so 0 stands here, and any condition from the x87 side counts as a
      // difference.
      return of(extended::from_int32(static_cast<std::int16_t>(in.i)), 0);
    case operation::from_int32:
      return of(extended::from_int32(in.i), 0);
  }
  return {};
}

// For extended and double results only. An integer could convert to double, so that 1 became
// 3ff0000000000000 and no longer matched the software side; hardware therefore passes integers and
// orders to of_integer itself.
template <typename T>
outcome of(const x87::result<T>& r) {
  return of(r.value, r.conditions);
}

inline outcome hardware(operation op, const operands& in) {
  switch (op) {
    case operation::add:
      return of(x87::add(in.a, in.b));
    case operation::sub:
      return of(x87::sub(in.a, in.b));
    case operation::mul:
      return of(x87::mul(in.a, in.b));
    case operation::div:
      return of(x87::div(in.a, in.b));
    case operation::floor:
      return of(x87::floor(in.a));
    case operation::trunc:
      return of(x87::trunc(in.a));
    case operation::compare: {
      const auto r = x87::compare(in.a, in.b);
      // The order is compared as its number, as with_conditions does for the software result.
      return of_integer(static_cast<int>(r.value), r.conditions);
    }
    case operation::to_double:
      return of(x87::to_double(in.a));
    case operation::from_double:
      return of(x87::from_double(in.d));
    case operation::to_int16: {
      const auto r = x87::to_int16(in.a);
      return of_integer(r.value, r.conditions);
    }
    case operation::to_int32: {
      const auto r = x87::to_int32(in.a);
      return of_integer(r.value, r.conditions);
    }
    case operation::from_int16:
      // Must narrow exactly as software does, or the two sides would convert different integers.
      return of(x87::from_int16(static_cast<std::int16_t>(in.i)));
    case operation::from_int32:
      return of(x87::from_int32(in.i));
  }
  return {};
}

// Sign and exponent, then significand: 1.0 gives 3fff:8000000000000000.
inline std::string hex(extended x) {
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64, x.sign_exponent(), x.significand());
  return text;
}

inline std::string hex(const outcome& o) {
  // The longest text is 41 characters and its terminator: 4 + 1 + 16 digits and colon, 12 for the
  // word with its blanks, 8 for the conditions.
  char text[64];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64 " conditions %x", o.sign_exponent, o.bits,
                o.conditions);
  return text;
}

// The operands the operation reads, for a message.
inline std::string describe(operation op, const operands& in) {
  std::string text = name(op);
  switch (op) {
    case operation::add:
    case operation::sub:
    case operation::mul:
    case operation::div:
    case operation::compare:
      return text + " " + hex(in.a) + " " + hex(in.b);
    // Printed as bits, so that a NaN's payload and the sign of a zero can be read from the
    // message.
    case operation::from_double: {
      char d[40];
      std::snprintf(d, sizeof d, " %016" PRIx64, std::bit_cast<std::uint64_t>(in.d));
      return text + d;
    }
    case operation::from_int16:
      // Shows the narrowed value that was really converted: 65535 prints as -1.
      return text + " " + std::to_string(static_cast<std::int16_t>(in.i));
    case operation::from_int32:
      return text + " " + std::to_string(in.i);
    default:
      return text + " " + hex(in.a);
  }
}

// Runs one operation both ways; on a difference, describes it in `message`.
inline bool same_both_ways(operation op, const operands& in, std::string* message) {
  const outcome soft = software(op, in);
  const outcome hard = hardware(op, in);
  if (soft == hard) return true;
  // A caller that wants only the verdict passes null. The text is built only on a difference, and
  // on agreement the caller's string stays untouched.
  if (message != nullptr) {
    *message = describe(op, in) + ": software " + hex(soft) + ", x87 " + hex(hard);
  }
  return false;
}

}  // namespace fparith
