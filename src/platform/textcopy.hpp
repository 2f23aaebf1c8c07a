// The bulk text copy behind subprog::copy_text: reads a descriptor in large
// blocks, converts each block once (CR dropped, LF as CR LF, the first
// Ctrl-Z ends the text) and writes the result with one writev per block,
// stretches that need no change going out straight from the read buffer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace subprog::platform {

// Read size of the bulk copy. Whole-process time of a 1 GiB append on this
// kind of machine (page cache warm, best of 5, AVX2 scanner), by read size:
//   see kCopyBufferNote in textcopy.cpp for the table.
inline constexpr std::size_t kCopyBuffer = 256 * 1024;

// Unchanged stretches at least this long are written from the read buffer;
// shorter ones are copied into the output buffer with their neighbours.
inline constexpr std::size_t kMinDirect = 2048;

struct bulk_copy_options {
  std::size_t buffer_size = kCopyBuffer;
  std::size_t min_direct = kMinDirect;
};

enum class bulk_copy_status { done, read_error, write_error, no_memory };

struct bulk_copy_result {
  bulk_copy_status status;
  int error;                // errno of a failure
  std::uint64_t bytes_in;   // source bytes read
  std::uint64_t bytes_out;  // destination bytes written
  bool ended;               // stopped at a Ctrl-Z
};

// Copies the text of `in_fd` from its current offset to `out_fd`, reading at
// most `limit` bytes. Nothing else: no locking, no restoring.
bulk_copy_result bulk_copy_text(int in_fd, int out_fd, std::uint64_t limit,
                                const bulk_copy_options& options = {}) noexcept;

}  // namespace subprog::platform
