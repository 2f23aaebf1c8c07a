// SPDX-License-Identifier: MIT
// The C interface (<subprog/subprog.h>) of grad.hpp: number_text into the
// caller's buffer, as snprintf writes.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include <subprog/grad.hpp>
#include <subprog/subprog.h>

extern "C" {

void grad(double z, char mark) noexcept { subprog::grad(z, mark); }

int number_text(double value, char* buffer, std::size_t size) noexcept {
  const std::string text = subprog::number_text(value);
  if (size > 0 && buffer != nullptr) {
    const std::size_t kept = std::min(size - 1, text.size());
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
  }
  // At most 16 bytes (a sign, eight digits, the point and six places).
  return static_cast<int>(text.size());
}

}  // extern "C"
