#include "platform/textmode.hpp"

#include "platform/textmode_kernel.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace subprog::platform {

// Entry points of the AVX2 copy of the conversion (textmode_avx2.cpp).
std::size_t encode_text_avx2(const char* in, std::size_t n, char* out) noexcept;
text_step decode_text_avx2(const char* in, std::size_t n, char* out) noexcept;
text_step transcode_text_avx2(const char* in, std::size_t n, char* out) noexcept;
text_plan transcode_pieces_avx2(const char* in, std::size_t n, char* out, text_piece* pieces,
                                std::size_t max_pieces, std::size_t min_direct) noexcept;
bool avx2_usable() noexcept;

namespace {

// The plain scanner: the processor's baseline vector compares (SSE2 on
// x86-64), or one byte at a time elsewhere, into the three masks.
struct plain_scan {
  static block_masks masks(const char* p) {
#if defined(__SSE2__)
    auto mask_of = [p](char c) {
      const __m128i v = _mm_set1_epi8(c);
      std::uint64_t m = 0;
      for (int q = 0; q < 4; ++q) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
        m |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, v)))}
             << (16 * q);
      }
      return m;
    };
    return {mask_of('\r'), mask_of('\n'), mask_of(kCtrlZ)};
#else
    block_masks m{0, 0, 0};
    for (std::size_t k = 0; k < kBlock; ++k) {
      const std::uint64_t bit = std::uint64_t{1} << k;
      m.cr |= p[k] == '\r' ? bit : 0;
      m.lf |= p[k] == '\n' ? bit : 0;
      m.z |= p[k] == kCtrlZ ? bit : 0;
    }
    return m;
#endif
  }
  static void copy_block(char* dst, const char* src) { std::memcpy(dst, src, kBlock); }
  static void copy_half(char* dst, const char* src) { std::memcpy(dst, src, kHalf); }
  // Whether the block at `p` is unchanged by the conversion, the byte before
  // it (p[-1]) counting as the CR of an LF in its first byte.
  static bool unchanged_after(const char* p) {
    const block_masks m = masks(p);
    const std::uint64_t carry = p[-1] == '\r' ? 1 : 0;
    return m.z == 0 && m.lf == ((m.cr << 1) | carry);
  }
  // Each LF of the block as CR LF; `lf` marks them.
  static char* expand_lf(char* o, const char* blk, std::uint64_t lf) {
    for (std::size_t k = 0; k < kBlock; ++k) {
      *o = '\r';  // kept only before an LF: no branch on where they are
      o += (lf >> k) & 1;
      *o++ = blk[k];
    }
    return o;
  }
};

text_scanner& scanner() noexcept {
  static text_scanner s = avx2_usable() ? text_scanner::avx2 : text_scanner::plain;
  return s;
}

bool on_avx2() noexcept { return scanner() == text_scanner::avx2; }

}  // namespace

std::size_t encode_text(const char* in, std::size_t n, char* out) noexcept {
  if (on_avx2()) return encode_text_avx2(in, n, out);
  return convert<direction::encode, plain_scan>(in, n, out).out_len;
}

text_step decode_text(const char* in, std::size_t n, char* out) noexcept {
  if (on_avx2()) return decode_text_avx2(in, n, out);
  return convert<direction::decode, plain_scan>(in, n, out);
}

text_step transcode_text(const char* in, std::size_t n, char* out) noexcept {
  if (on_avx2()) return transcode_text_avx2(in, n, out);
  return convert<direction::transcode, plain_scan>(in, n, out);
}

text_plan transcode_pieces(const char* in, std::size_t n, char* out, text_piece* pieces,
                           std::size_t max_pieces, std::size_t min_direct) noexcept {
  if (on_avx2()) return transcode_pieces_avx2(in, n, out, pieces, max_pieces, min_direct);
  return transcode_plan<plain_scan>(in, n, out, pieces, max_pieces, min_direct);
}

text_scanner current_text_scanner() noexcept { return scanner(); }

bool text_scanner_available(text_scanner s) noexcept {
  return s == text_scanner::plain || avx2_usable();
}

void use_text_scanner(text_scanner s) noexcept {
  if (text_scanner_available(s)) scanner() = s;
}

}  // namespace subprog::platform
