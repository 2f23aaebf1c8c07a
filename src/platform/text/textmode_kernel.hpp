// SPDX-License-Identifier: MIT
// The text-mode conversion itself, written once over a block scanner that
// reports, for 64 bytes, bit masks of where CR, LF and Ctrl-Z stand. Each
// unit with a scanner instantiates it (textmode.cpp with the plain one,
// textmode_avx2.cpp with AVX2 compares, textmode_neon.cpp with Advanced SIMD
// ones), so each copy is compiled for the instructions its scanner needs, and
// hands out its copy as a text_kernel. Internal to those units.
//
// A scanner is a type with these static members:
//   block_masks masks(const char* p)      the masks of the 64 bytes at p
//   bool unchanged_after(const char* p)   whether the conversion leaves the
//                                         block at p as it is, p[-1] counting
//                                         as the CR of an LF at p[0]
//   char* expand_lf(char* o, const char* blk, std::uint64_t lf)
//                                         the block with each LF (marked in
//                                         lf) as CR LF; returns the new end;
//                                         may store past it, but nothing at
//                                         o + 128 or beyond
//   void copy_block(char* dst, const char* src)   64 bytes
//   void copy_half(char* dst, const char* src)    32 bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/textmode.hpp"

namespace subprog::platform {

// One compiled copy of the conversion: the four entry points of textmode.hpp.
struct text_kernel {
  std::size_t (*encode)(const char* in, std::size_t n, char* out) noexcept;
  text_step (*decode)(const char* in, std::size_t n, char* out) noexcept;
  text_step (*transcode)(const char* in, std::size_t n, char* out) noexcept;
  text_plan (*pieces)(const char* in, std::size_t n, char* out, text_piece* pieces,
                      std::size_t max_pieces, std::size_t min_direct) noexcept;
};

// The vector units' copies, each present only where it compiles.
#if defined(__x86_64__)
// Null when the processor or the system lacks AVX2.
const text_kernel* avx2_text_kernel() noexcept;
#endif
#if defined(__aarch64__)
const text_kernel* neon_text_kernel() noexcept;
#endif

namespace {

constexpr std::size_t kBlock = 64;

struct block_masks {
  std::uint64_t cr;
  std::uint64_t lf;
  std::uint64_t z;
};

enum class direction { encode, decode, transcode };

// The bytes that the direction does not pass through unchanged.
template <direction D>
inline std::uint64_t special_bits(const block_masks& m) {
  if constexpr (D == direction::encode) return m.lf;
  if constexpr (D == direction::decode) return m.cr | m.z;
  return m.cr | m.lf | m.z;
}

constexpr std::size_t kHalfBlock = kBlock / 2;
constexpr std::size_t kNoCtrlZ = ~std::size_t{0};

// Copies `len` (at most 32) bytes. When 32 bytes can be read from `src`
// without passing `src_end`, copies all 32 with the scanner's one-move copy:
// the bytes past `len` land in output space that the caller overwrites or
// leaves unused.
template <class Scan>
inline void copy_upto_half(char* dst, const char* src, std::size_t len, const char* src_end) {
  if (src_end - src >= static_cast<std::ptrdiff_t>(kHalfBlock)) {
    Scan::copy_half(dst, src);
  } else {
    std::memcpy(dst, src, len);
  }
}

// Converts the 32 bytes at `p` whose special bytes are `bits`, writing at
// `o`; returns the new output end. Sets `z_at` to the offset of a Ctrl-Z
// (the conversion stops there), otherwise leaves it. Working in halves of a
// block keeps each stretch's copy to a single 32-byte move: on LF text, with
// a special byte every 40 bytes or so, whole-block copies made the
// conversion a third slower.
template <direction D, class Scan>
inline char* convert_half(const char* p, std::uint32_t bits, char* o, const char* in_end,
                          std::size_t& z_at) {
  std::size_t start = 0;
  while (bits != 0) {
    const auto j = static_cast<std::size_t>(__builtin_ctz(bits));
    bits &= bits - 1;
    copy_upto_half<Scan>(o, p + start, j - start, in_end);
    o += j - start;
    const char c = p[j];
    if (D != direction::decode && c == '\n') {
      o[0] = '\r';
      o[1] = '\n';
      o += 2;
    } else if (D != direction::encode && c == kCtrlZ) {
      z_at = j;
      return o;
    }
    // Otherwise it is a CR, which is dropped.
    start = j + 1;
  }
  copy_upto_half<Scan>(o, p + start, kHalfBlock - start, in_end);
  return o + (kHalfBlock - start);
}

// copy_upto_half for up to 64 bytes, with the scanner's block move.
template <class Scan>
inline void copy_upto_block(char* dst, const char* src, std::size_t len, const char* src_end) {
  if (src_end - src >= static_cast<std::ptrdiff_t>(kBlock)) {
    Scan::copy_block(dst, src);
  } else {
    std::memcpy(dst, src, len);
  }
}

// Transcodes a block without Ctrl-Z, where every special byte (`bits`) is
// a CR or an LF (`lf`). Both are stored as CR LF and the output advances by
// two for an LF, none for a CR, with no branch on which. The first two
// special bytes take a fixed path, a missing one counting as one at offset
// 64 that emits nothing, so that the usual block (none, one or two special
// bytes among sparse ones, as in random bytes) costs no branch on how many;
// the loop takes any others.
template <class Scan>
inline char* convert_block_two(const char* blk, std::uint64_t bits, std::uint64_t lf, char* o,
                               const char* in_end) {
  std::size_t start = 0;
#pragma GCC unroll 2
  for (int slot = 0; slot < 2; ++slot) {
    const std::size_t j = bits != 0 ? static_cast<std::size_t>(__builtin_ctzll(bits)) : kBlock;
    bits &= bits - 1;
    copy_upto_block<Scan>(o, blk + start, j - start, in_end);
    o += j - start;
    o[0] = '\r';
    o[1] = '\n';
    o += j < kBlock ? 2 * ((lf >> (j & (kBlock - 1))) & 1) : 0;
    start = j < kBlock ? j + 1 : kBlock;
  }
  while (bits != 0) {
    const auto j = static_cast<std::size_t>(__builtin_ctzll(bits));
    bits &= bits - 1;
    copy_upto_block<Scan>(o, blk + start, j - start, in_end);
    o += j - start;
    o[0] = '\r';
    o[1] = '\n';
    o += 2 * ((lf >> j) & 1);
    start = j + 1;
  }
  if (start < kBlock) {
    copy_upto_block<Scan>(o, blk + start, kBlock - start, in_end);
    o += kBlock - start;
  }
  return o;
}

// Where LFs are dense, a block whose only special bytes are LFs goes to the
// scanner's expand_lf instead: every LF as CR LF with no branch on where the
// LFs are. Text lines are of every length, so a stretch loop mispredicts
// its exit about once per line; on the LF corpus the expansion took the
// user time from 0.27 to 0.16 s per GiB.

// Converts the 64-byte block at `blk` whose special bytes are `bits`, half
// by half; as convert_half, with `z_at` an offset in the block.
//
// Room: for a block at input offset i, the output written so far is at most
// 2 * i (1 * i when decoding) and this writes at most 2 * 64 (64) bytes more,
// including the spare bytes copy_upto_half may store.
template <direction D, class Scan>
inline char* convert_block(const char* blk, std::uint64_t bits, char* o, const char* in_end,
                           std::size_t& z_at) {
  o = convert_half<D, Scan>(blk, static_cast<std::uint32_t>(bits), o, in_end, z_at);
  if (z_at != kNoCtrlZ) return o;
  o = convert_half<D, Scan>(blk + kHalfBlock, static_cast<std::uint32_t>(bits >> 32), o, in_end,
                            z_at);
  if (z_at != kNoCtrlZ) z_at += kHalfBlock;
  return o;
}

// The same rules for a tail shorter than a block, a byte at a time.
template <direction D>
inline char* convert_tail(const char* p, std::size_t n, char* o, std::size_t& z_at) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (D != direction::decode && c == '\n') {
      *o++ = '\r';
      *o++ = '\n';
    } else if (D != direction::encode && c == '\r') {
      // dropped
    } else if (D != direction::encode && c == kCtrlZ) {
      z_at = i;
      return o;
    } else {
      *o++ = c;
    }
  }
  return o;
}

