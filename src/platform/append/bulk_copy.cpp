// The bulk copy engine.
//
// On the calling thread alone: read a block, convert it, write it, until
// the last block. With threads, once the first block has filled its buffer:
//   reading thread     reads each block and finds where the text ends in it
//                      (the first Ctrl-Z, the limit, the end of the source);
//                      it decides which block is the last, and reads nothing
//                      after it;
//   converting threads convert blocks as they come, in any order;
//   calling thread     writes the converted blocks in source order and hands
//                      their buffers back to the reader.
// The blocks in flight are few and fixed in number, so memory stays the same
// whatever the size of the source.
#include "append/bulk_copy.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "sys/signals.hpp"
#include "sys/sysio.hpp"
#include "text/textmode.hpp"

namespace subprog::platform {
namespace {

constexpr std::size_t kPage = 4096;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

void* default_allocate(std::size_t alignment, std::size_t size) {
  return std::aligned_alloc(alignment, size);
}

// One block of the copy: its buffers (input, output, pieces and iovecs in
// one allocation) and what was read into them and made of it.
//
// The output buffer starts half a page off the input buffer's page offset:
// with both at the same offset, the stores of the conversion alias the loads
// ahead of them (4 KiB aliasing) and the conversion took twice as long.
struct block {
  char* in = nullptr;
  char* out = nullptr;
  text_piece* piece_buf = nullptr;
  iovec* iov = nullptr;
  std::size_t max_pieces = 0;
  std::unique_ptr<char, decltype(&std::free)> arena{nullptr, &std::free};

  std::uint64_t seq = 0;     // place in the source, from 0
  std::size_t in_len = 0;    // source bytes read into it
  std::size_t text_len = 0;  // of them, the text (up to a Ctrl-Z)
  std::size_t pieces = 0;    // iovec entries ready to write
  std::size_t out_len = 0;   // destination bytes it gives
  bool ended = false;        // the text ended inside it (Ctrl-Z)
  bool last = false;         // nothing is read after it
  int error = 0;             // errno of a failed read, else 0
};

std::unique_ptr<block> make_block(std::size_t size, std::size_t min_direct,
                                  const bulk_copy_options& options) {
  auto b = std::unique_ptr<block>(new (std::nothrow) block);
  if (!b) return nullptr;
  b->max_pieces = 2 * (size / min_direct) + 2;
  const std::size_t in_bytes = round_up(size + 64, kPage);
  const std::size_t out_bytes = round_up(2 * size + 128 + kPage / 2, kPage);
  const std::size_t piece_bytes = round_up(b->max_pieces * sizeof(text_piece), kPage);
  const std::size_t iov_bytes = round_up(b->max_pieces * sizeof(iovec), kPage);
  auto* allocate = options.allocate != nullptr ? options.allocate : default_allocate;
  char* arena = static_cast<char*>(allocate(kPage, in_bytes + out_bytes + piece_bytes + iov_bytes));
  if (arena == nullptr) return nullptr;
  b->arena.reset(arena);
  b->in = arena;
  b->out = arena + in_bytes + kPage / 2;
  b->piece_buf = reinterpret_cast<text_piece*>(arena + in_bytes + out_bytes);
  b->iov = reinterpret_cast<iovec*>(arena + in_bytes + out_bytes + piece_bytes);
  return b;
}

// What every block of one copy is read against.
struct copy_plan {
  std::size_t size;
  std::size_t min_direct;
  std::uint64_t limit;
};

// Step 1 of a block: read up to a buffer (or what the limit leaves) from
// `taken` bytes on, and decide whether it is the last: a read error, the
// end of the source, a Ctrl-Z, or the limit reached. This is the one place
// where the copy's end is decided.
void read_block(int fd, std::uint64_t taken, const copy_plan& plan, block& b) noexcept {
  b.pieces = b.in_len = b.text_len = b.out_len = 0;
  b.ended = false;
  b.error = 0;
  const std::uint64_t left = plan.limit - taken;
  const std::size_t want = left < plan.size ? static_cast<std::size_t>(left) : plan.size;
  const ssize_t got = want == 0 ? 0 : sys_read(fd, b.in, want);
  if (got < 0) {
    b.error = errno;
    b.last = true;
    return;
  }
  b.in_len = static_cast<std::size_t>(got);
  const void* z = std::memchr(b.in, kCtrlZ, b.in_len);
  b.ended = z != nullptr;
  b.text_len = b.ended ? static_cast<std::size_t>(static_cast<const char*>(z) - b.in) : b.in_len;
  b.last = b.in_len == 0 || b.ended || taken + b.in_len >= plan.limit;
}

// Step 2 of a block: convert its text and lay out the pieces for writev.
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

// Step 3 of a block, on the calling thread: write it and account for it.
// False when the copy is over (this was the last block, or it failed).
bool write_block(int out_fd, const bulk_copy_options& options, block& b,
                 bulk_copy_result& result) noexcept {
  if (b.error != 0) {
    result.status = bulk_copy_status::read_error;
    result.error = b.error;
    return false;
  }
  result.bytes_in += b.in_len;
  if (b.pieces > 0) {
    if (!sys_writev_full(out_fd, b.iov, static_cast<int>(b.pieces), options.ledger)) {
      result.status = bulk_copy_status::write_error;
      result.error = errno;
      return false;
    }
    result.bytes_out += b.out_len;
  }
  result.ended = result.ended || b.ended;
  return !b.last;
}

// ---- With threads --------------------------------------------------------------

// Everything the threads share. The reading thread holds it too, so that
// one left behind in a slow read still owns what it touches.
struct pipeline {
  explicit pipeline(const copy_plan& p) : plan(p) {}
  ~pipeline() {
    if (own_fd) ::close(fd);
  }

