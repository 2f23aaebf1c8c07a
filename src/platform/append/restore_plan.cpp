#include "append/restore_plan.hpp"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "sys/process.hpp"
#include "sys/signals.hpp"
#include "sys/sysio.hpp"

namespace subprog::platform {
namespace {

struct restore_plan {
  std::atomic<bool> armed{false};
  int fd = -1;
  bool created = false;
  off_t length = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool has_path = false;
  char path[PATH_MAX] = {};
  write_ledger ledger;
  int emergency_slot = -1;
};

restore_plan g_plan;

// How long the put-back waits for a write under way on another thread: a
// write to a regular file ends within milliseconds; one that takes longer
// than this (a stalled network file system) leaves the file as it is.
constexpr int kWriteWaitMs = 5000;

// ---- The report, built without allocating ----------------------------------------

class message {
 public:
  void add(const char* text) {
    for (; *text != '\0' && used_ < sizeof buf_; ++text) buf_[used_++] = *text;
  }
  void add_number(int n) {
    char digits[16];
    int k = 0;
    unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0 && k < 15);
    if (n < 0) add("-");
    while (k > 0 && used_ < sizeof buf_) buf_[used_++] = digits[--k];
  }
  void send() const { (void)signal_safe_write_full(2, buf_, used_); }

 private:
  char buf_[PATH_MAX + 160];
  std::size_t used_ = 0;
};

// What a failed truncation or removal most likely met, in words; strerror
// is not safe in a signal handler.
void add_reason(message& m, int error) {
  static constexpr struct {
    int error;
    const char* words;
  } kReasons[] = {
      {EPERM, "operation not permitted (an append-only or immutable file?)"},
      {EACCES, "permission denied"},
      {EROFS, "read-only file system"},
      {EIO, "input/output error"},
      {EBUSY, "device or resource busy"},
      {ETXTBSY, "text file busy"},
  };
  for (const auto& reason : kReasons) {
    if (reason.error == error) {
      m.add(reason.words);
      return;
    }
  }
  m.add("error ");
  m.add_number(error);
}

void report(const char* what, int error) {
  message m;
  m.add(program_invocation_short_name);
  m.add(": ");
  m.add(g_plan.has_path ? g_plan.path : "destination");
  m.add(": ");
  m.add(what);
  if (error != 0) add_reason(m, error);
  m.add("\n");
  m.send();
}

// Removes the file by name only while the name still leads to it.
bool remove_created(int& error) {
  struct stat st {};
  if (::stat(g_plan.path, &st) != 0 || st.st_dev != g_plan.dev || st.st_ino != g_plan.ino) {
    return true;  // renamed or replaced meanwhile: the name is not ours to remove
  }
  if (::unlink(g_plan.path) == 0) return true;
  error = errno;
  return false;
}

// Step 1: the length this run accounts for; Step 2: the file's; Step 3:
// cut back or remove only when they agree. Async-signal-safe.
restore_outcome restore_now() noexcept {
  const write_ledger::totals totals = g_plan.ledger.seal(kWriteWaitMs);
  if (!totals.settled) {
    report("not put back: a write to it did not end", 0);
    return restore_outcome::changed;
  }
  const std::uint64_t written = totals.written;
  const std::uint64_t in_flight = totals.in_flight;
  struct stat st {};
  if (::fstat(g_plan.fd, &st) != 0) {
    report("not put back: ", errno);
    return restore_outcome::failed;
  }
  const auto noted = static_cast<std::uint64_t>(g_plan.length);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const bool removable = g_plan.created && noted == 0 && g_plan.has_path;
  if (written == 0 && in_flight == 0) {
    // Nothing of this run's is in the file. A file it created goes again,
    // unless another append has written to it meanwhile: then it is theirs.
    int error = 0;
    if (removable && size == 0 && !remove_created(error)) {
      report("not removed: ", error);
      return restore_outcome::failed;
    }
    return removable && size == 0 ? restore_outcome::removed : restore_outcome::nothing_written;
  }
  const bool only_ours = size >= noted + written && size <= noted + written + in_flight;
  if (!only_ours) {
    report("not put back: it changed during the copy", 0);
    return restore_outcome::changed;
  }
  if (removable) {
    if (!sys_ftruncate(g_plan.fd, 0)) {
      report("not removed: ", errno);
      return restore_outcome::failed;
    }
    int error = 0;
    if (!remove_created(error)) {
      report("not removed: ", error);
      return restore_outcome::failed;
    }
    return restore_outcome::removed;
  }
  if (size == noted) return restore_outcome::nothing_written;
  if (!sys_ftruncate(g_plan.fd, g_plan.length)) {
    report("not put back: ", errno);
    return restore_outcome::failed;
  }
  return restore_outcome::cut_back;
}

// The emergency restorer: a fatal signal during the copy.
void restore_in_emergency(void* /*context*/) noexcept {
  if (!g_plan.armed.load()) return;
  (void)restore_now();
  g_plan.armed.store(false);
}

}  // namespace

void arm_restore(int fd, const std::string& name, bool created, off_t length,
                 const struct stat& st) {
  const signals_blocked blocked(fatal_signals());
  g_plan.armed.store(false);
  g_plan.fd = fd;
  g_plan.created = created;
  g_plan.length = length;
  g_plan.dev = st.st_dev;
  g_plan.ino = st.st_ino;
  // A name too long to keep cannot be removed later: the file is emptied
  // instead, and the report names no file.
  g_plan.has_path = name.size() < sizeof g_plan.path;
  if (g_plan.has_path) std::memcpy(g_plan.path, name.c_str(), name.size() + 1);
  std::destroy_at(&g_plan.ledger);
  std::construct_at(&g_plan.ledger);
  g_plan.armed.store(true);
  g_plan.emergency_slot = add_emergency(restore_in_emergency, nullptr);
}

write_ledger& restore_ledger() { return g_plan.ledger; }

restore_outcome put_back_destination() {
  // Disarmed only once done: a signal meanwhile waits, and then finds
  // nothing left to do.
  const signals_blocked blocked(fatal_signals());
  if (!g_plan.armed.load()) return restore_outcome::nothing_written;
  const restore_outcome outcome = restore_now();
  g_plan.armed.store(false);
  remove_emergency(g_plan.emergency_slot);
  g_plan.emergency_slot = -1;
  return outcome;
}

void disarm_restore() {
  const signals_blocked blocked(fatal_signals());
  g_plan.armed.store(false);
  remove_emergency(g_plan.emergency_slot);
  g_plan.emergency_slot = -1;
}

}  // namespace subprog::platform
