// SPDX-License-Identifier: MIT
#include "terminal/terminfo.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_files.hpp"

namespace subprog::platform {
namespace {

// Writes the low byte first whatever the host's byte order. The cast wraps negatives, so -1
// becomes ff ff and -2 becomes fe ff, while 400 becomes 90 01.
void put_short(std::string& out, int value) {
  const auto v = static_cast<std::uint16_t>(value);
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

// A compiled entry as tic writes it: header, names, booleans, a pad byte
// to an even offset, numbers (16- or 32-bit), string offsets, string table.
std::string entry(const std::string& names, int bools, int numbers, bool wide,
                  const std::vector<int>& string_offsets, const std::string& table) {
  std::string out;
  // The magic number, in octal, tells a reader whether each number takes four bytes or two.
  put_short(out, wide ? 01036 : 0432);
  // The size of the names includes the NUL appended after them.
  put_short(out, static_cast<int>(names.size()) + 1);
  put_short(out, bools);
  put_short(out, numbers);
  put_short(out, static_cast<int>(string_offsets.size()));
  put_short(out, static_cast<int>(table.size()));
  out += names;
  out.push_back('\0');
  out.append(static_cast<std::size_t>(bools), '\1');
  // The header takes 12 bytes, so vt1|x with 3 booleans ends at 12 + 6 + 3 = 21 and gets a pad,
  // while vt|video ends at 24 and gets none.
  if (out.size() % 2 != 0) out.push_back('\0');
  out.append(static_cast<std::size_t>(numbers) * (wide ? 4 : 2), '\x50');
  for (const int offset : string_offsets) put_short(out, offset);
  out += table;
  return out;
}

// Eleven string capabilities; the eleventh is cursor addressing.
std::vector<int> strings_with_cup(int cup_offset) {
  // Negative offsets mean no string: -1 is absent, -2 cancelled.
  std::vector<int> offsets(11, -1);
  offsets[1] = 0;  // bel
  offsets[10] = cup_offset;
  return offsets;
}

// The explicit length keeps the embedded NULs, which would otherwise end the literal early: bel
// starts at 0, the cursor string at 2.
const std::string kTable = std::string("\a\0\x1b[%i%p1%d;%p2%dH\0", 19);

TEST(Terminfo, EntryAnswers) {
  struct Case {
    const char* what;
    std::string bytes;
    cursor_placement expected;
  };
  // In the cut row the string offsets fill bytes 22 to 43, so keeping 40 bytes loses cup's offset
  // as well as the whole table.
  const Case cases[] = {
      {"cup present", entry("vt|video", 3, 2, false, strings_with_cup(2), kTable),
       cursor_placement::yes},
      {"odd names + bools need the pad byte",
       entry("vt1|x", 3, 5, false, strings_with_cup(2), kTable), cursor_placement::yes},
      {"32-bit numbers", entry("wide|w", 1, 4, true, strings_with_cup(2), kTable),
       cursor_placement::yes},
      {"cup absent", entry("dumb|d", 1, 1, false, strings_with_cup(-1), kTable),
       cursor_placement::no},
      {"cup cancelled", entry("dumb|d", 1, 1, false, strings_with_cup(-2), kTable),
       cursor_placement::no},
      {"fewer strings than cup's index", entry("tty|t", 1, 1, false, {-1, 0}, kTable),
       cursor_placement::no},
      {"cup offset past the table", entry("bad|b", 1, 1, false, strings_with_cup(400), kTable),
       cursor_placement::unknown},
      {"table longer than the file",
       entry("cut|c", 1, 1, false, strings_with_cup(2), kTable).substr(0, 40),
       cursor_placement::unknown},
      {"not an entry", std::string("#!/bin/sh\necho hello\n"), cursor_placement::unknown},
      {"empty file", std::string(), cursor_placement::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(cursor_addressing_of_entry(c.bytes), c.expected) << c.what;
}

TEST(Terminfo, LooksUpTheTypeInEachDirectoryInTurn) {
  scratch::folder first;
  scratch::folder second;
  std::filesystem::create_directories(second / "v");
  std::filesystem::create_directories(second / "67");  // 'g' as hex
  std::filesystem::create_directories(first / "n");
  scratch::write_file(second / "v/vt", entry("vt", 1, 1, false, strings_with_cup(2), kTable));
  scratch::write_file(second / "67/glass",
                      entry("glass", 1, 1, false, strings_with_cup(-1), kTable));
  // An earlier directory wins, even over a later, better entry.
  scratch::write_file(first / "n/nocup", entry("nocup", 1, 1, false, strings_with_cup(-1), kTable));
  // The two nocup entries disagree, so a search that went on past the first match would show up as
  // yes.
  std::filesystem::create_directories(second / "n");
  scratch::write_file(second / "n/nocup", entry("nocup", 1, 1, false, strings_with_cup(2), kTable));
  // A FIFO where an entry should be is read without waiting for a writer.
  std::filesystem::create_directories(first / "f");
  // This must succeed, since a missing file would also answer unknown and hide a failure to create
  // the FIFO.
  ASSERT_EQ(::mkfifo((first / "f/fifo").c_str(), 0600), 0);

  const std::vector<std::string> dirs = {first.path(), second.path()};
  EXPECT_EQ(cursor_addressing("vt", dirs), cursor_placement::yes);
  EXPECT_EQ(cursor_addressing("glass", dirs), cursor_placement::no);
  EXPECT_EQ(cursor_addressing("nocup", dirs), cursor_placement::no);
  EXPECT_EQ(cursor_addressing("fifo", dirs), cursor_placement::unknown);
  EXPECT_EQ(cursor_addressing("missing", dirs), cursor_placement::unknown);
  EXPECT_EQ(cursor_addressing("dumb", dirs), cursor_placement::no) << "dumb needs no entry";
  // Names that would leave the directories are not looked up.
  scratch::write_file(second / "v/x", entry("x", 1, 1, false, strings_with_cup(-1), kTable));
  // Joined as directory, first letter and name, this path would reach the x entry just written and
  // answer no, so unknown shows the name was refused.
  EXPECT_EQ(cursor_addressing("../v/x", {second / "v"}), cursor_placement::unknown);
  EXPECT_EQ(cursor_addressing("v/x", dirs), cursor_placement::unknown);
  EXPECT_EQ(cursor_addressing("", dirs), cursor_placement::unknown);
}

TEST(Terminfo, DirectoriesFromTheEnvironment) {
  const char* saved_names[] = {"TERMINFO", "HOME", "TERMINFO_DIRS"};
  // The flag tells a variable that was unset from one set to an empty string.
  std::vector<std::pair<std::string, bool>> saved;
  for (const char* name : saved_names) {
    const char* v = std::getenv(name);
    saved.emplace_back(v ? v : "", v != nullptr);
  }
  ::setenv("TERMINFO", "/t1", 1);
  ::setenv("HOME", "/home/u", 1);
  ::setenv("TERMINFO_DIRS", "/a::/b", 1);
  // The empty element between the colons in /a::/b stands for the system directories, which
  // therefore come between /a and /b.
  const std::vector<std::string> expected = {
      "/t1",           "/home/u/.terminfo",   "/a", "/etc/terminfo",
      "/lib/terminfo", "/usr/share/terminfo", "/b"};
  // A failed EXPECT lets the test run on, so the environment is still restored below.
  EXPECT_EQ(terminfo_directories(), expected);
  ::unsetenv("TERMINFO");
  ::unsetenv("TERMINFO_DIRS");
  const std::vector<std::string> plain = {"/home/u/.terminfo", "/etc/terminfo", "/lib/terminfo",
                                          "/usr/share/terminfo"};
  EXPECT_EQ(terminfo_directories(), plain);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].second) {
      ::setenv(saved_names[i], saved[i].first.c_str(), 1);
    } else {
      ::unsetenv(saved_names[i]);
    }
  }
}

// The system's own database, where it is installed: tic's real output.
TEST(Terminfo, SystemDatabase) {
  const std::vector<std::string> dirs = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  bool any = false;
  // A database that files xterm only under its hex directory, 78, does not count here, and the
  // test is skipped.
  for (const auto& dir : dirs) any = any || std::filesystem::exists(dir + "/x/xterm");
  if (!any) GTEST_SKIP() << "no xterm entry installed";
  EXPECT_EQ(cursor_addressing("xterm", dirs), cursor_placement::yes);
  EXPECT_EQ(cursor_addressing("dumb", dirs), cursor_placement::no);
}

}  // namespace
}  // namespace subprog::platform
