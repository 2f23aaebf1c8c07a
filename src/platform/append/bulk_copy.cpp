// SPDX-License-Identifier: MIT
// The bulk copy engine; the workers take turns to write by turn_gate.hpp.
//
// On the calling thread alone: read a block, convert it, write it, until
// the last block. A regular file of more than one block is copied by the
// calling thread's first block and then by W workers, worker w taking the
// blocks w, w + W, w + 2W, ... of the rest:
//   1. read the block (pread at its own offset) and find where the text
//      ends in it (the first Ctrl-Z, the limit, the end of the file);
//   2. convert it into the worker's own buffer;
//   3. wait for its turn (every block before it written);
//   4. write it, then pass the turn to the next block and tell the one
//      after that to get ready.
// Each block is written by the core that has just read and converted it,
// from a buffer still in that core's cache, and the destination only grows,
// block after block. The buffers are few and fixed, so memory stays the same
// whatever the size of the source.
#include "append/bulk_copy.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "append/turn_gate.hpp"
#include "sys/signals.hpp"
#include "sys/sysio.hpp"
#include "text/textmode.hpp"

namespace subprog::platform {
namespace {

constexpr std::size_t kPage = 4096;

// Buffer of a source that is not a regular file: a pipe gives at most 64 KiB
// a read unless its owner made it larger.
constexpr std::size_t kStreamBuffer = 64 * 1024;

// The most workers one copy starts, whatever the memory bound allows for
// small blocks.
constexpr unsigned kMaxWorkers = 8;

// After a failure, how long the calling thread gives a worker inside a read
// to come out of it before leaving it behind.
constexpr std::int64_t kReadGraceNs = 10'000'000;

// Stack of a worker: it calls the conversion and the system calls, and
// keeps its buffers on the heap.
constexpr std::size_t kWorkerStack = 256 * 1024;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

void* default_allocate(std::size_t alignment, std::size_t size) {
  return std::aligned_alloc(alignment, size);
}

// ---- Blocks ---------------------------------------------------------------

// One block of the copy: its buffers (this header, input, output, pieces and
// iovecs in one allocation) and what was read into them and made of it.
//
// The output buffer starts half a page off the input buffer's page offset:
// with both at the same offset, the stores of the conversion alias the loads
// ahead of them (4 KiB aliasing) and the conversion took twice as long.
struct block {
  char* in = nullptr;
  char* out = nullptr;
  text_piece* piece_buf = nullptr;
  iovec* iov = nullptr;
  std::size_t capacity = 0;  // source bytes it takes
  std::size_t max_pieces = 0;

