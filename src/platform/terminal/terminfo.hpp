// SPDX-License-Identifier: MIT
// What the terminal type named by TERM says about cursor addressing, read
// from its compiled terminfo entry. Only the one fact the console needs:
// whether the terminal can place its cursor (the `cup` capability); a type
// without it (TERM=dumb, an editor's shell buffer, a printing terminal)
// gets plain text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace subprog::platform {

enum class cursor_placement { yes, no, unknown };

// From the bytes of a compiled terminfo entry (the legacy 16-bit and the
// 32-bit number formats): whether it has a usable `cup`. `unknown` when the
// bytes are not a well-formed entry.
cursor_placement cursor_addressing_of_entry(std::string_view entry);

// The directories searched for entries, in order: $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS (an empty element standing for the system's directories),
// then /etc/terminfo, /lib/terminfo, /usr/share/terminfo.
std::vector<std::string> terminfo_directories();

// For terminal type `term`: its entry's answer; "dumb" without an entry is
// `no`; an empty or unsafe name (a '/' in it, a leading '.') or a type with
// no entry is `unknown`.
cursor_placement cursor_addressing(std::string_view term, const std::vector<std::string>& dirs);

// The same for $TERM and the usual directories.
cursor_placement terminal_cursor_addressing();

}  // namespace subprog::platform
