// copy_text: the append of one text file to another, made whole or not at
// all.
//
// 1. Lock the destination (flock, exclusive) so that appends from other
//    processes land before or after this one, never inside it.
// 2. Note how to put the destination back: the length it has now, or, when
//    this program created it and it is still empty, that it is to be removed.
// 3. With SIGINT, SIGTERM and SIGHUP caught, copy. A failed read or write,
//    or one of those signals, puts the destination back before anything
//    else; a signal then ends the program with that signal's own status.
// 4. Withdraw the handlers, then unlock.
// A destination that is not a regular file (a terminal, a pipe, /dev/null)
// gets plain writes: nothing to lock or put back.
#include "platform/textcopy.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <subprog/fstream.hpp>

#include "platform/process.hpp"
#include "platform/sysio.hpp"
#include "platform/textfile.hpp"
#include "platform/textmode.hpp"

namespace subprog::platform {
namespace {

// Input and output buffers in one allocation. The output buffer starts half
// a page off the input buffer's page offset: with both at the same offset,
// the stores of the conversion alias the loads ahead of them (4 KiB
// aliasing) and the conversion took twice as long.
class copy_buffers {
 public:
  explicit copy_buffers(std::size_t size, std::size_t min_direct)
      : size_(size), max_pieces_(2 * (size / min_direct) + 2) {
    const std::size_t in_bytes = round_up(size + 64, kPage);
    const std::size_t out_bytes = round_up(2 * size + 128 + kPage / 2, kPage);
    const std::size_t piece_bytes = round_up(max_pieces_ * sizeof(text_piece), kPage);
    const std::size_t iov_bytes = round_up(max_pieces_ * sizeof(iovec), kPage);
    arena_.reset(static_cast<char*>(
        std::aligned_alloc(kPage, in_bytes + out_bytes + piece_bytes + iov_bytes)));
    if (!arena_) return;
    in_ = arena_.get();
    out_ = in_ + in_bytes + kPage / 2;
    pieces_ = reinterpret_cast<text_piece*>(in_ + in_bytes + out_bytes);
    iov_ = reinterpret_cast<iovec*>(in_ + in_bytes + out_bytes + piece_bytes);
  }

  bool ok() const { return arena_ != nullptr; }
  char* in() const { return in_; }
  char* out() const { return out_; }
  text_piece* pieces() const { return pieces_; }
  iovec* iov() const { return iov_; }
  std::size_t size() const { return size_; }
  std::size_t max_pieces() const { return max_pieces_; }

 private:
  static constexpr std::size_t kPage = 4096;
  static std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
  struct free_deleter {
    void operator()(char* p) const { std::free(p); }
  };

  std::size_t size_;
  std::size_t max_pieces_;
  std::unique_ptr<char, free_deleter> arena_;
  char* in_ = nullptr;
  char* out_ = nullptr;
  text_piece* pieces_ = nullptr;
  iovec* iov_ = nullptr;
};

}  // namespace

namespace {

// One block of the copy: read and converted, then written.
struct block {
  block(std::size_t size, std::size_t min_direct) : buf(size, min_direct) {}

