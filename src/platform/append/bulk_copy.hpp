// The bulk copy behind subprog::copy_text: reads a descriptor in large
// blocks, converts each block once (CR dropped, LF as CR LF, the first
// Ctrl-Z ends the text) and writes the result with one writev per block,
// stretches that need no change going out straight from the read buffer.
//
// A large source can be read and converted on threads of its own while the
// calling thread writes; the calling thread alone writes, in source order,
// and only it takes signals. No locking, no restoring: copy_text does that.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "sys/sysio.hpp"

namespace subprog::platform {

// Read size of the bulk copy: the threads matter far more than the size,
// which made no clear difference from 1.25 MiB up (bench/README.md); not a
// power of two, since 1 MiB showed the widest spread on CR LF text. Each
// block takes this for the input plus twice this for the output.
inline constexpr std::size_t kCopyBuffer = 1280 * 1024;

// Unchanged stretches at least this long are written from the read buffer;
// shorter ones are copied into the output buffer with their neighbours.
inline constexpr std::size_t kMinDirect = 2048;

// bulk_copy_options::converters: as many as suit this machine.
inline constexpr unsigned kConvertersByMachine = ~0u;

// The names the copy's threads go by (top -H, /proc/PID/task/TID/comm).
inline constexpr char kReaderName[] = "subprog-read";
inline constexpr char kConverterName[] = "subprog-convert";

struct bulk_copy_options {
  std::size_t buffer_size = kCopyBuffer;
  std::size_t min_direct = kMinDirect;
  // 0: everything on the calling thread. Otherwise, once the source has
  // filled a first buffer, a reading thread and this many converting
  // threads take the rest while the calling thread writes.
  // kConvertersByMachine leaves the number to the machine, asked only once
  // a source has filled its first buffer: one converting thread where there
  // is more than one processor, none otherwise (see the table above for why
  // one: a second measured no faster, and adds a block of memory).
  unsigned converters = 0;
  // Counts every write to the destination, when given.
  write_ledger* ledger = nullptr;
  // Where the blocks' buffers come from (tests make it fail).
  void* (*allocate)(std::size_t alignment, std::size_t size) = nullptr;
};

enum class bulk_copy_status { done, read_error, write_error, no_memory };

struct bulk_copy_result {
  bulk_copy_status status;
  int error;                // errno of a failure
  std::uint64_t bytes_in;   // source bytes read for the blocks written
  std::uint64_t bytes_out;  // destination bytes written
  bool ended;               // stopped at a Ctrl-Z
};

// Copies the text of `in_fd` from its current offset to `out_fd`, reading at
// most `limit` bytes.
//
// The copy never waits for the source once it is over: after a failed
// write, a reading thread blocked in a read of a slow source (a stalled
// network or FUSE file system) is left to finish that read on a descriptor
// of its own, with buffers of its own, and then ends; it touches nothing
// else. Every other thread has ended when this returns.
bulk_copy_result bulk_copy_text(int in_fd, int out_fd, std::uint64_t limit,
                                const bulk_copy_options& options = {}) noexcept;

}  // namespace subprog::platform
