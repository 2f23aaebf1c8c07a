// SPDX-License-Identifier: MIT
// A text line centred on the row below the cursor, in a chosen colour.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

#include <string_view>

namespace subprog {

// Writes `txt` (code page 866, unchanged) centred for an 80-column screen on
// the row below the cursor in colour `col` (as textcolor takes it), then sets
// the foreground back to white without blink. The text is the zero-terminated
// string, or every byte of the view (a NUL in it shown as a blank), and is
// centred on that many bytes: from 80 on, the cursor is not moved and the
// text starts where it stands.
void txt(const char* txt, int col);
void txt(std::string_view txt, int col);

}  // namespace subprog

#endif  // __cplusplus >= 202002L
