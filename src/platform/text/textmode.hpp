// SPDX-License-Identifier: MIT
// The DOS text-mode conversion, shared by the file streams, the bulk copy of
// the append and the standard output stream.
//
// Three directions over one byte-at-a-time rule set:
//   encode     (writing)  LF -> CR LF; every other byte as it is.
//   decode     (reading)  CR dropped; the first Ctrl-Z ends the text.
//   transcode  (a DOS text file read and written in one step): both, i.e.
//              CR dropped, LF -> CR LF, the first Ctrl-Z ends the text.
// Each byte's output depends on that byte alone, so a text may be cut into
// pieces anywhere and converted piece by piece with the same result.
//
// The work is done 64 bytes at a time on bit masks of where CR, LF and
// Ctrl-Z stand, computed by a block scanner: AVX2 compares on an x86-64
// processor that has AVX2, Advanced SIMD ones on aarch64, and otherwise the
// plain scanner (the baseline SSE2 compares on x86-64).
#pragma once

#include <cstddef>
#include <cstdint>

namespace subprog::platform {

inline constexpr char kCtrlZ = 0x1A;

// Output side: copies in[0, n) to out with each LF written as CR LF. `out`
// must have room for 2 * n bytes. Returns the number of bytes written.
std::size_t encode_text(const char* in, std::size_t n, char* out) noexcept;

// What one call of decode_text or transcode_text did.
struct text_step {
  std::size_t in_used;  // input bytes converted (the Ctrl-Z not counted)
  std::size_t out_len;  // bytes written to out
  bool ended;           // a Ctrl-Z was met at in[in_used]: the text is over
};

// Input side: CR dropped, stops at the first Ctrl-Z. `out` needs room for n
// bytes.
text_step decode_text(const char* in, std::size_t n, char* out) noexcept;

// Both sides at once. `out` needs room for 2 * n bytes.
text_step transcode_text(const char* in, std::size_t n, char* out) noexcept;

// One piece of transcoded output: a stretch either of the input itself or of
// the caller's output buffer.
struct text_piece {
  const char* data;
  std::size_t len;
};

// What one call of transcode_pieces did.
struct text_plan {
  std::size_t pieces;   // entries filled in `pieces`
  std::size_t in_used;  // as in text_step
  std::size_t out_len;  // bytes of `out` in use
  bool ended;
};

// transcode_text for the bulk copy: the result is the concatenation of
// pieces[0, plan.pieces). A stretch of at least `min_direct` input bytes that
// the conversion leaves as it is (CR LF pairs and plain bytes: no lone CR, no
// bare LF, no Ctrl-Z) is given as a piece of `in` itself rather than copied;
// the rest is converted into `out` (room for 2 * n bytes). `max_pieces` must
// be at least 2 * (n / min_direct) + 2; min_direct at least 64.
text_plan transcode_pieces(const char* in, std::size_t n, char* out, text_piece* pieces,
                           std::size_t max_pieces, std::size_t min_direct) noexcept;

}  // namespace subprog::platform
