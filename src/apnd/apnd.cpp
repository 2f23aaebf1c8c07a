// apnd SOURCE DEST: appends the text of one DOS text file to another, after
// the start-up heading and key-wait prompt; any other argument count writes
// the usage text.
#include <iostream>

#include <subprog/filetest.hpp>
#include <subprog/fstream.hpp>
#include <subprog/gr_txt.hpp>

#include "sys/process.hpp"
#include "sys/signals.hpp"

namespace {

// What the command sets for itself before the start-up object writes
// anything (the library changes none of it): a standard descriptor the
// caller closed is put on /dev/null, and a write to a standard output whose
// reader went away fails (EPIPE) without ending the run, while a SIGPIPE
// sent by another process ends it like any ending signal.
struct command_setup {
  command_setup() {
    subprog::platform::open_closed_standard_descriptors();
    subprog::platform::pass_own_broken_pipes();
  }
};
const command_setup setup;

}  // namespace

// The start-up object: heading and key-wait prompt before main runs.
subprog::Gr_txt ob;

namespace {

// The usage text in code page 866, four lines each starting with a break:
//   наберите в командной строке: / apnd <пробел> /
//   <имя файла для считывания> <пробел> / <имя файла для записи>
constexpr char kUsage1[] =
    "\n\xAD\xA0\xA1\xA5\xE0\xA8\xE2\xA5 \xA2 \xAA\xAE\xAC\xA0\xAD\xA4\xAD\xAE\xA9 "
    "\xE1\xE2\xE0\xAE\xAA\xA5: ";
constexpr char kUsage2[] = "\napnd <\xAF\xE0\xAE\xA1\xA5\xAB>";
constexpr char kUsage3[] =
    "\n<\xA8\xAC\xEF \xE4\xA0\xA9\xAB\xA0 \xA4\xAB\xEF \xE1\xE7\xA8\xE2\xEB\xA2\xA0\xAD\xA8\xEF> "
    "<\xAF\xE0\xAE\xA1\xA5\xAB>";
constexpr char kUsage4[] =
    "\n<\xA8\xAC\xEF \xE4\xA0\xA9\xAB\xA0 \xA4\xAB\xEF \xA7\xA0\xAF\xA8\xE1\xA8>";
static_assert(sizeof kUsage1 - 1 == 30 && sizeof kUsage2 - 1 == 14);
static_assert(sizeof kUsage3 - 1 == 36 && sizeof kUsage4 - 1 == 23);

// Appends the text of `source` to `dest`. A file that fails to open, or a
// copy that fails and has put the destination back, ends the program through
// filetest with "error file" and status 1.
void append(const char* source, const char* dest) {
  subprog::ifstream r(source, std::ios::in);
  subprog::filetest(r);
  subprog::ofstream w(dest, std::ios::app);
  subprog::filetest(w);
  subprog::copy_text(r, w);
  subprog::filetest(w);
  subprog::filetest(r);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 3) {
    append(argv[1], argv[2]);
    return 0;
  }
  std::cout << kUsage1 << kUsage2 << kUsage3 << kUsage4;
  return 0;
}
