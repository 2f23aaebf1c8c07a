// SPDX-License-Identifier: MIT
#include "stdstreams/standard_streams.hpp"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "sys/sysio.hpp"
#include "terminal/console.hpp"
#include "text/textmode.hpp"

namespace subprog::platform {
namespace {

// Bytes of stdout's buffer when it is not the terminal, and of a piece of
// text converted at a time.
constexpr std::size_t kBufferSize = 4096;

// Where descriptor 1 leads, decided at the first write rather than at
// start-up, so that the console finds its terminal only once something is
// written.
// Atomic although stdio's lock serialises the writes: a forked child's
// handler resets it, and the decision may be taken on any thread.
enum class destination { unknown, console, descriptor };
std::atomic<destination> stdout_destination{destination::unknown};

// A forked child decides afresh: it may put descriptor 1 elsewhere before
// it writes (a file, a pipe to its parent).
void forget_destination() { stdout_destination.store(destination::unknown); }

// The C library's own stdout and stdin, kept when the library's streams
// take their places: the program's fclose or freopen of stdout or stdin
// ends up on them, as it would without the library, and leaves stdout and
// stdin pointing at them (a closed stream after fclose, which later calls
// meet as they would without the library).
FILE* c_stdout = nullptr;
FILE* c_stdin = nullptr;

// The library's streams while they are stdout's and stdin's; null before
// the start-up and once the program has closed or reopened them.
std::atomic<FILE*> text_out{nullptr};
std::atomic<FILE*> text_in{nullptr};
// The library's stdout as made, until it is closed: also after a freopen
// made it step aside, since the program may still hold it.
FILE* text_stream = nullptr;

// The orientation the library's stdout has taken, as fwide answers: 0 none
// yet, -1 bytes (the first output was bytes), 1 wide (the first was wide).
// Guarded by the stream's lock, as the writes are.
int orientation = 0;
// Wide output is being written through the byte stream: its bytes do not
// make the stream byte-oriented.
bool writing_wide = false;
// The conversion state of wide output, for encodings with shift states.
mbstate_t wide_state{};

// The write function of stdout: the text in DOS text mode (LF -> CR LF),
// to the console or to descriptor 1. stdio calls it under the stream's
// lock. Returns the bytes of `data` taken: all of them, or those before a
// failed piece. errno is left as it was unless a write fails.
ssize_t write_text(void* /*cookie*/, const char* data, std::size_t size) {
  if (text_out.load() == nullptr) {
    // Stepped aside for a freopen: text written through the stream the
    // program kept goes where stdout goes now, unconverted, as it would
    // without the library (where the kept stream is the reopened one).
    const std::size_t n = std::fwrite(data, 1, size, stdout);
    return n > 0 || size == 0 ? static_cast<ssize_t>(n) : -1;
  }
  const int saved_errno = errno;
  destination to = stdout_destination.load();
  if (to == destination::unknown) {
    to = console_is_terminal(1) ? destination::console : destination::descriptor;
    stdout_destination.store(to);
  }
  char encoded[2 * kBufferSize];
  std::size_t taken = 0;
  while (taken < size) {
    const std::size_t n = size - taken < kBufferSize ? size - taken : kBufferSize;
    const std::size_t m = encode_text(data + taken, n, encoded);
    const bool written = to == destination::console ? console_write_stdout(encoded, m)
                                                    : sys_write_full(1, encoded, m);
    if (!written) return taken > 0 ? static_cast<ssize_t>(taken) : -1;
    taken += n;
  }
  if (orientation == 0 && !writing_wide) orientation = -1;
  errno = saved_errno;
  return static_cast<ssize_t>(size);
}

// The seek function of stdout, for ftell, fseek and their kin: descriptor
// 1's own offset, which counts every LF written as its two bytes CR LF. The
// C library adds the bytes the stream still holds to what this gives for
// its position (a seek from the current position by 0); each LF among
// them is added here once more, for the CR it gains when it is written.
// Other seeks come after the held text was written. A terminal or a pipe
// cannot seek (ESPIPE), as without the library.
int seek_text(void* /*cookie*/, off64_t* position, int whence) {
  off64_t crs = 0;
  const FILE* text = text_stream;
  if (whence == SEEK_CUR && text != nullptr && text->_IO_write_ptr > text->_IO_write_base) {
    const char* at = text->_IO_write_base;
    const char* end = text->_IO_write_ptr;
    while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr) {
      ++crs;
      ++at;
    }
  }
  const off64_t offset = ::lseek64(1, *position, whence);
  if (offset < 0) return -1;
  *position = offset + crs;
  return 0;
}

// fclose(stdout), called from inside it once the held text is written and
// before the library's stream is freed: glibc's own stdout closed in its
// place, as fclose would close it (descriptor 1 closed, close's result and
// errno), and made stdout again, so that later calls meet a closed stream.
int close_text(void* /*cookie*/) {
  const bool own = text_out.exchange(nullptr) != nullptr;
  text_stream = nullptr;
  FILE* closing = c_stdout;
  if (own) {
    // What the console does to give the descriptor up (its checks of the
    // terminal) leaves errno as fclose found it.
    const int saved_errno = errno;
    console_standard_stream_closing(1);
    errno = saved_errno;
    stdout = closing;
    // fwide on the closed stream answers as it would have.
    if (orientation != 0) (void)fwide(closing, orientation);
  }
  return std::fclose(closing);
}

// std::cout's buffer: none of its own; every character and every insertion
// goes straight to stdout, whose lock keeps it whole.
class stdout_streambuf final : public std::streambuf {
 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    return std::fputc(traits_type::to_char_type(ch), stdout) == EOF ? traits_type::eof() : ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), stdout));
  }
  int sync() override { return std::fflush(stdout) == 0 ? 0 : -1; }
};