  std::size_t in_len = 0;    // source bytes read into it
  std::size_t text_len = 0;  // of them, the text (up to a Ctrl-Z)
  std::size_t pieces = 0;    // iovec entries ready to write
  std::size_t out_len = 0;   // destination bytes it gives
  bool ended = false;        // the text ended inside it (Ctrl-Z)
  bool last = false;         // nothing after it is written
  int error = 0;             // errno of a failed read, else 0
};

struct block_layout {
  std::size_t max_pieces, header, in, out, pieces, iov;
  // A whole number of pages, as aligned_alloc wants a multiple of its
  // alignment.
  std::size_t total() const { return round_up(header + in + out + pieces + iov, kPage); }
};

block_layout layout_for(std::size_t capacity, std::size_t min_direct) {
  block_layout l{};
  l.max_pieces = 2 * (capacity / min_direct) + 2;
  l.header = round_up(sizeof(block), 64);
  l.in = round_up(l.header + capacity + 64, kPage) - l.header;
  l.out = round_up(2 * capacity + 128 + kPage / 2, kPage);
  l.pieces = round_up(l.max_pieces * sizeof(text_piece), 64);
  l.iov = round_up(l.max_pieces * sizeof(iovec), 64);
  return l;
}

// A block taking `capacity` source bytes, or null when there is no memory.
block* make_block(std::size_t capacity, std::size_t min_direct, const bulk_copy_options& options) {
  const block_layout l = layout_for(capacity, min_direct);
  auto* allocate = options.allocate != nullptr ? options.allocate : default_allocate;
  char* arena = static_cast<char*>(allocate(kPage, l.total()));
  if (arena == nullptr) return nullptr;
  auto* b = new (arena) block;
  b->capacity = capacity;
  b->max_pieces = l.max_pieces;
  b->in = arena + l.header;
  b->out = b->in + l.in + kPage / 2;
  b->piece_buf = reinterpret_cast<text_piece*>(b->in + l.in + l.out);
  b->iov = reinterpret_cast<iovec*>(b->in + l.in + l.out + l.pieces);
  return b;
}

void free_block(block* b) {
  if (b == nullptr) return;
  b->~block();
  std::free(b);
}

// What every block of one copy is read against.
struct copy_plan {
  std::size_t size;
  std::size_t min_direct;
  std::uint64_t limit;
};

// How much one read into `b` asks for from `taken` source bytes on: a
// block, or what the limit leaves.
std::size_t read_size(const block& b, std::uint64_t taken, std::uint64_t limit) noexcept {
  const std::uint64_t left = taken < limit ? limit - taken : 0;
  return left < b.capacity ? static_cast<std::size_t>(left) : b.capacity;
}

// Decides whether `b`, holding what a read of `want` bytes gave (`got`,
// -1 on an error) from `taken` source bytes on, is the last: a read error,
// the end of the source, a Ctrl-Z, or the limit reached. `short_is_end`:
// a read that gave less than asked is the end of the source.
void take_read(block& b, ssize_t got, std::size_t want, std::uint64_t taken, std::uint64_t limit,
               bool short_is_end) noexcept {
  b.pieces = b.out_len = 0;
  if (got < 0) {
    b.error = errno;
    b.in_len = b.text_len = 0;
    b.ended = false;
    b.last = true;
    return;
  }
  b.error = 0;
  b.in_len = static_cast<std::size_t>(got);
  const void* z = std::memchr(b.in, kCtrlZ, b.in_len);
  b.ended = z != nullptr;
  b.text_len = b.ended ? static_cast<std::size_t>(static_cast<const char*>(z) - b.in) : b.in_len;
  b.last =
      b.in_len == 0 || b.ended || taken + b.in_len >= limit || (short_is_end && b.in_len < want);
}

// On the calling thread: one read of up to a block (or what the limit
// leaves) from `taken` bytes on.
void read_block(int fd, std::uint64_t taken, std::uint64_t limit, block& b) noexcept {
  const std::size_t want = read_size(b, taken, limit);
  const ssize_t got = want == 0 ? 0 : sys_read(fd, b.in, want);
  take_read(b, got, want, taken, limit, false);
}

// Converts the block's text and lays out the pieces for writev.
void convert_block(const copy_plan& plan, block& b) noexcept {
  if (b.error != 0 || b.text_len == 0) return;
  const text_plan pieces =
      transcode_pieces(b.in, b.text_len, b.out, b.piece_buf, b.max_pieces, plan.min_direct);
  for (std::size_t k = 0; k < pieces.pieces; ++k) {
    b.iov[k] = {const_cast<char*>(b.piece_buf[k].data), b.piece_buf[k].len};
    b.out_len += b.piece_buf[k].len;
  }
  b.pieces = pieces.pieces;
}

// Writes the block and accounts for it. False when the copy is over
// (this was the last block, or it failed).
bool write_block(int out_fd, write_ledger* ledger, block& b, bulk_copy_result& result) noexcept {
  if (b.error != 0) {
    result.status = bulk_copy_status::read_error;
    result.error = b.error;
    return false;
  }
  result.bytes_in += b.in_len;
  if (b.pieces > 0) {
    if (!sys_writev_full(out_fd, b.iov, static_cast<int>(b.pieces), ledger)) {
      result.status = bulk_copy_status::write_error;
      result.error = errno;
      return false;
    }
    result.bytes_out += b.out_len;
  }
  result.ended = result.ended || b.ended;
  return !b.last;
}

// ---- The workers ----------------------------------------------------------

enum class worker_state : std::uint32_t { working, reading, finished };

struct worker_pool;

struct worker_slot {
  worker_pool* owner = nullptr;
  unsigned index = 0;
  block* buffers = nullptr;
  pthread_t thread{};
  bool started = false;
  std::atomic<worker_state> state{worker_state::working};
};

// Everything the workers share. Each worker holds a reference, and so does
// the calling thread; the last one out frees it, so that a worker left
// behind in a slow read still owns the descriptor and the buffers it
// touches.
struct worker_pool {
  worker_pool(const copy_plan& p, unsigned n) : plan(p), workers(n) {}
  ~worker_pool() {
    for (unsigned w = 0; w < workers; ++w) free_block(slots[w].buffers);
    if (own_fd) ::close(fd);
  }
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  void release() noexcept {
    if (refs.fetch_sub(1) == 1) delete this;
  }