template <direction D, class Scan>
inline text_step convert(const char* in, std::size_t n, char* out) {
  const char* const end = in + n;
  char* o = out;
  std::size_t i = 0;
  std::size_t z_at = kNoCtrlZ;
  for (; i + kBlock <= n; i += kBlock) {
    const block_masks m = Scan::masks(in + i);
    const std::uint64_t bits = special_bits<D>(m);
    if (bits == 0) {
      Scan::copy_block(o, in + i);
      o += kBlock;
      continue;
    }
    if (D != direction::decode && (m.cr | m.z) == 0) {
      o = Scan::expand_lf(o, in + i, m.lf);
      continue;
    }
    o = convert_block<D, Scan>(in + i, bits, o, end, z_at);
    if (z_at != kNoCtrlZ) return {i + z_at, static_cast<std::size_t>(o - out), true};
  }
  o = convert_tail<D>(in + i, n - i, o, z_at);
  if (z_at != kNoCtrlZ) return {i + z_at, static_cast<std::size_t>(o - out), true};
  return {n, static_cast<std::size_t>(o - out), false};
}

// Collects the pieces of transcode_pieces: converted bytes accumulate in
// `out` and become a piece when a direct stretch of the input interrupts them.
class piece_list {
 public:
  // The output cursor is the caller's own local (passed in and out), not a
  // member: the conversion's vector stores may alias any memory, and a
  // cursor kept in memory was reloaded after each one.
  piece_list(char* out, text_piece* pieces, std::size_t max_pieces, std::size_t min_direct)
      : out_(out), seg_(out), pieces_(pieces), max_(max_pieces), min_direct_(min_direct) {}

