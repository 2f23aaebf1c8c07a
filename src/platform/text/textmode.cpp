// SPDX-License-Identifier: MIT
#include "text/textmode.hpp"

#include <atomic>
#include <initializer_list>

#include "text/textmode_kernel.hpp"
#include "text/textmode_testing.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace subprog::platform {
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
        // Bit k of the result stands for p[k]: a match at p[20] is bit 4 of the second compare (q
        // = 1), shifted by 16 to bit 20.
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
  static void copy_half(char* dst, const char* src) { std::memcpy(dst, src, kHalfBlock); }
  // Reads p[-1], so a byte must precede the block; transcode_plan calls this only after a whole
  // block has gone by. With a CR at p[-1] and an LF at p[0], cr is 0, carry 1 and lf 1, so they
  // match. A CR at p[63] is shifted out here and judged as p[-1] of the next block.
  static bool unchanged_after(const char* p) {
    const block_masks m = masks(p);
    const std::uint64_t carry = p[-1] == '\r' ? 1 : 0;
    return m.z == 0 && m.lf == ((m.cr << 1) | carry);
  }
  static char* expand_lf(char* o, const char* blk, std::uint64_t lf) {
    for (std::size_t k = 0; k < kBlock; ++k) {
      *o = '\r';  // kept only before an LF: no branch on where they are
      // Where the bit is clear, o stays put and the next store overwrites the CR. A block grows to
      // 64 bytes plus one per LF, at most 128.
      o += (lf >> k) & 1;
      *o++ = blk[k];
    }
    return o;
  }
};

constexpr text_kernel kPlainKernel = kernel_for<plain_scan>();

// The copy of the conversion that `s` names, or null when it cannot run here.
const text_kernel* kernel_of(text_scanner s) noexcept {
  switch (s) {
    case text_scanner::plain:
      return &kPlainKernel;
    case text_scanner::avx2:
#if defined(__x86_64__)
      return avx2_text_kernel();
#else
      return nullptr;
#endif
    case text_scanner::neon:
#if defined(__aarch64__)
      return neon_text_kernel();
#else
      return nullptr;
#endif
  }
  return nullptr;
}

// The kernel held here is never null, as fastest ends at the plain one and use_text_scanner tests
// first, so the conversions call through it unchecked.
struct active_scanner {
  text_scanner id;
  const text_kernel* kernel;
};

// The fastest scanner that can run here, chosen at the first conversion.
active_scanner fastest() noexcept {
  for (text_scanner s : {text_scanner::avx2, text_scanner::neon}) {
    if (const text_kernel* k = kernel_of(s)) return {s, k};
  }
  return {text_scanner::plain, &kPlainKernel};
}

// The scanner once chosen (by the first conversion of some size, or by
// use_text_scanner); null before.
std::atomic<const text_kernel*> chosen{nullptr};

active_scanner& active() noexcept {
  static active_scanner a = [] {
    const active_scanner found = fastest();
    chosen.store(found.kernel, std::memory_order_relaxed);
    return found;
  }();
  return a;
}

// Below this many bytes a vector scanner gains nothing: until a larger
// conversion chooses one, short text (a printed line) goes through the
// plain scanner, and asking the processor what it can do waits.
constexpr std::size_t kShortText = 64;

}  // namespace

std::size_t encode_text(const char* in, std::size_t n, char* out) noexcept {
  if (n < kShortText) {
    const text_kernel* k = chosen.load(std::memory_order_relaxed);
    return (k != nullptr ? k : &kPlainKernel)->encode(in, n, out);
  }
  return active().kernel->encode(in, n, out);
}

text_step decode_text(const char* in, std::size_t n, char* out) noexcept {
  return active().kernel->decode(in, n, out);
}

text_step transcode_text(const char* in, std::size_t n, char* out) noexcept {
  return active().kernel->transcode(in, n, out);
}

text_plan transcode_pieces(const char* in, std::size_t n, char* out, text_piece* pieces,
                           std::size_t max_pieces, std::size_t min_direct) noexcept {
  return active().kernel->pieces(in, n, out, pieces, max_pieces, min_direct);
}

const char* text_scanner_name(text_scanner s) noexcept {
  switch (s) {
    case text_scanner::plain:
      return "plain";
    case text_scanner::avx2:
      return "avx2";
    case text_scanner::neon:
      return "neon";
  }
  return "unknown";
}

text_scanner current_text_scanner() noexcept { return active().id; }

bool text_scanner_available(text_scanner s) noexcept { return kernel_of(s) != nullptr; }

void use_text_scanner(text_scanner s) noexcept {
  if (const text_kernel* k = kernel_of(s)) {
    active() = {s, k};
    chosen.store(k, std::memory_order_relaxed);
  }
}

}  // namespace subprog::platform