  const copy_plan plan;
  int fd = -1;          // the reading thread's descriptor
  bool own_fd = false;  // a duplicate of the source's, closed here
  std::vector<std::unique_ptr<block>> blocks;

  std::mutex mutex;
  std::condition_variable reader_wake;
  std::condition_variable converter_wake;
  std::condition_variable writer_wake;
  std::vector<block*> empty;      // for the reading thread
  std::deque<block*> read;        // for the converting threads, in order
  std::vector<block*> converted;  // for the writer, in any order
  bool stop = false;
  bool reader_in_read = false;
  bool reader_done = false;
};

void read_all(const std::shared_ptr<pipeline>& shared, std::uint64_t taken, std::uint64_t seq) {
  ::pthread_setname_np(::pthread_self(), kReaderName);
  pipeline& p = *shared;
  for (;;) {
    block* b = nullptr;
    {
      std::unique_lock lock(p.mutex);
      p.reader_wake.wait(lock, [&] { return p.stop || !p.empty.empty(); });
      if (p.stop) break;
      b = p.empty.back();
      p.empty.pop_back();
      p.reader_in_read = true;
    }
    read_block(p.fd, taken, p.plan, *b);
    taken += b->in_len;
    b->seq = seq++;
    {
      std::lock_guard lock(p.mutex);
      p.reader_in_read = false;
      if (p.stop) break;
      p.read.push_back(b);
    }
    p.converter_wake.notify_one();
    if (b->last) break;
  }
  std::lock_guard lock(p.mutex);
  p.reader_done = true;
}

void convert_all(pipeline& p) {
  ::pthread_setname_np(::pthread_self(), kConverterName);
  for (;;) {
    block* b = nullptr;
    {
      std::unique_lock lock(p.mutex);
      p.converter_wake.wait(lock, [&] { return p.stop || !p.read.empty(); });
      if (p.stop) return;
      b = p.read.front();
      p.read.pop_front();
    }
    convert_block(p.plan, *b);
    {
      std::lock_guard lock(p.mutex);
      p.converted.push_back(b);
    }
    p.writer_wake.notify_one();
  }
}

// The converted block `seq`, once there.
block* take_converted(pipeline& p, std::uint64_t seq) {
  std::unique_lock lock(p.mutex);
  block* found = nullptr;
  p.writer_wake.wait(lock, [&] {
    const auto it = std::find_if(p.converted.begin(), p.converted.end(),
                                 [&](const block* b) { return b->seq == seq; });
    if (it == p.converted.end()) return false;
    found = *it;
    p.converted.erase(it);
    return true;
  });
  return found;
}

// How many converting threads the rest of a copy gets.
unsigned converters_for(const bulk_copy_options& options) {
  if (options.converters != kConvertersByMachine) return options.converters;
  return std::thread::hardware_concurrency() > 1 ? 1 : 0;
}

// Blocks in flight: one being read, one per converter, one being written.
std::size_t pipeline_blocks(unsigned converters) { return converters + 2; }

// Starts the threads on the rest of the source (the calling thread having
// written block 0 from `first`). False, with nothing started and `first`
// handed back, when no thread or no memory is to be had: the caller goes on
// alone.
class threaded_copy {
 public:
  threaded_copy(int in_fd, const copy_plan& plan) : shared_(std::make_shared<pipeline>(plan)) {
    // A descriptor of the reading thread's own, so that a thread left behind
    // in a slow read never reads a descriptor number the caller has since
    // closed and opened again.
    shared_->fd = ::fcntl(in_fd, F_DUPFD_CLOEXEC, 0);
    shared_->own_fd = shared_->fd >= 0;
    if (!shared_->own_fd) shared_->fd = in_fd;
  }
  threaded_copy(const threaded_copy&) = delete;
  threaded_copy& operator=(const threaded_copy&) = delete;
  ~threaded_copy() { finish(); }

