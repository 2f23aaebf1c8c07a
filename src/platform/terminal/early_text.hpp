// SPDX-License-Identifier: MIT
// Standard output's text before the console session begins.
//
// A program that only prints (a "hello", a report) needs none of the
// session: no cursor question, no key mode, no handler. Until a console
// routine begins it, the text standard output sends to the terminal goes
// out as the console's teletype would show it: each code as its glyph in
// the terminal's encoding, CR, LF, backspace, bell and TAB acting as they
// do there, and the wrap past the last column made at once (a glyph in the
// last column, then CR LF), as DOS wraps, not when the next character
// comes, as terminals do. The text is kept (its last part, cut at a line
// end, when there is much of it), so that the session, when it begins and
// the terminal has said where its cursor is, puts it into its screen model
// where the terminal shows it: a later cprintf goes on after it, and a
// pop-up that saves and restores the cells over it brings it back.
//
// The text is taken to begin at the start of a line, where a shell leaves
// the cursor for the program it starts. Pure: no descriptors, no system
// calls; the console writes the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/code_pages.hpp"
#include "terminal/screen.hpp"

namespace subprog::platform {

class early_text {
 public:
  // Kept text past this many bytes is cut to its last part.
  static constexpr std::size_t kKept = 64 * 1024;

  early_text() = default;
  early_text(encoding enc, code_page page, bool utf8, int cols);

  // Appends to `out` the bytes that show `text` (standard output's bytes,
  // CR LF already) on a terminal `cols` wide, and keeps the text.
  void write(std::string_view text, std::string& out);

  // Into `model` (fresh: nothing drawn), whose cursor the terminal has
  // just reported at (x, y) in screen coordinates: the kept text in the
  // cells where the terminal shows it, the cells it did not write as they
  // were (not drawn; the rows a scroll brought in, blank), the model's
  // cursor at (x, y). False, the model untouched, when the text does not
  // end at that cursor (it did not begin at the start of a line, or
  // something else wrote meanwhile).
  bool replay(screen_model& model, int x, int y) const;

  // Where the terminal could not say where its cursor is (a terminal
  // without cursor addressing, a background job, no answer): the kept text
  // written into `model` from its cursor, as the session would have
  // written it there; what that writing sends goes to `out`.
  void write_into(screen_model& model, std::string& out) const;

  // The decoder of the program's text, a character cut between two writes
  // included, for the session to go on with.
  const program_text_decoder& decoder() const { return decoder_; }

 private:
  void put(std::uint8_t code, std::string& out);
  // The units of the program's text `text`, decoded from its start.
  void units_of(std::string_view text, std::vector<std::uint16_t>& units) const;

  encoding enc_ = encoding::utf8;
  code_page page_ = code_page::cp866;
  int cols_ = screen_model::kDefaultCols;
  int col_ = 1;
  program_text_decoder decoder_;
  std::string kept_;
  std::vector<std::uint16_t> units_;
};

}  // namespace subprog::platform
