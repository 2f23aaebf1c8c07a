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

// One of the library's output streams: stdout (descriptor 1, DOS text) or
// stderr (descriptor 2, the program's bytes as they are).
struct output_side {
  int fd = 1;
  // The C library's own stream, kept when the library's takes its place:
  // the program's fclose or freopen ends up on it, as it would without the
  // library, and leaves stdout or stderr pointing at it (a closed stream
  // after fclose, which later calls meet as they would without the
  // library).
  FILE* c_own = nullptr;
  // The library's stream while it is stdout's (stderr's); null before the
  // start-up and once the program has closed or reopened it.
  std::atomic<FILE*> active{nullptr};
  // The library's stream as made, until it is closed: also after a freopen
  // made it step aside, since the program may still hold it.
  FILE* made = nullptr;
  // The orientation the stream has taken, as fwide answers: 0 none yet, -1
  // bytes (the first output was bytes), 1 wide (the first was wide).
  // Guarded by the stream's lock, as the writes are.
  int orientation = 0;
  // Wide output is being written through the byte stream: its bytes do not
  // make the stream byte-oriented.
  bool writing_wide = false;
  // The conversion state of wide output, for encodings with shift states.
  mbstate_t wide_state{};
};

output_side out_side;
output_side err_side;

// The C library's own stdin, and the library's stdin while it is stdin.
FILE* c_stdin = nullptr;
std::atomic<FILE*> text_in{nullptr};

// The stream the program's stdout (stderr) is now, for text written
// through the library's stream after it stepped aside.
FILE* current_stream(const output_side& side) { return side.fd == 1 ? stdout : stderr; }

void set_current_stream(const output_side& side, FILE* stream) {
  (side.fd == 1 ? stdout : stderr) = stream;
}

// Stepped aside for a freopen: text written through the stream the program
// kept goes where stdout (stderr) goes now, unconverted, as it would
// without the library (where the kept stream is the reopened one).
ssize_t write_aside(const output_side& side, const char* data, std::size_t size) {
  const std::size_t n = std::fwrite(data, 1, size, current_stream(side));
  return n > 0 || size == 0 ? static_cast<ssize_t>(n) : -1;
}

// stdout's own writing: the text in DOS text mode (LF -> CR LF), to the
// console or to descriptor 1. Returns the bytes of `data` taken: all of
// them, or those before a failed piece (-1 when that is the first).
ssize_t write_text(const char* data, std::size_t size) {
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
  return static_cast<ssize_t>(size);
}

// The write function of the library's stdout and stderr, whose side is the
// cookie; stdio calls it under the stream's lock. stdout's text goes out
// by write_text; stderr's, the program's bytes as they are, to descriptor
// 2 after what the console holds for the terminal, so that the two come
// out in the order the program wrote them (console_write_stderr). Returns
// the bytes of `data` taken; errno is left as it was unless a write fails.
ssize_t write_output(void* cookie, const char* data, std::size_t size) {
  output_side& side = *static_cast<output_side*>(cookie);
  if (side.active.load() == nullptr) return write_aside(side, data, size);
  const int saved_errno = errno;
  const auto all = static_cast<ssize_t>(size);
  if (side.fd == 1) {
    const ssize_t taken = write_text(data, size);
    if (taken != all) return taken;
  } else if (!console_write_stderr(data, size)) {
    return -1;
  }
  if (side.orientation == 0 && !side.writing_wide) side.orientation = -1;
  errno = saved_errno;
  return all;
}

// The seek function of stdout and stderr, for ftell, fseek and their kin:
// the descriptor's own offset, which for stdout counts every LF written as
// its two bytes CR LF. The C library adds the bytes the stream still holds
// to what this gives for its position (a seek from the current position by
// 0); each LF among stdout's is added here once more, for the CR it gains
// when it is written (stderr holds nothing, its bytes written as they
// are). Other seeks come after the held text was written. A terminal or a
// pipe cannot seek (ESPIPE), as without the library.
int seek_output(void* cookie, off64_t* position, int whence) {
  const output_side& side = *static_cast<const output_side*>(cookie);
  off64_t crs = 0;
  const FILE* text = side.made;
  if (side.fd == 1 && whence == SEEK_CUR && text != nullptr &&
      text->_IO_write_ptr > text->_IO_write_base) {
    const char* at = text->_IO_write_base;
    const char* end = text->_IO_write_ptr;
    while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr) {
      ++crs;
      ++at;
    }
  }
  const off64_t offset = ::lseek64(side.fd, *position, whence);
  if (offset < 0) return -1;
  *position = offset + crs;
  return 0;
}