  // Adds an unchanged stretch of the input at output position `o`: as a
  // piece of its own when long enough (and room is left), otherwise copied
  // into the output. Returns the new output position.
  char* unchanged(char* o, const char* p, std::size_t len) {
    if (len >= min_direct_ && count_ + 2 < max_) {
      close_segment(o);
      pieces_[count_++] = {p, len};
      return o;
    }
    std::memcpy(o, p, len);
    return o + len;
  }

  text_plan finish(char* o, std::size_t in_used, bool ended) {
    close_segment(o);
    return {count_, in_used, static_cast<std::size_t>(o - out_), ended};
  }

 private:
  void close_segment(char* o) {
    if (o != seg_) pieces_[count_++] = {seg_, static_cast<std::size_t>(o - seg_)};
    seg_ = o;
  }

  char* out_;
  char* seg_;
  text_piece* pieces_;
  std::size_t count_ = 0;
  std::size_t max_;
  std::size_t min_direct_;
};

// Step 1: classify each block. A block is unchanged by the conversion when
// it holds no Ctrl-Z and its LF bits are exactly its CR bits moved on by one
// (every CR followed by LF, every LF preceded by CR), counting a CR in the
// last byte of the previous unchanged block.
// Step 2: unchanged blocks are copied into `out` (two vector moves each)
// until their run reaches `min_direct` bytes; then that copy is taken back,
// the following blocks are only tested (unchanged_after) until one is not,
// and the run becomes one piece of the input itself,
// less a final CR whose LF is not part of the run (that CR is dropped, and
// the LF, converted on its own, brings its CR back). On random bytes a run
// lasts two or three blocks; on DOS text, the whole buffer.
// Step 3: every other block, and the tail, is converted into `out`: by
// expand_lf where LFs are dense and the block has no CR, otherwise by
// convert_block_two; a block with a Ctrl-Z a stretch at a time.
template <class Scan>
inline text_plan transcode_plan(const char* in, std::size_t n, char* out, text_piece* pieces,
                                std::size_t max_pieces, std::size_t min_direct) {
  const char* const end = in + n;
  piece_list list(out, pieces, max_pieces, min_direct);
  char* o = out;
  constexpr std::size_t kNoRun = ~std::size_t{0};
  std::size_t run = kNoRun;  // where the current run of unchanged blocks began
  char* run_out = o;         // and where its copy in `out` began
  bool direct = false;       // the run is long enough to go out from the input
  std::uint64_t carry = 0;
  std::size_t i = 0;
  std::size_t z_at = kNoCtrlZ;
  // 16 times the LFs per changed block, averaged over the last 16 or so.
  unsigned lf_density = 0;
  constexpr unsigned kDenseLf = 20;
  // Ends the current run: a long one becomes a piece of the input; a short
  // one was copied into `out` as it went, and loses its final unpaired CR.
  auto end_run = [&] {
    if (run == kNoRun) return;
    if (direct) {
      o = list.unchanged(o, in + run, i - carry - run);
    } else {
      o -= carry;
    }
    run = kNoRun;
    direct = false;
  };
  for (; i + kBlock <= n; i += kBlock) {
    if (direct) {
      // A long run: only check that the blocks stay unchanged, with the
      // scanner's quickest test, which reads the byte before each block.
      while (i + kBlock <= n && Scan::unchanged_after(in + i)) i += kBlock;
      carry = in[i - 1] == '\r' ? 1 : 0;
      end_run();
      carry = 0;
      if (i + kBlock > n) break;
    }
    const block_masks m = Scan::masks(in + i);
    if (m.z == 0 && m.lf == ((m.cr << 1) | carry)) {
      if (run == kNoRun) {
        run = i;
        run_out = o;
      }
      carry = m.cr >> 63;
      // Copied until the run is known to be long; then the copy is taken
      // back and the run goes out from the input.
      Scan::copy_block(o, in + i);
      o += kBlock;
      if (i + kBlock - run >= min_direct) {
        o = run_out;
        direct = true;
      }
      continue;
    }
    end_run();
    carry = 0;
    if (m.z != 0) {
      o = convert_block<direction::transcode, Scan>(in + i, m.cr | m.lf | m.z, o, end, z_at);
      return list.finish(o, i + z_at, true);
    }
    // Dense LFs (text lines) go to expand_lf, sparse special bytes (long
    // lines, random bytes) to convert_block_two. The choice follows a
    // running average of LFs per changed block, so it changes seldom and
    // its branch is predicted: choosing by each block's own count was a
    // coin toss on text.
    lf_density = lf_density - (lf_density >> 4) + static_cast<unsigned>(__builtin_popcountll(m.lf));
    if (m.cr == 0 && lf_density >= kDenseLf) {
      o = Scan::expand_lf(o, in + i, m.lf);
    } else {
      o = convert_block_two<Scan>(in + i, m.cr | m.lf, m.lf, o, end);
    }
  }
  end_run();
  o = convert_tail<direction::transcode>(in + i, n - i, o, z_at);
  if (z_at != kNoCtrlZ) return list.finish(o, i + z_at, true);
  return list.finish(o, n, false);
}

