// SPDX-License-Identifier: MIT
// The C interface (<subprog/subprog.h>) of txt.hpp: one name for each of
// the C++ overloads.
#include <cstddef>
#include <string_view>

#include <subprog/subprog.h>
#include <subprog/txt.hpp>

extern "C" {

void txt(const char* text, int col) noexcept { subprog::txt(text, col); }

void txt_n(const char* text, std::size_t length, int col) noexcept {
  subprog::txt(std::string_view(text, length), col);
}

}  // extern "C"
