// SPDX-License-Identifier: MIT
#include "append/append.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

#include "append/bulk_copy.hpp"
#include "sys/sysio.hpp"
#include "text/textfile.hpp"
#include "text/textmode.hpp"

namespace subprog::platform {
namespace {

// How many files an append may find removed by name under it in a row
// before it gives up; each time another failed append took back the file it
// had created, and this one opens the name afresh.
constexpr int kReopenTries = 8;

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// flock, waiting; true once held. A file system without locks lets the
// append go on unlocked, as appends were before locks.
bool lock(int fd, int how) {
  while (::flock(fd, how) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Standard output that is the destination itself (`apnd SRC /dev/stdout >
// FILE`) writes what it holds first: written at exit, it would land at the
// descriptor's own offset, over the appended text.
void flush_standard_output_into(const struct stat& destination) {
  struct stat out {};
  if (::fstat(1, &out) != 0 || !same_file(out, destination)) return;
  std::cout.flush();
  (void)std::fflush(stdout);
}

// Writes `text` in DOS text mode (LF as CR LF) to the destination, through
// `ledger` when the destination can be put back.
bool write_encoded(int fd, const std::string& text, write_ledger* ledger) {
  if (text.empty()) return true;
  std::string encoded(2 * text.size(), '\0');
  const std::size_t n = encode_text(text.data(), text.size(), encoded.data());
  return sys_write_full(fd, encoded.data(), n, ledger);
}

}  // namespace

append_transaction::append_transaction(text_filebuf& source, text_filebuf& destination)
    : source_(source), destination_(destination), fatal_(fatal_signals()) {}

append_transaction::~append_transaction() {
  if (!committed_) roll_back();
  unlock_all();
}

bool append_transaction::begin() {
  // The files' identities and types as their opens found them: an open
  // descriptor keeps both. The destination's length is noted under its lock.
  if (!destination_.is_open()) {
    errno = EBADF;
    return false;
  }
  dst_st_ = destination_.opened();
  dst_regular_ = S_ISREG(dst_st_.st_mode);
  src_regular_ = source_.is_open() && S_ISREG(source_.opened().st_mode);
  // Before the length is noted, so that this text counts as found there.
  flush_standard_output_into(dst_st_);
  if (!lock_in_order()) return false;
  if (!dst_regular_) return true;

  restore_target target;
  target.fd = destination_.fd();
  target.name = destination_.name().c_str();
  target.st = dst_st_;
  // Removed only while this run holds the lock and nothing is in the file
  // yet: a file that another run wrote to first is theirs as much as ours.
  if (destination_.created() && dst_locked_ && dst_st_.st_size == 0) {
    target.remove_path = destination_.created_path().c_str();
  }
  plan_.arm(target);
  return true;
}

bool append_transaction::lock_in_order() {
  for (int tries = 0; tries < kReopenTries; ++tries) {
    // The locks this pair of files needs, in the order of their
    // identities.
    same_file_ = dst_regular_ && src_regular_ && same_file(source_.opened(), dst_st_);
    struct wanted {
      int fd;
      const struct stat* st;
      int how;
      bool* held;
    };
    wanted locks[2];
    int count = 0;
    if (dst_regular_) locks[count++] = {destination_.fd(), &dst_st_, LOCK_EX, &dst_locked_};
    if (src_regular_ && !same_file_) {
      locks[count++] = {source_.fd(), &source_.opened(), LOCK_SH, &src_locked_};
    }
    std::sort(locks, locks + count, [](const wanted& a, const wanted& b) {
      return std::pair(a.st->st_dev, a.st->st_ino) < std::pair(b.st->st_dev, b.st->st_ino);
    });
    for (int k = 0; k < count; ++k) *locks[k].held = lock(locks[k].fd, locks[k].how);
    if (!dst_regular_) return true;

    // The destination as it is under the lock. A file removed by
    // name while this run waited is let go, and the name opened afresh.
    if (::fstat(destination_.fd(), &dst_st_) != 0) return false;
    if (dst_st_.st_nlink > 0) return true;
    unlock_all();
    if (!destination_.reopen()) return false;
    dst_st_ = destination_.opened();
    dst_regular_ = S_ISREG(dst_st_.st_mode);
  }
  errno = ENOENT;
  return false;
}

void append_transaction::unlock_all() noexcept {
  if (dst_locked_) ::flock(destination_.fd(), LOCK_UN);
  if (src_locked_) ::flock(source_.fd(), LOCK_UN);
  dst_locked_ = src_locked_ = false;
}

append_result append_transaction::copy() {
  const append_result result = copy_all();
  if (result == append_result::done && !destination_took_it()) return append_result::write_failed;
  return result;
}

bool append_transaction::destination_took_it() {
  const int duplicate = ::fcntl(destination_.fd(), F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  return duplicate >= 0 && sys_close(duplicate);
}

append_result append_transaction::copy_all() {
  const int in_fd = source_.fd();
  const int out_fd = destination_.fd();
  write_ledger* ledger = plan_.armed() ? &plan_.ledger() : nullptr;

  // What the streams hold goes first.
  if (!write_encoded(out_fd, destination_.take_put_area(), ledger) ||
      !write_encoded(out_fd, source_.take_read_ahead(), ledger)) {
    return append_result::write_failed;
  }
  if (source_.text_ended()) return append_result::done;

  // The same file on both sides (`dst_st_` describes it under the
  // lock): copy the text it holds now, and no more.
  std::uint64_t limit = UINT64_MAX;
  if (same_file_) {
    const off_t at = ::lseek(in_fd, 0, SEEK_CUR);
    limit = at >= 0 && at < dst_st_.st_size ? static_cast<std::uint64_t>(dst_st_.st_size - at) : 0;
  }

  // The bulk copy; threads only for a source that is a regular file.
  bulk_copy_options options;
  options.workers = src_regular_ ? kWorkersByMachine : 0;
  options.ledger = ledger;
  const bulk_copy_result result = bulk_copy_text(in_fd, out_fd, limit, options);
  switch (result.status) {
    case bulk_copy_status::done:
      return append_result::done;
    case bulk_copy_status::read_error:
      errno = result.error;
      return append_result::read_failed;
    case bulk_copy_status::write_error:
    case bulk_copy_status::no_memory:
      errno = result.error;
      return append_result::write_failed;
  }
  return append_result::write_failed;
}

void append_transaction::commit() noexcept {
  plan_.commit();
  committed_ = true;
}

void append_transaction::roll_back() noexcept { (void)plan_.put_back(); }

}  // namespace subprog::platform
