// SPDX-License-Identifier: MIT
#include "append/restore_plan.hpp"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "sys/process.hpp"
#include "sys/report.hpp"
#include "sys/signals.hpp"

namespace subprog::platform {
namespace {

// How long the put-back waits for a write under way on another thread: a
// write to a regular file ends within milliseconds; one that takes longer
// than this (a stalled network file system) leaves the file as it is.
constexpr int kWriteWaitMs = 5000;

// What a failed truncation or removal most likely met, in words; strerror
// is not safe in a signal handler.
void add_reason(report_line& line, int error) {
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
      {EBADF, "bad file descriptor"},
  };
  for (const auto& reason : kReasons) {
    if (reason.error == error) {
      line.text(reason.words);
      return;
    }
  }
  line.text("error ").number(error);
}

}  // namespace

restore_plan::~restore_plan() { commit(); }

void restore_plan::arm(const restore_target& target) noexcept {
  target_ = target;
  // Armed before it is registered, so that a handler that finds it finds
  // it whole (add publishes the node with release order).
  state_.store(armed_state);
  restorer_.add(&restore_plan::in_emergency, this);
}

restore_outcome restore_plan::put_back() noexcept {
  // A fatal signal on this thread waits until the file is put back; one
  // on another thread finds the plan taken and waits for it in turn.
  const signals_blocked blocked(fatal_signals());
  int expected = armed_state;
  if (!state_.compare_exchange_strong(expected, restoring)) {
    if (expected == restoring) wait_while_restoring();
    withdraw();
    return restore_outcome::nothing_written;
  }
  const restore_outcome outcome = restore_now();
  state_.store(finished);
  withdraw();
  return outcome;
}

void restore_plan::commit() noexcept {
  int expected = armed_state;
  if (!state_.compare_exchange_strong(expected, finished) && expected == restoring) {
    // A fatal signal's handler is putting the file back on another thread;
    // the process ends once it is done.
    wait_while_restoring();
  }
  withdraw();
}

void restore_plan::in_emergency(void* self) noexcept {
  auto* plan = static_cast<restore_plan*>(self);
  int expected = armed_state;
  if (plan->state_.compare_exchange_strong(expected, restoring)) {
    (void)plan->restore_now();
    plan->state_.store(finished);
  } else if (expected == restoring) {
    // put_back on another thread: the process may end only once it is done.
    plan->wait_while_restoring();
  }
}

void restore_plan::wait_while_restoring() const noexcept {
  while (state_.load() == restoring) {
    const timespec step{0, 1000000};
    ::nanosleep(&step, nullptr);
  }
}

void restore_plan::withdraw() noexcept { restorer_.remove(); }

void restore_plan::report(const char* what, int error) const noexcept {
  report_line line;
  line.text(program_invocation_short_name).text(": ").name(target_.name).text(": ").text(what);
  if (error != 0) add_reason(line, error);
  line.send();
}

// Removes the file by its path only while the path still leads to it.
bool restore_plan::remove_created(int& error) const noexcept {
  struct stat st {};
  const char* path = target_.remove_path;
  if (::stat(path, &st) != 0 || st.st_dev != target_.st.st_dev || st.st_ino != target_.st.st_ino) {
    return true;  // renamed or replaced meanwhile: the path is not ours to remove
  }
  if (::unlink(path) == 0) return true;
  error = errno;
  return false;
}

// Step 1: seal the ledger, so that no write starts and the one under way
// on another thread has ended; Step 2: the length this run accounts for,
// and the file's; Step 3: cut back or remove only when they agree.
// Async-signal-safe.
restore_outcome restore_plan::restore_now() noexcept {
  const write_ledger::totals totals = ledger_.seal(kWriteWaitMs);
  if (!totals.settled) {
    report("not put back: a write to it did not end", 0);
    return restore_outcome::changed;
  }
  struct stat st {};
  if (::fstat(target_.fd, &st) != 0) {
    report("not put back: ", errno);
    return restore_outcome::failed;
  }
  const auto noted = static_cast<std::uint64_t>(target_.st.st_size);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const bool removable = target_.remove_path != nullptr;
  int error = 0;
  if (totals.written == 0 && totals.in_flight == 0) {
    // Nothing of this run's is in the file. A file to remove goes, unless
    // another writer that ignores the lock has written to it meanwhile.
    if (!removable || size != 0) return restore_outcome::nothing_written;
    if (!remove_created(error)) {
      report("not removed: ", error);
      return restore_outcome::failed;
    }
    return restore_outcome::removed;
  }
  const bool only_ours =
      size >= noted + totals.written && size <= noted + totals.written + totals.in_flight;
  if (!only_ours) {
    report("not put back: it changed during the copy", 0);
    return restore_outcome::changed;
  }
  if (removable) {
    if (!sys_ftruncate(target_.fd, 0)) {
      report("not removed: ", errno);
      return restore_outcome::failed;
    }
    if (!remove_created(error)) {
      report("not removed: ", error);
      return restore_outcome::failed;
    }
    return restore_outcome::removed;
  }
  if (size == noted) return restore_outcome::nothing_written;
  if (!sys_ftruncate(target_.fd, target_.st.st_size)) {
    report("not put back: ", errno);
    return restore_outcome::failed;
  }
  return restore_outcome::cut_back;
}

}  // namespace subprog::platform
