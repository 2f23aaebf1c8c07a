// The DOS text-mode conversion, shared by the file streams and the standard
// output stream.
#pragma once

#include <cstddef>

namespace subprog::platform {

// Output side: copies in[0, n) to out with each LF written as CR LF. `out`
// must have room for 2 * n bytes. Returns the number of bytes written.
std::size_t encode_text(const char* in, std::size_t n, char* out) noexcept;

}  // namespace subprog::platform
