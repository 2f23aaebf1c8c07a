// SPDX-License-Identifier: MIT
// The platform half of subprog::copy_text: the append of one text file's
// text to another as one transaction, with the destination locked while it
// grows and put back as it was found unless the append was committed.
//
// The locks:
//   - the destination is held with an exclusive flock, so that appends of
//     other processes land before or after this one, never inside it; its
//     length is noted only once the lock is held;
//   - the source, when it is another regular file, is held with a shared
//     flock while it is read, so that an append to it in progress (which
//     holds it exclusively) is seen whole or not at all;
//   - both are taken after both files are open, in one order (by device,
//     then inode), so that two appends each to the other's source never
//     wait for each other in a circle; one file on both sides (same name,
//     a hard link, /dev/stdout) is locked once, exclusively;
//   - a destination this run created is removed after a failure only while
//     this run holds its lock and nothing but this run's text is in it: a
//     run that is ended while it waits for the lock leaves the file, which
//     another run holding the lock may be using. A run that gets the lock
//     and finds its file removed by name opens the name afresh.
// A file system without locks lets the append go on unlocked (a created
// destination is then cut back, not removed).
//
// A destination that is not a regular file (a terminal, a pipe, /dev/null)
// gets plain writes: nothing to lock or put back.
//
// The copy is done only once the destination has taken the text: a close
// of a duplicate of its descriptor, while the lock is held, reports what a
// file system could not write after all (a network file system sends the
// text on close, and a full disk or a lost server shows there), and a
// failure there is a failed write. No fsync: the text need not be on the
// disk, only accepted.
#pragma once

#include <sys/stat.h>

#include "append/restore_plan.hpp"
#include "sys/signals.hpp"
#include "text/textfile.hpp"

namespace subprog::platform {

enum class append_result { done, read_failed, write_failed };

// One append from `source` to `destination`, both open. While alive, the
// fatal signals put the destination back and end the program; a write past
// `ulimit -f` fails with EFBIG like any other failed write (end_by_signal
// lets the process's own SIGXFSZ pass) instead of ending the program with
// the partial text in place. Whatever ends it (a return, an exception), the
// destination is put back unless commit was called, and then the locks go.
class append_transaction {
 public:
  append_transaction(text_filebuf& source, text_filebuf& destination);
  ~append_transaction();
  append_transaction(const append_transaction&) = delete;
  append_transaction& operator=(const append_transaction&) = delete;

  // Writes out what standard output holds when it is the destination, takes
  // the locks, notes the destination's length and arms the plan that puts
  // it back. False (errno set) when the destination cannot be held.
  bool begin();

  // Writes the text the streams hold (read ahead by the source stream, or
  // put to the destination stream and not sent yet), then copies the rest
  // of the source's text, and checks that the destination took it (below).
  // errno tells why when it fails.
  append_result copy();

  // Keeps the appended text.
  void commit() noexcept;

  // Puts the destination back now, after a failed copy (and reports on
  // standard error what could not be put back).
  void roll_back() noexcept;

 private:
  bool lock_in_order();
  void unlock_all() noexcept;
  append_result copy_all();
  bool destination_took_it();

  text_filebuf& source_;
  text_filebuf& destination_;
  signal_hold fatal_;
  // The destination as its open found it, then as it is under the lock.
  struct stat dst_st_ {};
  bool dst_regular_ = false;
  bool src_regular_ = false;
  bool same_file_ = false;
  bool dst_locked_ = false;
  bool src_locked_ = false;
  bool committed_ = false;
  restore_plan plan_;
};

}  // namespace subprog::platform
