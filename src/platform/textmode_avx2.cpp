// The conversion compiled for AVX2: the block scanner compares 32 bytes at a
// time. Only called after avx2_usable() said yes; on other processors the
// functions here fall back to nothing and are never reached.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/textmode.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Everything below, the kernel's templates included, is compiled for AVX2.
// The standard headers above are not, so no inline function shared with
// other units gets AVX2 code.
#pragma GCC push_options
#pragma GCC target("avx2")
#define SUBPROG_HAVE_AVX2_UNIT 1
#endif

#include "platform/textmode_kernel.hpp"

namespace subprog::platform {

#ifdef SUBPROG_HAVE_AVX2_UNIT
namespace {

struct avx2_scan {
  static block_masks masks(const char* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    auto mask_of = [&](char c) {
      const __m256i v = _mm256_set1_epi8(c);
      const auto lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, v)));
      const auto hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, v)));
      return std::uint64_t{lo} | (std::uint64_t{hi} << 32);
    };
    return {mask_of('\r'), mask_of('\n'), mask_of(kCtrlZ)};
  }
};

}  // namespace

std::size_t encode_text_avx2(const char* in, std::size_t n, char* out) noexcept {
  return convert<direction::encode, avx2_scan>(in, n, out).out_len;
}

text_step decode_text_avx2(const char* in, std::size_t n, char* out) noexcept {
  return convert<direction::decode, avx2_scan>(in, n, out);
}

text_step transcode_text_avx2(const char* in, std::size_t n, char* out) noexcept {
  return convert<direction::transcode, avx2_scan>(in, n, out);
}

text_plan transcode_pieces_avx2(const char* in, std::size_t n, char* out, text_piece* pieces,
                                std::size_t max_pieces, std::size_t min_direct) noexcept {
  return transcode_plan<avx2_scan>(in, n, out, pieces, max_pieces, min_direct);
}

#pragma GCC pop_options

bool avx2_usable() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#else

std::size_t encode_text_avx2(const char*, std::size_t, char*) noexcept { return 0; }
text_step decode_text_avx2(const char*, std::size_t, char*) noexcept { return {0, 0, false}; }
text_step transcode_text_avx2(const char*, std::size_t, char*) noexcept { return {0, 0, false}; }
text_plan transcode_pieces_avx2(const char*, std::size_t, char*, text_piece*, std::size_t,
                                std::size_t) noexcept {
  return {0, 0, 0, false};
}
bool avx2_usable() noexcept { return false; }

#endif

}  // namespace subprog::platform
