// A text line centred on the row below the cursor, in a chosen colour.
#pragma once

namespace subprog {

// Writes `txt` (code page 866, unchanged) centred for an 80-column screen on
// the row below the cursor in colour `col` (as textcolor takes it), then sets
// the foreground back to white without blink.
void txt(const char* txt, int col);

}  // namespace subprog
