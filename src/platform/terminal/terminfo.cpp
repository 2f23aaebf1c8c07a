// SPDX-License-Identifier: MIT
#include "terminal/terminfo.hpp"

#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "numeric/int16.hpp"
#include "sys/sysio.hpp"

namespace subprog::platform {
namespace {

constexpr int kLegacyMagic = 0432;  // numbers are 16-bit
constexpr int kWideMagic = 01036;   // numbers are 32-bit
constexpr int kCursorAddress = 10;  // `cup` among the string capabilities
constexpr std::size_t kMaxEntry = 1 << 16;

// Little-endian and signed: the bytes FF FF give -1, which is how absent capabilities show up. The
// caller makes sure that `at + 1` lies inside `bytes`.
int short_at(std::string_view bytes, std::size_t at) {
  const auto lo = static_cast<unsigned char>(bytes[at]);
  const auto hi = static_cast<unsigned char>(bytes[at + 1]);
  return to_int16(lo | (hi << 8));
}

bool read_small_file(const std::string& path, std::string& out) {
  // Non-blocking so that a FIFO planted under the name cannot hold us up.
  const int fd = sys_open_own(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  out.assign(kMaxEntry, '\0');
  const ssize_t got = sys_read_full(fd, out.data(), out.size());
  sys_close(fd);
  out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return got >= 0;
}

}  // namespace

cursor_placement cursor_addressing_of_entry(std::string_view entry) {
  if (entry.size() < 12) return cursor_placement::unknown;
  const int magic = short_at(entry, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return cursor_placement::unknown;
  const int names = short_at(entry, 2);
  const int bools = short_at(entry, 4);
  const int numbers = short_at(entry, 6);
  const int strings = short_at(entry, 8);
  const int table = short_at(entry, 10);
  if (names < 0 || bools < 0 || numbers < 0 || strings < 0 || table < 0) {
    return cursor_placement::unknown;
  }
  // With 5 name bytes, 2 booleans, 3 legacy numbers and 11 strings: 12 + 7 = 19, padded to 20,
  // offsets at 26, string table at 48.
  std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(bools);
  if (at % 2 != 0) ++at;  // the numbers start on an even byte
  at += static_cast<std::size_t>(numbers) * (magic == kWideMagic ? 4 : 2);
  const std::size_t offsets = at;
  const std::size_t table_start = offsets + static_cast<std::size_t>(strings) * 2;
  // This one check covers the offsets too, since they end where the table starts.
  if (table_start + static_cast<std::size_t>(table) > entry.size())
    return cursor_placement::unknown;
  // An entry may stop before index 10, and then has no slot for `cup` to read.
  if (strings <= kCursorAddress) return cursor_placement::no;
  const int offset = short_at(entry, offsets + kCursorAddress * 2);
  // -1: absent, -2: cancelled; anything else must point at a non-empty
  // string inside the table.
  if (offset < 0) return cursor_placement::no;
  if (offset >= table) return cursor_placement::unknown;
  return entry[table_start + static_cast<std::size_t>(offset)] == '\0' ? cursor_placement::no
                                                                       : cursor_placement::yes;
}

std::vector<std::string> terminfo_directories() {
  static const char* const kSystem[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t != nullptr && *t != '\0') dirs.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    dirs.push_back(std::string(home) + "/.terminfo");
  }
  bool system_added = false;
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr && *list != '\0') {
    std::string_view rest(list);
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (dir.empty()) {
        // An empty piece stands for the system directories, put in at its place and only once:
        // "/a::/b" searches /a, the three system ones, then /b.
        if (!system_added) dirs.insert(dirs.end(), std::begin(kSystem), std::end(kSystem));
        system_added = true;
      } else {
        dirs.emplace_back(dir);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (!system_added) dirs.insert(dirs.end(), std::begin(kSystem), std::end(kSystem));
  return dirs;
}

cursor_placement cursor_addressing(std::string_view term, const std::vector<std::string>& dirs) {
  // The name becomes part of a path, so it must stay a single component. The empty test comes
  // first because front() needs a character.
  if (term.empty() || term.front() == '.' || term.find('/') != std::string_view::npos ||
      term.find('\0') != std::string_view::npos) {
    return cursor_placement::unknown;
  }
  const std::string name(term);
  static const char kHex[] = "0123456789abcdef";
  // Unsigned, so that a byte above 127 cannot give a negative index into kHex; 'd' (0x64) gives
  // "64".
  const auto first = static_cast<unsigned char>(name[0]);
  const std::string hex{kHex[first >> 4], kHex[first & 15]};
  std::string entry;
  for (const std::string& dir : dirs) {
    // The usual layout is DIR/d/dumb; some systems use DIR/64/dumb.
    for (const std::string& sub : {std::string(1, name[0]), hex}) {
      std::string path = dir;
      path += '/';
      path += sub;
      path += '/';
      path += name;
      // A malformed entry also ends the search here, as unknown; later directories are not tried.
      if (read_small_file(path, entry)) return cursor_addressing_of_entry(entry);
    }
  }
  return name == "dumb" ? cursor_placement::no : cursor_placement::unknown;
}

cursor_placement terminal_cursor_addressing() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return cursor_placement::unknown;
  // The families every terminfo describes with cup (ANSI cursor
  // addressing) answer without a look into the database: the common case
  // costs no file reads.
  const std::string_view name = term;
  for (const std::string_view family :
       {"xterm", "screen", "tmux", "linux", "rxvt", "vt100", "vt102", "vt220", "konsole", "gnome",
        "alacritty", "foot", "putty", "kitty"}) {
    if (name.starts_with(family)) return cursor_placement::yes;
  }
  return cursor_addressing(term, terminfo_directories());
}

}  // namespace subprog::platform