// fclose(stdout) or fclose(stderr), called from inside it once the held
// text is written and before the library's stream is freed: the C
// library's own stream closed in its place, as fclose would close it (the
// descriptor closed, close's result and errno), and made stdout (stderr)
// again, so that later calls meet a closed stream.
int close_output(void* cookie) {
  output_side& side = *static_cast<output_side*>(cookie);
  const bool own = side.active.exchange(nullptr) != nullptr;
  side.made = nullptr;
  FILE* closing = side.c_own;
  if (own) {
    // What the console does to give the descriptor up (its checks of the
    // terminal) leaves errno as fclose found it.
    const int saved_errno = errno;
    console_standard_stream_closing(side.fd);
    errno = saved_errno;
    set_current_stream(side, closing);
    // fwide on the closed stream answers as it would have.
    if (side.orientation != 0) (void)fwide(closing, side.orientation);
  }
  return std::fclose(closing);
}

// The buffer of std::cout (std::cerr, std::clog): none of its own; every
// character and every insertion goes straight to stdout (stderr), whose
// lock keeps it whole. One class for both descriptors, so that the program
// starts with one table of virtual functions to bind, not one for each.
class output_streambuf final : public std::streambuf {
 public:
  explicit output_streambuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    return std::fputc(traits_type::to_char_type(ch), stream()) == EOF ? traits_type::eof() : ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), stream()));
  }
  int sync() override { return std::fflush(stream()) == 0 ? 0 : -1; }

 private:
  FILE* stream() const { return fd_ == 1 ? stdout : stderr; }
  int fd_;
};

// Never destroyed: output may still be written by exit handlers.
alignas(output_streambuf) unsigned char cout_buf_storage[sizeof(output_streambuf)];
alignas(output_streambuf) unsigned char cerr_buf_storage[sizeof(output_streambuf)];
alignas(output_streambuf) unsigned char clog_buf_storage[sizeof(output_streambuf)];

// The buffer of std::wcout (std::wcerr, std::wclog): none of its own
// either; its characters go to stdout (stderr) as putwc writes them
// (write_wide_output), or, once that is the C library's own stream again,
// through that stream's own wide output.
class wide_output_streambuf final : public std::wstreambuf {
 public:
  explicit wide_output_streambuf(output_side& side) : side_(side) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const wchar_t c = traits_type::to_char_type(ch);
    return put(&c, 1) == 1 ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const wchar_t* s, std::streamsize n) override { return put(s, n); }
  int sync() override { return std::fflush(current_stream(side_)) == 0 ? 0 : -1; }

 private:
  std::streamsize put(const wchar_t* s, std::streamsize n) {
    FILE* text = side_.active.load();
    if (text == nullptr) {
      FILE* out = current_stream(side_);
      flockfile(out);
      std::streamsize k = 0;
      while (k < n && fputwc_unlocked(s[k], out) != WEOF) ++k;
      funlockfile(out);
      return k;
    }
    flockfile(text);
    const long written =
        write_wide_output(text, s, static_cast<std::size_t>(n), on_byte_stream::low_bytes);
    funlockfile(text);
    return written < 0 ? 0 : n;
  }

  output_side& side_;
};

alignas(wide_output_streambuf) unsigned char wcout_buf_storage[sizeof(wide_output_streambuf)];
alignas(wide_output_streambuf) unsigned char wcerr_buf_storage[sizeof(wide_output_streambuf)];
alignas(wide_output_streambuf) unsigned char wclog_buf_storage[sizeof(wide_output_streambuf)];

// The library's stream that `stream` is, while it is one of them: null for
// every other stream.
output_side* side_of(const FILE* stream) {
  if (stream == nullptr) return nullptr;
  if (stream == out_side.active.load()) return &out_side;
  if (stream == err_side.active.load()) return &err_side;
  return nullptr;
}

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

