// SPDX-License-Identifier: MIT
// The bulk copy behind subprog::copy_text: reads a descriptor in blocks,
// converts each block once (CR dropped, LF as CR LF, the first Ctrl-Z ends
// the text) and writes the result with one writev per block, stretches that
// need no change going out straight from the read buffer.
//
// A regular file of more than one block is copied by a few workers: each
// reads blocks of its own (pread), converts them into a buffer of its own
// and writes them itself, taking turns so that the blocks land in source
// order. The calling thread waits for them and alone takes signals. No
// locking, no restoring: copy_text does that.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "sys/sysio.hpp"

namespace subprog::platform {

// Block size of the bulk copy: with three workers 1 MiB and 1.25 MiB blocks
// measured alike and faster than 512 KiB and 768 KiB; writes of 2 MiB were
// four times slower where the page cache hands out 2 MiB pages slowly
// (bench/README.md).
inline constexpr std::size_t kCopyBuffer = 1024 * 1024;

// Block size of a copy of more than one block that the calling thread
// makes alone: 10 MiB appends reached 1.03-1.06 of cat's throughput with
// blocks of 128 to 256 KiB against 0.91-0.97 with kCopyBuffer, whose
// buffers no longer stay in the processor's cache (bench/README.md).
inline constexpr std::size_t kAloneBuffer = 256 * 1024;

// Unchanged stretches at least this long are written from the read buffer;
// shorter ones are copied into the output buffer with their neighbours.
inline constexpr std::size_t kMinDirect = 2048;

// bulk_copy_options::workers: as many workers as suit this machine.
inline constexpr unsigned kWorkersByMachine = ~0u;

// Workers of a large copy: three measured fastest, two could not keep the
// writes going and four or six were slower (bench/README.md).
inline constexpr unsigned kCopyWorkers = 3;

// The blocks a source must have left for kWorkersByMachine to start any
// workers: below it the calling thread alone was as fast or faster (a
// 10 MiB append 3.7 ms alone against 4.6 ms with three workers, 32 MiB
// alike, 128 MiB 33 ms against 28 ms; bench/README.md), and it leaves the
// processors to the other runs when many copies run at once.
inline constexpr std::uint64_t kWorkersFromBlocks = 64;

// The most the workers' buffers may take, so that a program copying a file
// of any size stays within 16 MiB of resident memory: fewer workers than
// asked for when their buffers would not fit.
inline constexpr std::size_t kCopyMemory = 12 * 1024 * 1024;

// The name the copy's workers go by (top -H, /proc/PID/task/TID/comm).
inline constexpr char kWorkerName[] = "subprog-copy";

// kWorkersByMachine's answer for a source of `blocks` blocks on a machine
// of `processors` usable processors with `runnable` threads runnable
// (0: unknown): kCopyWorkers or none. Pure; see bulk_copy_options.
unsigned workers_by_machine(std::uint64_t blocks, unsigned processors, unsigned runnable) noexcept;

struct bulk_copy_options {
  std::size_t buffer_size = kCopyBuffer;
  std::size_t min_direct = kMinDirect;
  // 0 or 1: everything on the calling thread. Otherwise, for a regular file
  // of more than one block, this many workers (at most 8, and no more than
  // kCopyMemory holds) take all but the first block while the calling
  // thread waits. kWorkersByMachine: kCopyWorkers for a source of at
  // least kWorkersFromBlocks blocks where the process may run on more than
  // one processor and fewer threads are runnable than there are
  // processors (the machine has room for them), none otherwise.
  unsigned workers = 0;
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
// most `limit` bytes. A finished copy leaves the offset after the bytes it
// counted. Allocates nothing through operator new: no memory, for the first
// block, ends in no_memory; for the workers, the calling thread goes on
// alone.
//
// The copy never waits for the source once it has failed: a worker blocked
// in a read of a slow source (a stalled network or FUSE file system) is left
// to finish that read on a descriptor of its own, with buffers of its own,
// and then ends; it touches nothing else. Every other thread has ended when
// this returns.
bulk_copy_result bulk_copy_text(int in_fd, int out_fd, std::uint64_t limit,
                                const bulk_copy_options& options = {}) noexcept;

}  // namespace subprog::platform