  // Ends the copy: nothing more is read or written. Called by the worker
  // whose turn it is, once it has added its block to the tally, or by the
  // calling thread before any worker has begun.
  void stop() noexcept {
    stopped.store(true);
    for (unsigned w = 0; w < workers; ++w) gates[w].stop();
    over.set(1);
  }

  static constexpr std::uint32_t kGo = 1;
  static constexpr std::uint32_t kCalledOff = 2;

  turn_gate gates[kMaxWorkers];
  off_t base = 0;          // the source offset of the workers' block 0
  std::uint64_t left = 0;  // source bytes the limit leaves from `base`
  write_ledger* ledger = nullptr;
  const copy_plan plan;
  // What the workers' blocks add to the result; touched only by the worker
  // whose turn it is.
  bulk_copy_result tally{bulk_copy_status::done, 0, 0, 0, false};
  worker_slot slots[kMaxWorkers];
  const unsigned workers;
  int fd = -1;  // the workers' descriptor of the source
  int out_fd = -1;
  std::atomic<int> refs{1};
  once_word launch;     // kGo once every worker has started, or kCalledOff
  once_word over;       // set by stop()
  bool own_fd = false;  // `fd` is a duplicate, closed here
  bool spin = false;    // more than one processor to spin on
  std::atomic<bool> stopped{false};
};

// In a worker: reads block j. False when the copy stopped meanwhile.
bool read_worker_block(worker_pool& pool, worker_slot& slot, std::uint64_t j, block& b) noexcept {
  const std::uint64_t from = j * b.capacity;
  const std::size_t want = read_size(b, from, pool.left);
  slot.state.store(worker_state::reading);
  if (pool.stopped.load()) return false;
  const ssize_t got =
      want == 0 ? 0 : sys_pread_full(pool.fd, b.in, want, pool.base + static_cast<off_t>(from));
  slot.state.store(worker_state::working);
  if (pool.stopped.load()) return false;
  take_read(b, got, want, from, pool.left, true);
  return true;
}

void work(worker_pool& pool, worker_slot& slot) noexcept {
  ::pthread_setname_np(::pthread_self(), kWorkerName);
  if (pool.launch.wait() != worker_pool::kGo) return;
  block& b = *slot.buffers;
  const unsigned n = pool.workers;
  std::int64_t spin_ns = pool.spin ? kTurnSpinNs : 0;
  for (std::uint64_t j = slot.index;; j += n) {
    if (!read_worker_block(pool, slot, j, b)) break;
    convert_block(pool.plan, b);
    if (!pool.gates[j % n].wait(j, spin_ns)) break;
    if (!write_block(pool.out_fd, pool.ledger, b, pool.tally)) {
      pool.stop();
      break;
    }
    pool.gates[(j + 1) % n].open(j + 1);
    pool.gates[(j + 2) % n].announce(j + 2);
  }
  slot.state.store(worker_state::finished);
}

extern "C" void* worker_main(void* arg) {
  auto& slot = *static_cast<worker_slot*>(arg);
  worker_pool& pool = *slot.owner;
  work(pool, slot);
  pool.release();
  return nullptr;
}

unsigned usable_processors() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// The threads the whole machine has runnable now, this one included, as
// the kernel counts them (/proc/loadavg: "1.00 0.50 0.25 RUNNING/ALL ...");
// 0 when it cannot tell.
unsigned runnable_threads() noexcept {
  const int fd = sys_open_own("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = sys_read(fd, text, sizeof text - 1);
  (void)sys_close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) return 0;
  const char* digits = slash;
  while (digits > text && digits[-1] >= '0' && digits[-1] <= '9') --digits;
  unsigned running = 0;
  for (const char* p = digits; p < slash; ++p)
    running = running * 10 + static_cast<unsigned>(*p - '0');
  return running;
}

// The thresholds kWorkersByMachine applies, which the copy_text tests
// lower to exercise the workers on small sources (bulk_copy_testing.hpp).
std::atomic<std::uint64_t> workers_from_blocks{kWorkersFromBlocks};
std::atomic<bool> workers_heed_the_load{true};

// kWorkersByMachine for `blocks` blocks on `processors` usable
// processors: /proc/loadavg is read only for a source large enough.
unsigned workers_for_this_machine(std::uint64_t blocks, unsigned processors) noexcept {
  if (blocks < workers_from_blocks.load(std::memory_order_relaxed)) return 0;
  if (processors < 2) return 0;
  if (!workers_heed_the_load.load(std::memory_order_relaxed)) return kCopyWorkers;
  return workers_by_machine(blocks, processors, runnable_threads());
}

// How many workers the rest of a copy gets: what was asked for, no more than
// kMaxWorkers and kCopyMemory allow; fewer than two means none.
unsigned workers_for(const bulk_copy_options& options, const copy_plan& plan, std::uint64_t blocks,
                     unsigned processors) {
  unsigned asked = options.workers;
  if (asked == kWorkersByMachine) asked = workers_for_this_machine(blocks, processors);
  const std::size_t each = layout_for(plan.size, plan.min_direct).total();
  const auto fit = static_cast<unsigned>(std::min<std::size_t>(kCopyMemory / each, kMaxWorkers));
  const unsigned n = std::min(asked, fit);
  return n >= 2 ? n : 0;
}

// The threaded rest of a copy, after the calling thread wrote the first
// block from `first`. run() gives `first` back, with nothing written, when
// no worker could be had: the caller then goes on alone.
class threaded_copy {
 public:
  // `spin`: more than one processor to spin on while waiting for a turn.
  threaded_copy(const copy_plan& plan, unsigned workers, bool spin) noexcept
      : pool_(new (std::nothrow) worker_pool(plan, workers)) {
    if (pool_ != nullptr) pool_->spin = spin;
  }
  ~threaded_copy() {
    if (pool_ != nullptr) pool_->release();
  }
  threaded_copy(const threaded_copy&) = delete;
  threaded_copy& operator=(const threaded_copy&) = delete;