// Shuffles that spread 8 bytes (lanes 0-7) over up to 16 with a CR (lane 8)
// before each byte whose bit is set in the index; lanes past the output are
// 0x80, which both the x86 and the Advanced SIMD byte shuffle turn into 0.
// For the vector scanners' expand_lf.
struct expand_tables {
  alignas(16) std::uint8_t shuffle[256][16];
};

constexpr expand_tables make_expand_tables() {
  expand_tables t{};
  for (int k = 0; k < 256; ++k) {
    int n = 0;
    for (int b = 0; b < 8; ++b) {
      if ((k >> b) & 1) t.shuffle[k][n++] = 8;
      t.shuffle[k][n++] = static_cast<std::uint8_t>(b);
    }
    while (n < 16) t.shuffle[k][n++] = 0x80;
  }
  return t;
}

// The shuffle for the LF bits `k` of one 8-byte group.
inline const std::uint8_t* expand_shuffle(unsigned k) {
  static constexpr expand_tables kExpand = make_expand_tables();
  return kExpand.shuffle[k];
}

// The kernel's entry points over scanner Scan.
template <class Scan>
std::size_t encode_with(const char* in, std::size_t n, char* out) noexcept {
  return convert<direction::encode, Scan>(in, n, out).out_len;
}

template <class Scan>
text_step decode_with(const char* in, std::size_t n, char* out) noexcept {
  return convert<direction::decode, Scan>(in, n, out);
}

template <class Scan>
text_step transcode_with(const char* in, std::size_t n, char* out) noexcept {
  return convert<direction::transcode, Scan>(in, n, out);
}

template <class Scan>
text_plan pieces_with(const char* in, std::size_t n, char* out, text_piece* pieces,
                      std::size_t max_pieces, std::size_t min_direct) noexcept {
  return transcode_plan<Scan>(in, n, out, pieces, max_pieces, min_direct);
}

template <class Scan>
constexpr text_kernel kernel_for() {
  return {&encode_with<Scan>, &decode_with<Scan>, &transcode_with<Scan>, &pieces_with<Scan>};
}

}  // namespace
}  // namespace subprog::platform
