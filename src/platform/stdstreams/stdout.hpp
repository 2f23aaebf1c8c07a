// The standard output stream in DOS text mode.
//
// std::cout gets a buffer on descriptor 1 before any other static object of
// the program is constructed: each LF goes out as CR LF; the stream is
// unit-buffered when descriptor 1 is a character device and otherwise
// collects its output, written when the buffer is full and at exit. Output
// for the console's own terminal goes through the console, so that the
// console's cursor follows it.
#pragma once

namespace subprog::platform {

// Makes sure std::cout has the text-mode buffer; cheap after the first call.
// Units that write to std::cout call it so that the set-up is linked in.
void use_text_stdout() noexcept;

}  // namespace subprog::platform
