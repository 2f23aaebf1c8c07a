// SPDX-License-Identifier: MIT
// The conversion compiled for AVX2: the block scanner compares 32 bytes at a
// time. Handed out only when the processor and the system support AVX2; on
// other processors nothing here is entered. x86-64 only.
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/textmode.hpp"

// Everything below, the kernel's templates included, is compiled for AVX2
// (and POPCNT, which every processor with AVX2 has).
// The standard headers above are not, so no inline function shared with
// other units gets AVX2 code.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

#include "text/textmode_kernel.hpp"

namespace subprog::platform {
namespace {

// Bits set per byte of `x`.
inline std::uint64_t byte_popcounts(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

struct avx2_scan {
  // Each LF of the block as CR LF, 8 bytes at a time by table shuffles: a
  // 16-byte store per 8 input bytes, with no branch on where the LFs are.
  // Where each group's output starts comes from prefix sums of the LF
  // counts of the groups, all at once, so that no store address waits for
  // the group before it (a chain of table loads that had cost a third of
  // the time).
  static char* expand_lf(char* o, const char* blk, std::uint64_t lf) {
    const std::uint64_t c = byte_popcounts(lf);            // LFs per group
    const std::uint64_t upto = c * 0x0101010101010101ull;  // through group g
    const std::uint64_t before = upto << 8;                // before group g
    const __m128i cr = _mm_set1_epi8('\r');
    // Unrolled, so that every shift is by a constant.
#pragma GCC unroll 8
    for (int g = 0; g < 8; ++g) {
      const auto k = static_cast<unsigned>((lf >> (8 * g)) & 0xFF);
      const auto at = static_cast<std::size_t>(8 * g + ((before >> (8 * g)) & 0xFF));
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(blk + 8 * g));
      const __m128i lanes = _mm_unpacklo_epi64(bytes, cr);
      const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(expand_shuffle(k)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at), _mm_shuffle_epi8(lanes, shuffle));
    }
    return o + kBlock + (upto >> 56);
  }

  // Whether the block at `p` is unchanged by the conversion, the byte before
  // it (p[-1]) counting as the CR of an LF in its first byte: every LF must
  // stand just after a CR and every CR just before an LF, which is the
  // bytes compared with LF equal to the bytes one before compared with CR.
  // No masks are moved out of the vector registers, which halved the user
  // time on DOS text.
  static bool unchanged_after(const char* p) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i z = _mm256_set1_epi8(kCtrlZ);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 31));
    const __m256i pairs =
        _mm256_or_si256(_mm256_xor_si256(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(a1, cr)),
                        _mm256_xor_si256(_mm256_cmpeq_epi8(b, lf), _mm256_cmpeq_epi8(b1, cr)));
    const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(a, z), _mm256_cmpeq_epi8(b, z));
    const __m256i bad = _mm256_or_si256(pairs, ends);
    return _mm256_testz_si256(bad, bad) != 0;
  }

  static block_masks masks(const char* p) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    auto mask_of = [&](char c) {
      const __m256i v = _mm256_set1_epi8(c);
      const auto lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, v)));
      const auto hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, v)));
      return std::uint64_t{lo} | (std::uint64_t{hi} << 32);
    };
    // Ctrl-Z is rare: its mask is made only when the block holds one.
    const __m256i z = _mm256_set1_epi8(kCtrlZ);
    const __m256i any_z = _mm256_or_si256(_mm256_cmpeq_epi8(a, z), _mm256_cmpeq_epi8(b, z));
    const std::uint64_t z_bits = _mm256_testz_si256(any_z, any_z) ? 0 : mask_of(kCtrlZ);
    return {mask_of('\r'), mask_of('\n'), z_bits};
  }
  // 32-byte moves: a plain memcpy of 64 bytes compiles to four 16-byte
  // ones here.
  static void copy_half(char* dst, const char* src) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
  }
  static void copy_block(char* dst, const char* src) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), b);
  }
};

constexpr text_kernel kAvx2Kernel = kernel_for<avx2_scan>();

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

// AVX2 and POPCNT, and the AVX state saved by the system: asked of the
// processor itself (cpuid, xgetbv) when the kernel is first chosen, so that
// no start-up code runs for it in every program that links the library.
bool avx2_usable() noexcept {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool popcnt = (ecx & bit_POPCNT) != 0;
  const bool osxsave = (ecx & bit_OSXSAVE) != 0;
  if (!popcnt || !osxsave) return false;
  unsigned lo = 0;
  unsigned hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 0x6) != 0x6) return false;  // the XMM and YMM state
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_AVX2) != 0;
}

}  // namespace

const text_kernel* avx2_text_kernel() noexcept {
  static const bool usable = avx2_usable();
  return usable ? &kAvx2Kernel : nullptr;
}

}  // namespace subprog::platform

#endif
