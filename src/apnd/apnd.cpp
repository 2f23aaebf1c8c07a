// SPDX-License-Identifier: MIT
// apnd SOURCE DEST: appends the text of one DOS text file to another, after
// the start-up heading and key-wait prompt; any other argument count writes
// the usage text.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include <subprog/command.hpp>
#include <subprog/console.hpp>
#include <subprog/filetest.hpp>
#include <subprog/fstream.hpp>
#include <subprog/gr_txt.hpp>

namespace {

// ---- What the command sets for itself, before the start-up object --------

// The command's arguments, for the set-up below, which runs before main:
// the C library hands them to the functions of .init_array as to main, and
// this one runs before every static object of the command.
int setup_argc = 0;
char** setup_argv = nullptr;

__attribute__((constructor(101))) void note_arguments(int argc, char** argv, char** /*envp*/) {
  setup_argc = argc;
  setup_argv = argv;
}

// Whether `name` is the file or pipe that standard input is (`apnd
// /dev/stdin DEST`, or the source's own name with standard input on it).
bool is_standard_input(const char* name) {
  struct stat named {};
  struct stat input {};
  return ::stat(name, &named) == 0 && ::fstat(0, &input) == 0 && named.st_dev == input.st_dev &&
         named.st_ino == input.st_ino;
}

// The library changes none of this: a standard descriptor the caller closed
// is put on /dev/null, and SIGPIPE and SIGXFSZ raised by the system for one
// of the command's own writes (a standard output whose reader has gone, a
// file past `ulimit -f`) let that write fail (EPIPE, EFBIG) and the run go
// on, while the same signals sent by another process end it like any
// ending signal, the destination put back first. A source that is standard
// input itself is the text to append, every byte of it: the start-up
// prompt takes its key from the terminal instead (or, with none, goes on as
// at the end of its input).
struct command_setup {
  command_setup() noexcept {
    subprog::open_closed_standard_descriptors();
    subprog::pass_own_write_signals();
    if (setup_argc == 3 && is_standard_input(setup_argv[1])) subprog::keys_from_terminal_only();
    // The heading, the usage text and the prompt are code page 866 text,
    // whatever the environment asks of other programs.
    (void)subprog::choose_code_page(866, SUBPROG_TEXT_CODE_PAGE);
  }
};

// Why the run ends with status 1, on standard error as a Linux command
// says it, "apnd: NAME: REASON", once the terminal has been given back:
// the console gives it back in an exit handler registered at its first
// call (while the start-up object is made), and exit handlers run in the
// reverse order of their registration, so this one is registered first.
class exit_report {
 public:
  exit_report() noexcept { (void)std::atexit(say); }

  static void note(const char* name, std::string reason) {
    // Never freed: the exit handler reads it after the static objects made
    // later than this one are gone.
    if (failure_ == nullptr) failure_ = new failure{name, std::move(reason)};
  }

 private:
  struct failure {
    std::string name;
    std::string reason;
  };

  static void say() {
    if (failure_ != nullptr) subprog::report_failure(failure_->name, failure_->reason);
  }

  static inline failure* failure_ = nullptr;
};

const command_setup setup;
const exit_report report_at_exit;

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

// The reason a file failed, in the system's words (strerror), or in the
// command's own where it refused on its own: the streams refuse an existing
// file with no write permission bit, even to the superuser.
std::string reason(const char* name, int error, bool for_writing) {
  struct stat st {};
  if (for_writing && error == EACCES && ::stat(name, &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & 0222) == 0) {
    return "read-only file";
  }
  return std::strerror(error);
}

// Appends the text of `source` to `dest`. A file that fails to open, or a
// copy that fails and has put the destination back, ends the program through
// filetest with "error file" and status 1, the reason noted for the exit.
void append(const char* source, const char* dest) {
  subprog::ifstream r(source, std::ios::in);
  if (!r) exit_report::note(source, reason(source, errno, false));
  subprog::filetest(r);
  subprog::ofstream w(dest, std::ios::app);
  if (!w) exit_report::note(dest, reason(dest, errno, true));
  subprog::filetest(w);
  subprog::copy_text(r, w);
  const int error = errno;
  if (w.bad()) exit_report::note(dest, reason(dest, error, true));
  if (r.bad()) exit_report::note(source, reason(source, error, false));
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