  bool start(std::unique_ptr<block>& first, const bulk_copy_options& options, unsigned converters,
             std::uint64_t taken) {
    pipeline& p = *shared_;
    p.blocks.push_back(std::move(first));
    for (std::size_t k = 1; k < pipeline_blocks(converters); ++k) {
      auto b = make_block(p.plan.size, p.plan.min_direct, options);
      if (!b) break;
      p.blocks.push_back(std::move(b));
    }
    if (p.blocks.size() < 3) return give_back(first);
    for (auto& b : p.blocks) p.empty.push_back(b.get());

    // The threads take no signals: they all go to the calling thread.
    const all_signals_blocked blocked;
    try {
      for (unsigned k = 0; k < converters; ++k) {
        converters_.emplace_back([&p] { convert_all(p); });
      }
    } catch (...) {
      // As many converters as could be had; none at all means none.
    }
    if (converters_.empty()) return give_back(first);
    try {
      reader_ = std::thread(read_all, shared_, taken, std::uint64_t{1});
    } catch (...) {
      finish();
      return give_back(first);
    }
    return true;
  }

  // The calling thread's part: writes the blocks in order until the last.
  void write_all(int out_fd, const bulk_copy_options& options, bulk_copy_result& result) {
    pipeline& p = *shared_;
    for (std::uint64_t seq = 1;; ++seq) {
      block* b = take_converted(p, seq);
      const bool more = write_block(out_fd, options, *b, result);
      {
        std::lock_guard lock(p.mutex);
        p.empty.push_back(b);
      }
      p.reader_wake.notify_one();
      if (!more) break;
    }
  }

 private:
  bool give_back(std::unique_ptr<block>& first) {
    first = std::move(shared_->blocks.front());
    shared_->blocks.clear();
    shared_->empty.clear();
    return false;
  }

  // Stops the threads. The converters never wait for anything but work, so
  // they are joined; the reader is joined too unless it is inside a read,
  // which may take as long as the source likes: then it is left to end on
  // its own (it holds the shared state).
  void finish() {
    pipeline& p = *shared_;
    bool leave_reader = false;
    {
      std::lock_guard lock(p.mutex);
      p.stop = true;
      leave_reader = p.reader_in_read && !p.reader_done && p.own_fd;
    }
    p.reader_wake.notify_all();
    p.converter_wake.notify_all();
    for (auto& t : converters_) t.join();
    converters_.clear();
    if (reader_.joinable()) {
      if (leave_reader) {
        reader_.detach();
      } else {
        reader_.join();
      }
    }
  }

  std::shared_ptr<pipeline> shared_;
  std::vector<std::thread> converters_;
  std::thread reader_;
};

}  // namespace

bulk_copy_result bulk_copy_text(int in_fd, int out_fd, std::uint64_t limit,
                                const bulk_copy_options& options) noexcept {
  bulk_copy_result result{bulk_copy_status::done, 0, 0, 0, false};
  const copy_plan plan{std::max<std::size_t>(options.buffer_size, 64),
                       std::max<std::size_t>(options.min_direct, 64), limit};
  std::unique_ptr<block> first = make_block(plan.size, plan.min_direct, options);
  if (!first) return {bulk_copy_status::no_memory, ENOMEM, 0, 0, false};

  // The first block on this thread: a text that fits in it never needs
  // another thread.
  read_block(in_fd, 0, plan, *first);
  const bool filled = first->error == 0 && first->in_len == plan.size;
  convert_block(plan, *first);
  if (!write_block(out_fd, options, *first, result)) return result;

  const unsigned converters = filled ? converters_for(options) : 0;
  if (converters > 0) {
    threaded_copy threads(in_fd, plan);
    if (threads.start(first, options, converters, result.bytes_in)) {
      threads.write_all(out_fd, options, result);
      return result;
    }
  }
  // The rest on this thread, one block at a time.
  do {
    read_block(in_fd, result.bytes_in, plan, *first);
    convert_block(plan, *first);
  } while (write_block(out_fd, options, *first, result));
  return result;
}

}  // namespace subprog::platform
