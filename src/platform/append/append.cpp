#include "append/append.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "append/bulk_copy.hpp"
#include "append/restore_plan.hpp"
#include "sys/sysio.hpp"
#include "text/textfile.hpp"
#include "text/textmode.hpp"

namespace subprog::platform {
namespace {

// How many files an append may find removed by name under it in a row
// before it gives up; each time another failed append took back the file it
// had created, and this one opens the name afresh.
constexpr int kReopenTries = 8;

enum class lock_state { locked, unlocked, failed };

// flock, waiting; a file system without locks lets the append go on
// unlocked, as appends were before locks.
lock_state lock_exclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return lock_state::unlocked;
  }
  return lock_state::locked;
}

// Takes the lock on the destination and notes its state in `st`. A file
// removed by name while this program waited is opened afresh. Fails (errno
// ENOENT) when the name keeps leading to removed files.
lock_state lock_destination(text_filebuf& wb, struct stat& st) {
  for (int tries = 0; tries < kReopenTries; ++tries) {
    const lock_state state = lock_exclusive(wb.fd());
    if (::fstat(wb.fd(), &st) != 0) return lock_state::failed;
    if (st.st_nlink > 0) return state;
    if (!wb.reopen()) return lock_state::failed;
  }
  errno = ENOENT;
  return lock_state::failed;
}

// Writes `text` in DOS text mode (LF as CR LF) to the destination, through
// the restore plan's ledger when the destination can be put back.
bool write_encoded(int fd, const std::string& text, bool counted) {
  if (text.empty()) return true;
  std::string encoded(2 * text.size(), '\0');
  const std::size_t n = encode_text(text.data(), text.size(), encoded.data());
  return sys_write_full(fd, encoded.data(), n, counted ? &restore_ledger() : nullptr);
}

}  // namespace

append_run::append_run(text_filebuf& source, text_filebuf& destination)
    : source_(source), destination_(destination), fatal_(fatal_signals()) {}

append_run::~append_run() {
  if (armed_) disarm_restore();
  if (locked_) ::flock(destination_.fd(), LOCK_UN);
}

bool append_run::take_destination() {
  if (::fstat(destination_.fd(), &st_) != 0) return false;
  regular_ = S_ISREG(st_.st_mode);
  if (!regular_) return true;
  // Until the lock is held the length is not known: a file this program
  // created is removed on a signal only while nothing was written to it.
  if (destination_.created()) arm_restore(destination_.fd(), destination_.name(), true, 0, st_);
  armed_ = destination_.created();
  const lock_state state = lock_destination(destination_, st_);
  if (state == lock_state::failed) return false;
  locked_ = state == lock_state::locked;
  arm_restore(destination_.fd(), destination_.name(), destination_.created() && st_.st_size == 0,
              st_.st_size, st_);
  armed_ = true;
  return true;
}

append_result append_run::copy() {
  const int in_fd = source_.fd();
  const int out_fd = destination_.fd();

  // Step 1: what the streams hold.
  if (!write_encoded(out_fd, destination_.take_put_area(), armed_) ||
      !write_encoded(out_fd, source_.take_read_ahead(), armed_)) {
    return append_result::write_failed;
  }
  if (source_.text_ended()) return append_result::done;

  // Step 2: the same file on both sides (`st_` describes the destination
  // under the lock): copy the text it holds now, and no more.
  struct stat in_st {};
  const bool in_known = ::fstat(in_fd, &in_st) == 0;
  std::uint64_t limit = UINT64_MAX;
  if (regular_ && in_known && in_st.st_dev == st_.st_dev && in_st.st_ino == st_.st_ino) {
    const off_t at = ::lseek(in_fd, 0, SEEK_CUR);
    limit = at >= 0 && at < st_.st_size ? static_cast<std::uint64_t>(st_.st_size - at) : 0;
  }

  // Step 3: the bulk copy; threads only for a source that is a regular file.
  bulk_copy_options options;
  options.converters = in_known && S_ISREG(in_st.st_mode) ? kConvertersByMachine : 0;
  options.ledger = armed_ ? &restore_ledger() : nullptr;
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

void append_run::put_back() {
  if (!armed_) return;
  (void)put_back_destination();
  armed_ = false;
}

}  // namespace subprog::platform
