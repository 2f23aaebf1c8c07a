// copy_text: the append of one text file to another, made whole or not at
// all.
#include <subprog/fstream.hpp>

#include "append/append.hpp"
#include "text/textfile.hpp"

namespace subprog {

void copy_text(ifstream& r, ofstream& w) {
  if (!r || !w) return;
  // From here on a fatal signal puts the destination back before the
  // program ends (see append_run).
  platform::append_run run(*r.rdbuf(), *w.rdbuf());

  // Step 1: lock the destination and note how to put it back.
  if (!run.take_destination()) {
    w.setstate(std::ios_base::badbit);
    return;
  }

  // Step 2: the text the streams hold, then the rest of the source's text.
  const platform::append_result result = run.copy();

  // Step 3: a failed read or write puts the destination back; the stream
  // that failed is set bad, so that filetest reports it. A finished copy
  // leaves the source at its end.
  switch (result) {
    case platform::append_result::done:
      r.rdbuf()->mark_text_ended();
      r.setstate(std::ios_base::eofbit);
      break;
    case platform::append_result::read_failed:
      run.put_back();
      r.setstate(std::ios_base::badbit);
      break;
    case platform::append_result::write_failed:
      run.put_back();
      w.setstate(std::ios_base::badbit);
      break;
  }
  // Step 4: the lock goes when `run` ends.
}

}  // namespace subprog