  copy_buffers buf;
  std::size_t pieces = 0;   // iovec entries ready to write
  std::size_t in_len = 0;   // source bytes the block took
  std::size_t out_len = 0;  // destination bytes it gives
  bool ended = false;       // the text ended inside it (Ctrl-Z)
  int error = 0;            // errno of a failed read, else 0
};

// Step 1: read up to `want` bytes; Step 2: convert them; Step 3: lay out the
// pieces for writev. Leaves in_len 0 at the end of the source.
void fill_block(int in_fd, std::size_t want, std::size_t min_direct, block& b) noexcept {
  b.pieces = b.in_len = b.out_len = 0;
  b.ended = false;
  b.error = 0;
  const ssize_t got = sys_read(in_fd, b.buf.in(), want);
  if (got < 0) {
    b.error = errno;
    return;
  }
  if (got == 0) return;
  b.in_len = static_cast<std::size_t>(got);
  const text_plan plan = transcode_pieces(b.buf.in(), b.in_len, b.buf.out(), b.buf.pieces(),
                                          b.buf.max_pieces(), min_direct);
  for (std::size_t k = 0; k < plan.pieces; ++k) {
    b.buf.iov()[k] = {const_cast<char*>(b.buf.pieces()[k].data), b.buf.pieces()[k].len};
    b.out_len += b.buf.pieces()[k].len;
  }
  b.pieces = plan.pieces;
  b.ended = plan.ended;
}

// Two blocks passed between a reading thread, which reads and converts, and
// the calling thread, which writes. The kernel's read and write time then
// overlaps the conversion instead of adding to it. Only the calling thread
// writes the destination, and only it takes the copy's signals, so that a
// handler that puts the destination back never races a write.
class block_relay {
 public:
  // The reader's side: the next block to fill, or nullptr once stopped.
  block* take_empty() {
    std::unique_lock lock(mutex_);
    empty_ready_.wait(lock, [&] { return stopped_ || !empty_.empty(); });
    if (stopped_) return nullptr;
    block* b = empty_.back();
    empty_.pop_back();
    return b;
  }
  void give_full(block* b) {
    {
      std::lock_guard lock(mutex_);
      full_.push_back(b);
    }
    full_ready_.notify_one();
  }
  // The writer's side.
  block* take_full() {
    std::unique_lock lock(mutex_);
    full_ready_.wait(lock, [&] { return !full_.empty(); });
    block* b = full_.front();
    full_.erase(full_.begin());
    return b;
  }
  void give_empty(block* b) {
    {
      std::lock_guard lock(mutex_);
      empty_.push_back(b);
    }
    empty_ready_.notify_one();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    empty_ready_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable empty_ready_;
  std::condition_variable full_ready_;
  std::vector<block*> empty_;
  std::vector<block*> full_;
  bool stopped_ = false;
};

}  // namespace

bulk_copy_result bulk_copy_text(int in_fd, int out_fd, std::uint64_t limit,
                                const bulk_copy_options& options) noexcept {
  bulk_copy_result result{bulk_copy_status::done, 0, 0, 0, false};
  const std::size_t min_direct = options.min_direct < 64 ? 64 : options.min_direct;
  const std::size_t size = options.buffer_size < 64 ? 64 : options.buffer_size;
  auto want = [&](std::uint64_t done) {
    const std::uint64_t left = limit - done;
    return left < size ? static_cast<std::size_t>(left) : size;
  };

  // Writes one block and accounts for it; false when the copy is over.
  auto write_block = [&](block& b) {
    if (b.error != 0) {
      result = {bulk_copy_status::read_error, b.error, result.bytes_in, result.bytes_out, false};
      return false;
    }
    if (b.in_len == 0) return false;
    result.bytes_in += b.in_len;
    if (!sys_writev_full(out_fd, b.buf.iov(), static_cast<int>(b.pieces))) {
      result = {bulk_copy_status::write_error, errno, result.bytes_in, result.bytes_out, false};
      return false;
    }
    result.bytes_out += b.out_len;
    if (b.ended) {
      result.ended = true;
      return false;
    }
    return result.bytes_in < limit;
  };

  block first(size, min_direct);
  if (!first.buf.ok()) return {bulk_copy_status::no_memory, ENOMEM, 0, 0, false};
  if (limit == 0) return result;

  // The first block on this thread: a text that fits in it never needs a
  // second thread.
  fill_block(in_fd, want(0), min_direct, first);
  const bool full = first.error == 0 && first.in_len == want(0) && !first.ended;
  if (!write_block(first)) return result;
  // The rest on this thread, one block at a time.
  auto copy_rest_here = [&] {
    do {
      fill_block(in_fd, want(result.bytes_in), min_direct, first);
    } while (write_block(first));
    return result;
  };
  if (!options.pipelined || !full) return copy_rest_here();

  // The rest through the relay, with a second block in flight.
  block second(size, min_direct);
  if (!second.buf.ok()) return {bulk_copy_status::no_memory, ENOMEM, 0, 0, false};
  block_relay relay;
  relay.give_empty(&first);
  relay.give_empty(&second);
  const std::uint64_t start = result.bytes_in;
  auto read_all = [&] {
    std::uint64_t taken = start;
    for (;;) {
      block* b = relay.take_empty();
      if (b == nullptr) return;
      fill_block(in_fd, want(taken), min_direct, *b);
      taken += b->in_len;
      const bool last = b->error != 0 || b->in_len == 0 || b->ended || taken >= limit;
      relay.give_full(b);
      if (last) return;
    }
  };

  // The reading thread takes no signals: they all go to this one.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  std::thread reader;
  bool started = true;
  try {
    reader = std::thread(read_all);
  } catch (...) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (!started) return copy_rest_here();  // no thread to be had

  for (;;) {
    block* b = relay.take_full();
    const bool more = write_block(*b);
    relay.give_empty(b);
    if (!more) break;
  }
  relay.stop();
  reader.join();
  return result;
}

namespace {

// How to put the destination back, kept where a signal handler can use it
// with async-signal-safe calls alone.
struct restore_plan {
  volatile sig_atomic_t armed;
  int fd;
  bool remove;         // unlink path (this program created the file)
  bool if_empty_only;  // before the lock: remove only while still empty
  off_t length;        // otherwise: truncate back to this length
  dev_t dev;
  ino_t ino;
  char path[PATH_MAX];
};

restore_plan g_restore;

// Removes the file by name only while the name still leads to it.
void remove_created() noexcept {
  struct stat st {};
  if (::stat(g_restore.path, &st) == 0 && st.st_dev == g_restore.dev &&
      st.st_ino == g_restore.ino) {
    ::unlink(g_restore.path);
  }
}

void restore_destination() noexcept {
  if (!g_restore.armed) return;
  g_restore.armed = 0;
  if (g_restore.if_empty_only) {
    struct stat st {};
    if (::fstat(g_restore.fd, &st) == 0 && st.st_size == 0) remove_created();
    return;
  }
  if (g_restore.remove) {
    ::ftruncate(g_restore.fd, 0);
    remove_created();
    return;
  }
  ::ftruncate(g_restore.fd, g_restore.length);
}

extern "C" void on_copy_signal(int sig) {
  run_emergency();
  die_by_signal(sig);
}

constexpr int kCopySignals[] = {SIGINT, SIGTERM, SIGHUP};

// Catches the copy's signals for its lifetime; the handlers found are put
// back at the end.
class signal_guard {
 public:
  signal_guard() {
    struct sigaction action {};
    action.sa_handler = on_copy_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : kCopySignals) sigaddset(&action.sa_mask, sig);
    for (std::size_t k = 0; k < std::size(kCopySignals); ++k) {
      ::sigaction(kCopySignals[k], nullptr, &saved_[k]);
      // A signal ignored when the program started (a background job of a
      // shell) stays ignored: it was never meant to end this program.
      if (saved_[k].sa_handler != SIG_IGN) ::sigaction(kCopySignals[k], &action, nullptr);
    }
  }
  ~signal_guard() {
    for (std::size_t k = 0; k < std::size(kCopySignals); ++k) {
      ::sigaction(kCopySignals[k], &saved_[k], nullptr);
    }
  }
  signal_guard(const signal_guard&) = delete;
  signal_guard& operator=(const signal_guard&) = delete;

