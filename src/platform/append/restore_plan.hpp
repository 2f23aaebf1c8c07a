// How to put an append's destination back as it was found, kept where a
// signal handler can carry it out with async-signal-safe calls alone.
//
// The plan notes the destination's length once the append holds its lock
// (or that the append created the file), and the ledger counts what the
// append writes. Putting back then touches only what this run wrote: the
// file is cut back to the noted length (or removed, when this run created
// it) only while its length is exactly the noted one plus what this run
// wrote, counting a write under way in full or in part. A file that has
// changed otherwise (another writer that ignores the lock appended to it,
// someone emptied it) is left as it is, and never lengthened. Whatever is
// left undone is reported on standard error:
//   PROGRAM: FILE: not put back: it changed during the copy
//   PROGRAM: FILE: not put back: REASON       (the truncation failed)
//   PROGRAM: FILE: not removed: REASON        (a file this run created)
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "append/bulk_copy.hpp"

namespace subprog::platform {

enum class restore_outcome {
  nothing_written,  // the file holds what it held: nothing to do
  cut_back,         // cut back to the noted length
  removed,          // a file this run created, removed
  changed,          // left as it is: it changed in another way; reported
  failed,           // the truncation or removal failed; reported
};

// Arms the plan for the destination open on `fd` under `name`: its length
// is `length` now, `created` when this run created it (it is then removed
// rather than cut back, if still nothing but this run's text), `st` its
// identity. The ledger starts from nothing. One plan at a time per process.
void arm_restore(int fd, const std::string& name, bool created, off_t length,
                 const struct stat& st);

// The ledger that the copy's writes go through.
write_ledger& restore_ledger();

// Puts the destination back now (the copy failed), with the fatal signals
// held off until it is done, and disarms the plan.
restore_outcome put_back_destination();

// Forgets the plan (the copy is over and is to stay).
void disarm_restore();

}  // namespace subprog::platform
