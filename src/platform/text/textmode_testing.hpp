// SPDX-License-Identifier: MIT
// Test and benchmark entry points of textmode.hpp: which block scanner the
// conversions use, and a switch to run each one in turn. The library itself
// only ever uses the fastest that can run.
#pragma once

namespace subprog::platform {

// Which block scanner the conversions use.
enum class text_scanner { plain, avx2, neon };

// Its name: "plain", "avx2" or "neon".
const char* text_scanner_name(text_scanner s) noexcept;

// The scanner in use: the fastest one that can run here.
text_scanner current_text_scanner() noexcept;

// Whether `s` can run here.
bool text_scanner_available(text_scanner s) noexcept;

// Switches scanner (tests and benchmarks run each one); ignored when `s`
// cannot run here. Not thread-safe.
void use_text_scanner(text_scanner s) noexcept;

}  // namespace subprog::platform
