// The platform half of subprog::copy_text: the append of one text file's
// text to another, with the destination locked while it grows and put back
// as it was found when the append fails or the program is ended meanwhile.
#pragma once

#include <sys/stat.h>

#include "sys/signals.hpp"
#include "text/textfile.hpp"

namespace subprog::platform {

enum class append_result { done, read_failed, write_failed };

// One append from `source` to `destination`, both open. While alive, the
// fatal signals put the destination back and end the program; a write past
// `ulimit -f` fails with EFBIG like any other failed write (end_by_signal
// lets the process's own SIGXFSZ pass) instead of ending the program with
// the partial text in place.
//
// A destination that is not a regular file (a terminal, a pipe, /dev/null)
// gets plain writes: nothing to lock or put back.
class append_run {
 public:
  append_run(text_filebuf& source, text_filebuf& destination);
  ~append_run();
  append_run(const append_run&) = delete;
  append_run& operator=(const append_run&) = delete;

  // Locks the destination (flock, exclusive) so that appends of other
  // processes land before or after this one, never inside it, and notes how
  // to put it back. False (errno set) when the destination cannot be held.
  bool take_destination();

  // Writes the text the streams hold (read ahead by the source stream, or
  // put to the destination stream and not sent yet), then copies the rest
  // of the source's text.
  append_result copy();

  // Puts the destination back after a failed copy (and reports on standard
  // error what could not be put back).
  void put_back();

 private:
  text_filebuf& source_;
  text_filebuf& destination_;
  signal_hold fatal_;
  struct stat st_ {};
  bool regular_ = false;
  bool locked_ = false;
  bool armed_ = false;
};

}  // namespace subprog::platform