// Never destroyed: output may still be written by exit handlers.
alignas(stdout_streambuf) unsigned char cout_buf_storage[sizeof(stdout_streambuf)];

// std::wcout's buffer: none of its own either; its characters go to stdout
// as putwc writes them (write_wide_stdout), or, once stdout is the C
// library's own stream again, through that stream's own wide output.
class stdout_wide_streambuf final : public std::wstreambuf {
 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const wchar_t c = traits_type::to_char_type(ch);
    return put(&c, 1) == 1 ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const wchar_t* s, std::streamsize n) override { return put(s, n); }
  int sync() override { return std::fflush(stdout) == 0 ? 0 : -1; }

 private:
  static std::streamsize put(const wchar_t* s, std::streamsize n) {
    FILE* text = text_out.load();
    if (text == nullptr) {
      FILE* out = stdout;
      flockfile(out);
      std::streamsize k = 0;
      while (k < n && fputwc_unlocked(s[k], out) != WEOF) ++k;
      funlockfile(out);
      return k;
    }
    flockfile(text);
    const long written =
        write_wide_stdout(s, static_cast<std::size_t>(n), on_byte_stream::low_bytes);
    funlockfile(text);
    return written < 0 ? 0 : n;
  }
};

alignas(stdout_wide_streambuf) unsigned char wcout_buf_storage[sizeof(stdout_wide_streambuf)];

// One line at most of the stream stdin is now, for a read through the
// library's stdin stream that the program kept after a freopen.
ssize_t read_line_from(FILE* in, char* buf, std::size_t size) {
  std::size_t n = 0;
  int ch = 0;
  while (n < size && (ch = std::getc(in)) != EOF) {
    buf[n++] = static_cast<char>(ch);
    if (ch == '\n') break;
  }
  return static_cast<ssize_t>(n);
}

// The read function of stdin on a terminal: a line of console line input
// when descriptor 0 is the console's terminal, the terminal's own bytes
// otherwise.
ssize_t read_text(void* /*cookie*/, char* buf, std::size_t size) {
  if (text_in.load() == nullptr) return read_line_from(stdin, buf, size);
  if (console_takes_line_input()) return console_read_line(buf, size);
  return sys_read(0, buf, size);
}

// fclose(stdin): as close_text, for descriptor 0 and glibc's own stdin. The
// console gives the terminal back first where it holds it through 0.
int close_input(void* /*cookie*/) {
  FILE* closing = c_stdin;
  if (text_in.exchange(nullptr) != nullptr) {
    const int saved_errno = errno;
    console_standard_stream_closing(0);
    errno = saved_errno;
    stdin = closing;
  }
  return std::fclose(closing);
}

// std::cin's buffer: every character from stdin, one at a time, so that
// std::cin and stdio share what was read (as the standard streams do when
// they are synchronised with stdio).
class stdin_streambuf final : public std::streambuf {
 protected:
  int_type underflow() override {
    const int ch = std::getc(stdin);
    if (ch == EOF) return traits_type::eof();
    (void)std::ungetc(ch, stdin);
    return ch;
  }
  int_type uflow() override {
    const int ch = std::getc(stdin);
    return ch == EOF ? traits_type::eof() : ch;
  }
  int_type pbackfail(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::eof();
    return std::ungetc(traits_type::to_char_type(ch), stdin) == EOF ? traits_type::eof() : ch;
  }
};

alignas(stdin_streambuf) unsigned char cin_buf_storage[sizeof(stdin_streambuf)];

