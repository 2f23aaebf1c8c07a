// SPDX-License-Identifier: MIT
// The C interface (<subprog/subprog.h>) of command.hpp.
#include <string_view>

#include <subprog/command.hpp>
#include <subprog/subprog.h>

namespace {

std::string_view text_of(const char* text) { return text != nullptr ? text : std::string_view(); }

}  // namespace

extern "C" {

void open_closed_standard_descriptors(void) noexcept {
  subprog::open_closed_standard_descriptors();
}

void pass_own_write_signals(void) noexcept { subprog::pass_own_write_signals(); }

void keys_from_terminal_only(void) noexcept { subprog::keys_from_terminal_only(); }

void report_failure(const char* name, const char* reason) noexcept {
  subprog::report_failure(text_of(name), text_of(reason));
}

}  // extern "C"
