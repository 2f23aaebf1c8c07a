#include "stdstreams/stdout.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <new>
#include <streambuf>

#include "sys/sysio.hpp"
#include "terminal/console.hpp"
#include "text/textmode.hpp"

namespace subprog::platform {
namespace {

// Text-mode buffer on descriptor 1. Characters collect in `pending_`; a
// flush converts them (LF -> CR LF) into `encoded_` and hands them on.
class text_stdout_buf final : public std::streambuf {
 public:
  text_stdout_buf() { setp(pending_, pending_ + kSize); }

  int sync() override { return flush_pending() ? 0 : -1; }

 protected:
  int_type overflow(int_type ch) override {
    if (!flush_pending()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }

 private:
  static constexpr std::size_t kSize = 4096;

  bool flush_pending() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    if (n == 0) return true;
    const std::size_t m = encode_text(pending_, n, encoded_);
    setp(pending_, pending_ + kSize);
    // Decided at the first output rather than at start-up, so that the
    // console is not opened before anything is written.
    if (to_console_ < 0) to_console_ = console_is_terminal(1) ? 1 : 0;
    if (to_console_ == 1) return console_write_stdout(encoded_, m);
    // A closed descriptor or a reader that went away loses the text but
    // never the program's exit status.
    return sys_write_full(1, encoded_, m);
  }

  int to_console_ = -1;  // unknown until the first flush
  char pending_[kSize];
  char encoded_[2 * kSize];
};

alignas(text_stdout_buf) unsigned char buf_storage[sizeof(text_stdout_buf)];
bool installed = false;

void flush_at_exit() { std::cout.flush(); }

void install() {
  if (installed) return;
  installed = true;
  // The standard streams may not be constructed yet this early.
  static std::ios_base::Init streams_ready;

  // A standard descriptor that the caller closed is put on /dev/null, so
  // that no file the program opens later takes its number and receives the
  // program's output by mistake.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      } else if (null_fd == fd) {
        ::fcntl(fd, F_SETFD, 0);
      }
    }
  }

  struct stat st {};
  const bool open = ::fstat(1, &st) == 0;
  const bool char_device = open && S_ISCHR(st.st_mode);

  // A reader that goes away must not kill the program with SIGPIPE: the
  // write fails with EPIPE instead, and the exit status stays the program's.
  (void)::signal(SIGPIPE, SIG_IGN);

  // Never destroyed: output may still be written by exit handlers.
  auto* buf = new (buf_storage) text_stdout_buf();
  std::cout.rdbuf(buf);
  if (char_device) std::cout.setf(std::ios_base::unitbuf);
  (void)std::atexit(flush_at_exit);  // fails only past 32 handlers
}

// Runs before the program's own static objects (the start-up heading among
// them), so nothing reaches std::cout before its buffer is in place.
struct installer {
  installer() { install(); }
};
__attribute__((init_priority(101))) installer install_at_start;

}  // namespace

void use_text_stdout() noexcept { install(); }

}  // namespace subprog::platform

// The symbol the library's link options name (-u subprog_text_stdout, in
// the CMake target and the pkg-config flags): it makes the linker take this
// unit from the archive, and with it the installer above, for every program
// that links the library, whichever routines the program names.
extern "C" void subprog_text_stdout() noexcept { subprog::platform::use_text_stdout(); }
