// SPDX-License-Identifier: MIT
// The conversion compiled for aarch64's Advanced SIMD, which every aarch64
// processor has: the block scanner compares 16 bytes at a time. aarch64
// only.
#if defined(__aarch64__)
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/textmode.hpp"
#include "text/textmode_kernel.hpp"

namespace subprog::platform {
namespace {

// The 64 bytes of a block in four registers.
struct block_regs {
  uint8x16_t q[4];
};

inline block_regs load_block(const char* p) {
  const auto* u = reinterpret_cast<const std::uint8_t*>(p);
  return {{vld1q_u8(u), vld1q_u8(u + 16), vld1q_u8(u + 32), vld1q_u8(u + 48)}};
}

// The bit mask of the byte lanes of four compare results (each lane 0x00 or
// 0xFF), bit k for byte k of the block. There is no single instruction for
// it: each lane keeps its bit within its group of 8, and three rounds of
// pairwise adds gather the groups into the bytes of one 64-bit lane.
inline std::uint64_t lane_bits(const uint8x16_t (&c)[4]) {
  static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t w = vld1q_u8(kWeights);
  const uint8x16_t s01 = vpaddq_u8(vandq_u8(c[0], w), vandq_u8(c[1], w));
  const uint8x16_t s23 = vpaddq_u8(vandq_u8(c[2], w), vandq_u8(c[3], w));
  const uint8x16_t s = vpaddq_u8(s01, s23);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(s, s)), 0);
}

inline void compare(const block_regs& b, char c, uint8x16_t (&out)[4]) {
  const uint8x16_t v = vdupq_n_u8(static_cast<std::uint8_t>(c));
  for (int k = 0; k < 4; ++k) out[k] = vceqq_u8(b.q[k], v);
}

// Whether any lane of the four is set.
inline bool any_lane(const uint8x16_t (&c)[4]) {
  return vmaxvq_u8(vorrq_u8(vorrq_u8(c[0], c[1]), vorrq_u8(c[2], c[3]))) != 0;
}

struct neon_scan {
  static block_masks masks(const char* p) {
    const block_regs b = load_block(p);
    uint8x16_t cr[4];
    uint8x16_t lf[4];
    uint8x16_t z[4];
    compare(b, '\r', cr);
    compare(b, '\n', lf);
    compare(b, kCtrlZ, z);
    // Ctrl-Z is rare: its mask is made only when the block holds one.
    return {lane_bits(cr), lane_bits(lf), any_lane(z) ? lane_bits(z) : 0};
  }

  // Every LF must stand just after a CR and every CR just before an LF: the
  // bytes compared with LF equal the bytes one before compared with CR. The
  // test stays in the vector registers to the final reduction.
  static bool unchanged_after(const char* p) {
    const block_regs b = load_block(p);
    const block_regs before = load_block(p - 1);
    const uint8x16_t lf = vdupq_n_u8('\n');
    const uint8x16_t cr = vdupq_n_u8('\r');
    const uint8x16_t z = vdupq_n_u8(static_cast<std::uint8_t>(kCtrlZ));
    uint8x16_t bad = vdupq_n_u8(0);
    for (int k = 0; k < 4; ++k) {
      const uint8x16_t pairs = veorq_u8(vceqq_u8(b.q[k], lf), vceqq_u8(before.q[k], cr));
      bad = vorrq_u8(bad, vorrq_u8(pairs, vceqq_u8(b.q[k], z)));
    }
    return vmaxvq_u8(bad) == 0;
  }

  // Each LF of the block as CR LF, 8 bytes at a time by table lookups: a
  // 16-byte store per 8 input bytes, with no branch on where the LFs are.
  // Where each group's output starts comes from prefix sums of the groups'
  // LF counts, all at once, so that no store address waits for the group
  // before it.
  static char* expand_lf(char* o, const char* blk, std::uint64_t lf) {
    const std::uint64_t c = vget_lane_u64(vreinterpret_u64_u8(vcnt_u8(vcreate_u8(lf))), 0);
    const std::uint64_t upto = c * 0x0101010101010101ull;  // LFs through group g
    const std::uint64_t before = upto << 8;                // LFs before group g
    const uint8x8_t cr = vdup_n_u8('\r');
    const auto* in = reinterpret_cast<const std::uint8_t*>(blk);
    auto* out = reinterpret_cast<std::uint8_t*>(o);
    // Unrolled, so that every shift is by a constant.
#pragma GCC unroll 8
    for (int g = 0; g < 8; ++g) {
      const auto k = static_cast<unsigned>((lf >> (8 * g)) & 0xFF);
      const auto at = static_cast<std::size_t>(8 * g + ((before >> (8 * g)) & 0xFF));
      const uint8x16_t lanes = vcombine_u8(vld1_u8(in + 8 * g), cr);
      vst1q_u8(out + at, vqtbl1q_u8(lanes, vld1q_u8(expand_shuffle(k))));
    }
    return o + kBlock + (upto >> 56);
  }

  static void copy_half(char* dst, const char* src) { std::memcpy(dst, src, kHalfBlock); }
  static void copy_block(char* dst, const char* src) { std::memcpy(dst, src, kBlock); }
};

constexpr text_kernel kNeonKernel = kernel_for<neon_scan>();

}  // namespace

const text_kernel* neon_text_kernel() noexcept { return &kNeonKernel; }

}  // namespace subprog::platform

#endif