// Standard input through the console's line input, when it is a terminal
// at start-up; otherwise (a file, a pipe) stdin and std::cin stay as they
// are.
void install_input() {
  if (::isatty(0) != 1) return;
  const cookie_io_functions_t io{read_text, nullptr, nullptr, close_input};
  FILE* text = ::fopencookie(nullptr, "r", io);
  if (text == nullptr) return;
  text->_fileno = 0;
  c_stdin = stdin;
  text_in.store(text);
  stdin = text;
  std::cin.rdbuf(new (cin_buf_storage) stdin_streambuf());
  console_attach_standard_input();
}

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The standard streams may not be constructed yet this early.
  static const std::ios_base::Init streams_ready;

  const cookie_io_functions_t io{nullptr, write_text, seek_text, close_text};
  FILE* text = ::fopencookie(nullptr, "w", io);
  if (text == nullptr) return;  // no memory: the host's streams as they are
  // The descriptor it writes, for fileno(stdout) and isatty(fileno(stdout)).
  text->_fileno = 1;
  struct stat st {};
  const bool char_device = ::fstat(1, &st) == 0 && S_ISCHR(st.st_mode);
  (void)::setvbuf(text, nullptr, char_device ? _IONBF : _IOFBF, kBufferSize);
  (void)std::fflush(stdout);  // anything written before this moment
  c_stdout = stdout;
  text_stream = text;
  text_out.store(text);
  stdout = text;

  auto* buf = new (cout_buf_storage) stdout_streambuf();
  std::cout.rdbuf(buf);
  if (char_device) std::cout.setf(std::ios_base::unitbuf);
  std::wcout.rdbuf(new (wcout_buf_storage) stdout_wide_streambuf());
  install_input();
  (void)::pthread_atfork(nullptr, nullptr, forget_destination);
  console_attach_standard_streams();
}

// Runs before the program's own static objects (the start-up heading among
// them), so nothing reaches stdout or std::cout before the path is in place.
struct installer {
  installer() { install(); }
};
__attribute__((init_priority(101))) const installer install_at_start;

}  // namespace

FILE* library_stdout() noexcept { return text_out.load(); }

FILE* library_stdin() noexcept { return text_in.load(); }

FILE* step_aside_stdout() noexcept {
  FILE* text = text_out.load();
  if (text == nullptr) return stdout;
  flockfile(text);
  (void)fflush_unlocked(text);  // its text goes out as it was written: DOS text
  text_out.store(nullptr);
  orientation = 0;
  wide_state = mbstate_t{};
  console_standard_stream_closing(1);
  stdout = c_stdout;
  funlockfile(text);
  return c_stdout;
}

FILE* step_aside_stdin() noexcept {
  FILE* text = text_in.load();
  if (text == nullptr) return stdin;
  flockfile(text);
  text_in.store(nullptr);
  console_standard_stream_closing(0);
  stdin = c_stdin;
  funlockfile(text);
  return c_stdin;
}

int library_stdout_orientation(int mode) noexcept {
  if (orientation == 0) {
    const FILE* text = text_stream;
    if (text != nullptr && text->_IO_write_ptr > text->_IO_write_base) {
      orientation = -1;  // bytes held: the first output was bytes
    } else if (mode != 0) {
      orientation = mode > 0 ? 1 : -1;
    }
  }
  return orientation;
}

long write_wide_stdout(const wchar_t* text, std::size_t n, on_byte_stream bytes_only) noexcept {
  FILE* out = text_out.load();
  if (out == nullptr) return -1;
  const bool low_bytes = library_stdout_orientation(1) < 0;
  if (low_bytes && bytes_only == on_byte_stream::refuse) return -1;
  constexpr std::size_t kPiece = 256;
  char bytes[kPiece + MB_LEN_MAX];
  std::size_t held = 0;
  bool converted = true;
  bool written = true;
  writing_wide = true;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t m = low_bytes ? (bytes[held] = static_cast<char>(text[k]), 1)
                                    : wcrtomb(bytes + held, text[k], &wide_state);
    if (m == static_cast<std::size_t>(-1)) {  // EILSEQ: no such character here
      wide_state = mbstate_t{};
      converted = false;
      break;
    }
    held += m;
    if (held >= kPiece) {
      written = fwrite_unlocked(bytes, 1, held, out) == held;
      held = 0;
      if (!written) break;
    }
  }
  if (written && held > 0) {
    const int saved_errno = errno;  // EILSEQ, when the conversion stopped
    written = fwrite_unlocked(bytes, 1, held, out) == held;
    if (written) errno = saved_errno;
  }
  writing_wide = false;
  return converted && written ? static_cast<long>(n) : -1;
}

}  // namespace subprog::platform

extern "C" void subprog_standard_streams() noexcept { subprog::platform::install(); }