 private:
  struct sigaction saved_[std::size(kCopySignals)];
};

// Blocks the copy's signals while the restore plan changes, so that a
// handler never sees half of it.
class signals_blocked {
 public:
  signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCopySignals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~signals_blocked() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t saved_;
};

void arm(int fd, const std::string& name, bool remove, bool if_empty_only, off_t length,
         const struct stat& st) {
  signals_blocked blocked;
  g_restore.fd = fd;
  g_restore.length = length;
  g_restore.dev = st.st_dev;
  g_restore.ino = st.st_ino;
  // A name too long to keep cannot be removed later: empty the file instead.
  const bool fits = name.size() < sizeof g_restore.path;
  if (fits) std::memcpy(g_restore.path, name.c_str(), name.size() + 1);
  g_restore.remove = remove && fits;
  g_restore.if_empty_only = if_empty_only && fits;
  g_restore.armed = !if_empty_only || fits;
  add_emergency(restore_destination);
}

void disarm() {
  signals_blocked blocked;
  g_restore.armed = 0;
  remove_emergency(restore_destination);
}

bool lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Takes the lock on the destination and notes its state. A file removed by
// name while this program waited (another append that failed and took back
// the file it had created) is opened afresh.
bool lock_destination(text_filebuf& wb, struct stat& st) {
  for (int tries = 0; tries < 8; ++tries) {
    if (!lock_exclusive(wb.fd())) return ::fstat(wb.fd(), &st) == 0;
    if (::fstat(wb.fd(), &st) != 0) return false;
    if (st.st_nlink > 0) return true;
    if (!wb.reopen()) return false;
  }
  return true;
}

bool same_file(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Writes text that the streams already hold (read ahead by `r`, or put to
// `w` and not yet sent) ahead of the bulk copy.
bool write_held_text(text_filebuf& rb, text_filebuf& wb) {
  if (!wb.flush_put_area()) return false;
  const std::string ahead = rb.take_read_ahead();
  if (ahead.empty()) return true;
  std::string encoded(2 * ahead.size(), '\0');
  const std::size_t n = encode_text(ahead.data(), ahead.size(), encoded.data());
  return sys_write_full(wb.fd(), encoded.data(), n);
}

}  // namespace
}  // namespace subprog::platform

namespace subprog {

void copy_text(ifstream& r, ofstream& w) {
  using namespace platform;
  if (!r || !w) return;
  text_filebuf& rb = *r.rdbuf();
  text_filebuf& wb = *w.rdbuf();

  struct stat st {};
  if (::fstat(wb.fd(), &st) != 0) {
    w.setstate(std::ios_base::badbit);
    return;
  }
  const bool regular = S_ISREG(st.st_mode);
  signal_guard guard;
  bool locked = false;
  if (regular) {
    // Until the lock is held the length is not known: a file this program
    // created is removed on a signal only while nothing was written to it.
    if (wb.created()) arm(wb.fd(), wb.name(), true, true, 0, st);
    locked = lock_destination(wb, st);
    const bool remove = wb.created() && st.st_size == 0;
    arm(wb.fd(), wb.name(), remove, false, st.st_size, st);
  }

  // The same file on both sides: copy the text it holds now, and no more.
  std::uint64_t limit = UINT64_MAX;
  if (regular && same_file(rb.fd(), wb.fd())) {
    const off_t at = ::lseek(rb.fd(), 0, SEEK_CUR);
    limit = at >= 0 && at < st.st_size ? static_cast<std::uint64_t>(st.st_size - at) : 0;
  }

  bool write_failed = !write_held_text(rb, wb);
  bool read_failed = false;
  if (!write_failed && !rb.text_ended()) {
    bulk_copy_options options;
    options.pipelined = true;
    const bulk_copy_result result = bulk_copy_text(rb.fd(), wb.fd(), limit, options);
    read_failed = result.status == bulk_copy_status::read_error;
    write_failed = result.status == bulk_copy_status::write_error ||
                   result.status == bulk_copy_status::no_memory;
  }

  if (read_failed || write_failed) {
    if (regular) restore_destination();
    (read_failed ? static_cast<std::ios&>(r) : static_cast<std::ios&>(w))
        .setstate(std::ios_base::badbit);
  } else {
    rb.mark_text_ended();
    r.setstate(std::ios_base::eofbit);
  }
  if (regular) disarm();
  if (locked) ::flock(wb.fd(), LOCK_UN);
}

}  // namespace subprog
