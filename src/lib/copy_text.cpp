// SPDX-License-Identifier: MIT
// copy_text: the append of one text file to another, made whole or not at
// all.
#include <cerrno>
#include <new>

#include <subprog/fstream.hpp>

#include "append/append.hpp"
#include "text/textfile.hpp"

namespace subprog {

void copy_text(ifstream& r, ofstream& w) {
  if (!r || !w) return;
  std::ios_base::iostate r_state = std::ios_base::goodbit;
  std::ios_base::iostate w_state = std::ios_base::goodbit;
  int error = 0;
  try {
    // From here on a fatal signal puts the destination back before the
    // program ends, and so does any way out of this block short of commit.
    platform::append_transaction append(*r.rdbuf(), *w.rdbuf());

    // Both files locked, and how to put the destination back noted.
    if (!append.begin()) {
      error = errno;
      w_state = std::ios_base::badbit;
    } else {
      // The text the streams hold, then the rest of the source's. A
      // finished copy is kept and leaves the source at its end;
      // a failed read or write puts the destination back, and the stream
      // that failed is set bad, so that filetest reports it.
      switch (append.copy()) {
        case platform::append_result::done:
          append.commit();
          r.rdbuf()->mark_text_ended();
          r_state = std::ios_base::eofbit;
          break;
        case platform::append_result::read_failed:
          error = errno;
          append.roll_back();
          r_state = std::ios_base::badbit;
          break;
        case platform::append_result::write_failed:
          error = errno;
          append.roll_back();
          w_state = std::ios_base::badbit;
          break;
      }
    }
    // The locks go with `append`.
  } catch (const std::bad_alloc&) {
    // `append` has put the destination back on the way out.
    error = ENOMEM;
    w_state = std::ios_base::badbit;
  }
  // The states are set once the locks are gone: setstate may throw.
  if (r_state != std::ios_base::goodbit) r.setstate(r_state);
  if (w_state != std::ios_base::goodbit) w.setstate(w_state);
  if (error != 0) errno = error;
}

}  // namespace subprog
