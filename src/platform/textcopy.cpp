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
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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

bulk_copy_result bulk_copy_text(int in_fd, int out_fd, std::uint64_t limit,
                                const bulk_copy_options& options) noexcept {
  bulk_copy_result result{bulk_copy_status::done, 0, 0, 0, false};
  const std::size_t min_direct = options.min_direct < 64 ? 64 : options.min_direct;
  const std::size_t size = options.buffer_size < 64 ? 64 : options.buffer_size;
  copy_buffers buf(size, min_direct);
  if (!buf.ok()) return {bulk_copy_status::no_memory, ENOMEM, 0, 0, false};

  while (result.bytes_in < limit) {
    const std::uint64_t left = limit - result.bytes_in;
    const std::size_t want = left < size ? static_cast<std::size_t>(left) : size;
    const ssize_t got = sys_read(in_fd, buf.in(), want);
    if (got < 0)
      return {bulk_copy_status::read_error, errno, result.bytes_in, result.bytes_out, false};
    if (got == 0) break;
    result.bytes_in += static_cast<std::uint64_t>(got);

    const text_plan plan = transcode_pieces(buf.in(), static_cast<std::size_t>(got), buf.out(),
                                            buf.pieces(), buf.max_pieces(), min_direct);
    std::size_t total = 0;
    for (std::size_t k = 0; k < plan.pieces; ++k) {
      buf.iov()[k] = {const_cast<char*>(buf.pieces()[k].data), buf.pieces()[k].len};
      total += buf.pieces()[k].len;
    }
    if (!sys_writev_full(out_fd, buf.iov(), static_cast<int>(plan.pieces))) {
      return {bulk_copy_status::write_error, errno, result.bytes_in, result.bytes_out, false};
    }
    result.bytes_out += total;
    if (plan.ended) {
      result.ended = true;
      break;
    }
  }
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
    const bulk_copy_result result = bulk_copy_text(rb.fd(), wb.fd(), limit);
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
