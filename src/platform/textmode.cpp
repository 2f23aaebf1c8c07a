#include "platform/textmode.hpp"

namespace subprog::platform {

std::size_t encode_text(const char* in, std::size_t n, char* out) noexcept {
  char* o = out;
  for (std::size_t i = 0; i < n; ++i) {
    if (in[i] == '\n') *o++ = '\r';
    *o++ = in[i];
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace subprog::platform
