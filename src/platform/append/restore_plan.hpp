// SPDX-License-Identifier: MIT
// How to put one append's destination back as it was found, kept where a
// signal handler can carry it out with async-signal-safe calls alone.
//
// Each append has a plan of its own, armed once the append holds its lock
// and has noted the destination's length, and registered as an emergency
// restorer with itself as context: two appends on two threads are each
// protected, and neither put-back touches or reports the other's file.
//
// The ledger counts what the append writes. Putting back first seals the
// ledger, which stops further writes and waits for the one under way on any
// other thread, and then touches only what this run wrote: the file is cut
// back to the noted length (or removed, when the plan says so) only while
// its length is exactly the noted one plus what this run wrote, counting a
// write under way on the restoring thread in full or in part. A file that
// has changed otherwise (another writer that ignores the lock appended to
// it, someone emptied it) is left as it is, and never lengthened. Whatever
// is left undone is reported on standard error, the name escaped as
// sys/report.hpp says:
//   PROGRAM: FILE: not put back: it changed during the copy
//   PROGRAM: FILE: not put back: a write to it did not end
//   PROGRAM: FILE: not put back: REASON       (the truncation failed)
//   PROGRAM: FILE: not removed: REASON        (a file this run created)
#pragma once

#include <sys/stat.h>

#include <atomic>

#include "sys/process.hpp"
#include "sys/sysio.hpp"

namespace subprog::platform {

enum class restore_outcome {
  nothing_written,  // the file holds what it held: nothing to do
  cut_back,         // cut back to the noted length
  removed,          // a file this run created, removed
  changed,          // left as it is: it changed in another way; reported
  failed,           // the truncation or removal failed; reported
};

// What the plan needs to know of the destination. The names are the
// stream's own, which outlive the plan: noting them allocates nothing.
struct restore_target {
  int fd = -1;            // open for writing; stays open while armed
  const char* name = "";  // as the user gave it, for the reports
  struct stat st {};      // its identity, and its length now (st_size), with
                          // its lock held
  // Remove rather than cut back (this run created it, holds its lock, and
  // nothing is in it yet): the path the creation made, which differs from
  // `name` when that is a link to a missing file. Null: cut back only.
  const char* remove_path = nullptr;
};

class restore_plan {
 public:
  restore_plan() = default;
  // Withdraws the plan if it is still armed (it then does nothing: the
  // owner decides to put back or to keep).
  ~restore_plan();
  restore_plan(const restore_plan&) = delete;
  restore_plan& operator=(const restore_plan&) = delete;

  // Notes `target` and registers the plan as an emergency restorer. The
  // ledger starts from nothing. Once only.
  void arm(const restore_target& target) noexcept;
  bool armed() const noexcept { return state_.load() == armed_state; }

  // What the destination's writes go through while armed.
  write_ledger& ledger() noexcept { return ledger_; }

  // Puts the destination back now (the copy failed) and withdraws the
  // plan. Nothing when not armed. When a fatal signal's handler on another
  // thread is putting it back already, waits for that to end.
  restore_outcome put_back() noexcept;

  // Keeps what was written: withdraws the plan without touching the file.
  void commit() noexcept;

 private:
  enum state : int { idle, armed_state, restoring, finished };

  static void in_emergency(void* self) noexcept;
  restore_outcome restore_now() noexcept;
  bool remove_created(int& error) const noexcept;
  void report(const char* what, int error) const noexcept;
  void wait_while_restoring() const noexcept;
  void withdraw() noexcept;

  std::atomic<int> state_{idle};
  restore_target target_;
  write_ledger ledger_;
  emergency_restorer restorer_;
};

}  // namespace subprog::platform