  // True when the workers copied the rest (the result says how it went).
  bool run(int in_fd, int out_fd, const bulk_copy_options& options, block*& first,
           bulk_copy_result& result) noexcept {
    if (pool_ == nullptr) return false;
    worker_pool& pool = *pool_;
    // Where the workers read, and what they may read.
    const off_t base = ::lseek(in_fd, 0, SEEK_CUR);
    if (base < 0) return false;
    pool.base = base;
    pool.left = pool.plan.limit - result.bytes_in;
    pool.out_fd = out_fd;
    pool.ledger = options.ledger;
    // A descriptor of the workers' own, so that a worker left behind in a
    // slow read never reads a descriptor number the caller has since closed
    // and opened again; never one of the standard descriptors.
    pool.fd = ::fcntl(in_fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
    pool.own_fd = pool.fd >= 0;
    if (!pool.own_fd) pool.fd = in_fd;

    // The buffers, the first block's among them.
    pool.slots[0].buffers = first;
    for (unsigned w = 1; w < pool.workers; ++w) {
      pool.slots[w].buffers = make_block(pool.plan.size, pool.plan.min_direct, options);
      if (pool.slots[w].buffers == nullptr) return hand_first_block_back();
    }
    for (unsigned w = 0; w < pool.workers; ++w) pool.gates[w].start(w, pool.workers);

    // The workers, which take no signals: they all go to the
    // calling thread. None touches a buffer until all have started.
    if (!start_workers()) {
      pool.launch.set(worker_pool::kCalledOff);
      finish(false);
      return hand_first_block_back();
    }
    first = nullptr;
    pool.gates[0].open(0);
    pool.gates[1].announce(1);
    pool.launch.set(worker_pool::kGo);

    // Wait for the end (the worker that stops the copy has added
    // its block to the tally), and merge what the workers did.
    pool.over.wait();
    finish(pool.tally.status == bulk_copy_status::done);
    result.bytes_in += pool.tally.bytes_in;
    result.bytes_out += pool.tally.bytes_out;
    result.ended = result.ended || pool.tally.ended;
    result.status = pool.tally.status;
    result.error = pool.tally.error;
    if (result.status == bulk_copy_status::done)
      ::lseek(in_fd, pool.base + static_cast<off_t>(pool.tally.bytes_in), SEEK_SET);
    return true;
  }

 private:
  bool start_workers() noexcept {
    worker_pool& pool = *pool_;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    ::pthread_attr_setstacksize(&attr, kWorkerStack);
    const all_signals_blocked blocked;
    bool all = true;
    for (unsigned w = 0; w < pool.workers && all; ++w) {
      worker_slot& slot = pool.slots[w];
      slot.owner = &pool;
      slot.index = w;
      pool.refs.fetch_add(1);
      if (::pthread_create(&slot.thread, &attr, worker_main, &slot) != 0) {
        pool.refs.fetch_sub(1);
        all = false;
      } else {
        slot.started = true;
      }
    }
    ::pthread_attr_destroy(&attr);
    return all;
  }

  // Waits for each stopped worker to end, except, after a failure, one still
  // inside a read after kReadGraceNs: it is left to end on its own (it holds
  // the pool).
  void finish(bool succeeded) noexcept {
    worker_pool& pool = *pool_;
    for (unsigned w = 0; w < pool.workers; ++w) {
      worker_slot& slot = pool.slots[w];
      if (!slot.started) continue;
      slot.started = false;
      if (!succeeded && !ends_soon(slot)) {
        ::pthread_detach(slot.thread);
      } else {
        ::pthread_join(slot.thread, nullptr);
      }
    }
  }

  // Whether a stopped worker ends without waiting for its source: it is
  // not inside a read, or comes out of it within kReadGraceNs. A worker
  // whose own descriptor is the caller's is always waited for.
  bool ends_soon(const worker_slot& slot) const noexcept {
    if (!pool_->own_fd) return true;
    const std::int64_t until = monotonic_ns() + kReadGraceNs;
    for (;;) {
      if (slot.state.load() != worker_state::reading) return true;
      if (monotonic_ns() >= until) return false;
      const timespec step{0, 100'000};
      ::nanosleep(&step, nullptr);
    }
  }

  // The first block's buffers stay the caller's; the worker_pool frees only the
  // others.
  bool hand_first_block_back() noexcept {
    pool_->slots[0].buffers = nullptr;
    return false;
  }

  worker_pool* pool_;
};

// The source bytes the copy takes from `in_fd`'s offset on: what a regular
// file has left there, at most `limit`; none (nullopt) for a source that
// is not a regular file, which tells no size.
std::optional<std::uint64_t> text_left(int in_fd, std::uint64_t limit) {
  struct stat st {};
  if (::fstat(in_fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t at = ::lseek(in_fd, 0, SEEK_CUR);
  const std::uint64_t rest =
      at >= 0 && at < st.st_size ? static_cast<std::uint64_t>(st.st_size - at) : 0;
  return std::min(rest, limit);
}

// How many blocks of the plan's size the text takes: 1 for a source that
// is not a regular file.
std::uint64_t blocks_of(std::optional<std::uint64_t> left, const copy_plan& plan) {
  return left ? (*left + plan.size - 1) / plan.size : 1;
}

// The size of the first block: a regular file's remaining bytes (or what the
// limit leaves) when they fit in less than a block, so that a small source
// takes buffers in proportion; a block for a larger file; kStreamBuffer for
// a source that is not a regular file.
std::size_t first_block_size(std::optional<std::uint64_t> left, const copy_plan& plan) {
  if (!left) {
    return std::min<std::uint64_t>(
        {plan.size, kStreamBuffer, std::max<std::uint64_t>(plan.limit, 64)});
  }
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(*left, 64, plan.size));
}

}  // namespace

unsigned workers_by_machine(std::uint64_t blocks, unsigned processors, unsigned runnable) noexcept {
  if (blocks < kWorkersFromBlocks || processors < 2) return 0;
  // Other programs (or other copies) keep the processors busy: workers
  // would wait for a processor, and take it from them. Unknown: none.
  if (runnable == 0 || runnable >= processors) return 0;
  return kCopyWorkers;
}

void set_workers_policy_for_testing(std::uint64_t from_blocks, bool heed_the_load) noexcept {
  workers_from_blocks.store(from_blocks);
  workers_heed_the_load.store(heed_the_load);
}

bulk_copy_result bulk_copy_text(int in_fd, int out_fd, std::uint64_t limit,
                                const bulk_copy_options& options) noexcept {
  bulk_copy_result result{bulk_copy_status::done, 0, 0, 0, false};
  copy_plan plan{std::max<std::size_t>(options.buffer_size, 64),
                 std::max<std::size_t>(options.min_direct, 64), limit};
  // The source's size and offset asked once, for the workers and the
  // blocks alike.
  const std::optional<std::uint64_t> left = text_left(in_fd, limit);
  const std::uint64_t blocks = blocks_of(left, plan);
  unsigned processors = 1;
  unsigned workers = 0;
  if (blocks > 1 && options.workers > 1) {
    processors = usable_processors();
    workers = workers_for(options, plan, blocks, processors);
  }
  // Alone, smaller blocks whose buffers stay in the processor's cache.
  if (workers == 0 && blocks > 1 && plan.size > kAloneBuffer) plan.size = kAloneBuffer;
  block* first = make_block(first_block_size(left, plan), plan.min_direct, options);
  if (first == nullptr) return {bulk_copy_status::no_memory, ENOMEM, 0, 0, false};

  // The first block on this thread: a text that fits in it never needs
  // another thread.
  read_block(in_fd, 0, limit, *first);
  convert_block(plan, *first);
  bool more = write_block(out_fd, options.ledger, *first, result);
  if (more && workers > 0 && first->in_len == first->capacity) {
    threaded_copy threads(plan, workers, processors > 1);
    if (threads.run(in_fd, out_fd, options, first, result)) {
      free_block(first);
      return result;
    }
  }
  // The rest on this thread, one block at a time.
  while (more) {
    read_block(in_fd, result.bytes_in, limit, *first);
    convert_block(plan, *first);
    more = write_block(out_fd, options.ledger, *first, result);
  }
  free_block(first);
  return result;
}

}  // namespace subprog::platform
