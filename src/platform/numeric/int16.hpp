// SPDX-License-Identifier: MIT
// The 16-bit int and 32-bit long of the original machine on the host's
// wider types: a value taken modulo 2^16 (2^32) in two's complement.
#pragma once

#include <cstdint>

namespace subprog::platform {

constexpr std::int16_t to_int16(long value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

constexpr std::int32_t to_int32(long value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace subprog::platform