// Makes the library's stream for `side` the program's stdout (stderr):
// `fd` kept as its descriptor, for fileno and isatty. False when it could
// not be made (no memory): the host's stream stays as it is.
bool take_place(output_side& side, int mode, std::size_t size) {
  const cookie_io_functions_t io{nullptr, write_output, seek_output, close_output};
  FILE* stream = ::fopencookie(&side, "w", io);
  if (stream == nullptr) return false;
  stream->_fileno = side.fd;
  (void)::setvbuf(stream, nullptr, mode, size);
  FILE*& current = side.fd == 1 ? stdout : stderr;
  (void)std::fflush(current);  // anything written before this moment
  side.c_own = current;
  side.made = stream;
  side.active.store(stream);
  current = stream;
  return true;
}

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The standard streams may not be constructed yet this early.
  static const std::ios_base::Init streams_ready;

  out_side.fd = 1;
  err_side.fd = 2;
  struct stat st {};
  const bool char_device = ::fstat(1, &st) == 0 && S_ISCHR(st.st_mode);
  if (!take_place(out_side, char_device ? _IONBF : _IOFBF, kBufferSize)) return;
  std::cout.rdbuf(new (cout_buf_storage) output_streambuf(1));
  if (char_device) std::cout.setf(std::ios_base::unitbuf);
  std::wcout.rdbuf(new (wcout_buf_storage) wide_output_streambuf(out_side));
  // Standard error as the C library has it, unbuffered, its bytes as they
  // are; the library's stream only keeps it in order with the console.
  if (take_place(err_side, _IONBF, 0)) {
    std::cerr.rdbuf(new (cerr_buf_storage) output_streambuf(2));
    std::clog.rdbuf(new (clog_buf_storage) output_streambuf(2));
    std::wcerr.rdbuf(new (wcerr_buf_storage) wide_output_streambuf(err_side));
    std::wclog.rdbuf(new (wclog_buf_storage) wide_output_streambuf(err_side));
    console_attach_standard_error();
  }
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

FILE* library_stdout() noexcept { return out_side.active.load(); }

FILE* library_stdin() noexcept { return text_in.load(); }

bool is_library_output(const FILE* stream) noexcept { return side_of(stream) != nullptr; }

FILE* step_aside_output(FILE* stream) noexcept {
  output_side* side = side_of(stream);
  if (side == nullptr) return stream;
  FILE* text = side->made;
  flockfile(text);
  (void)fflush_unlocked(text);  // its text goes out as it was written
  side->active.store(nullptr);
  side->orientation = 0;
  side->wide_state = mbstate_t{};
  console_standard_stream_closing(side->fd);
  set_current_stream(*side, side->c_own);
  funlockfile(text);
  return side->c_own;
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

int library_output_orientation(FILE* stream, int mode) noexcept {
  output_side* side = side_of(stream);
  if (side == nullptr) return 0;
  if (side->orientation == 0) {
    const FILE* text = side->made;
    if (text != nullptr && text->_IO_write_ptr > text->_IO_write_base) {
      side->orientation = -1;  // bytes held: the first output was bytes
    } else if (mode != 0) {
      side->orientation = mode > 0 ? 1 : -1;
    }
  }
  return side->orientation;
}

long write_wide_output(FILE* stream, const wchar_t* text, std::size_t n,
                       on_byte_stream bytes_only) noexcept {
  output_side* side = side_of(stream);
  if (side == nullptr) return -1;
  FILE* out = side->made;
  const bool low_bytes = library_output_orientation(stream, 1) < 0;
  if (low_bytes && bytes_only == on_byte_stream::refuse) return -1;
  constexpr std::size_t kPiece = 256;
  char bytes[kPiece + MB_LEN_MAX];
  std::size_t held = 0;
  bool converted = true;
  bool written = true;
  side->writing_wide = true;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t m = low_bytes ? (bytes[held] = static_cast<char>(text[k]), 1)
                                    : wcrtomb(bytes + held, text[k], &side->wide_state);
    if (m == static_cast<std::size_t>(-1)) {  // EILSEQ: no such character here
      side->wide_state = mbstate_t{};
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
  side->writing_wide = false;
  return converted && written ? static_cast<long>(n) : -1;
}

}  // namespace subprog::platform

extern "C" void subprog_standard_streams() noexcept { subprog::platform::install(); }
