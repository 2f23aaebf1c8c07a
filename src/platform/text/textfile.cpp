// SPDX-License-Identifier: MIT
#include "text/textfile.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "sys/sysio.hpp"
#include "text/textmode.hpp"

namespace subprog::platform {
namespace {

// The links an open follows before it gives up (the kernel's own limit).
constexpr int kMaxLinkHops = 40;

bool has(std::ios_base::openmode mode, std::ios_base::openmode bit) { return (mode & bit) != 0; }

// The open(2) flags for a stream open mode; -1 for a combination the
// standard streams do not accept either.
int open_flags(std::ios_base::openmode mode) {
  const bool in = has(mode, std::ios_base::in);
  const bool out = has(mode, std::ios_base::out);
  const bool app = has(mode, std::ios_base::app);
  const bool trunc = has(mode, std::ios_base::trunc);
  if (app && trunc) return -1;
  if (in && !out && !app) return trunc ? -1 : O_RDONLY;
  const int access = in ? O_RDWR : O_WRONLY;
  if (app) return access | O_CREAT | O_APPEND;
  if (!out) return -1;
  if (in) return trunc ? access | O_CREAT | O_TRUNC : access;
  return access | O_CREAT | O_TRUNC;
}

// Where an O_CREAT open of `name` makes the file, as `>>` in a shell does:
// `name` itself, or, when it is a symbolic link (or a chain of them) to a
// missing file, the path the last link leads to. Empty, errno set, when a
// link cannot be read or the chain is too long.
std::string creation_path(const char* name) {
  std::string path = name;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) == sizeof target) {
      errno = ENAMETOOLONG;
      return {};
    }
    std::string next(target, static_cast<std::size_t>(n));
    // A relative target is relative to the link's own folder.
    const std::size_t slash = path.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) next.insert(0, path, 0, slash + 1);
    path = std::move(next);
  }
  errno = ELOOP;
  return {};
}

// Opens `name` with the flags of `mode`; on success sets `fd_out`, what
// fstat found in `st_out` and, when this open created the file, the path it
// made in `created_path` (empty otherwise). False with errno set on failure.
bool open_file(const char* name, std::ios_base::openmode mode, int& fd_out, struct stat& st_out,
               std::string& created_path) {
  const int flags = open_flags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return false;
  }
  // Creation is tried apart from opening an existing file, so that the
  // write-permission check below applies to existing files only (a file this
  // open creates is writable through its descriptor whatever the umask), and
  // an existing file is emptied only after it passed that check.
  std::string made;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    fd = sys_open(name, flags & ~(O_CREAT | O_TRUNC | O_EXCL));
    if (fd >= 0 || errno != ENOENT || (flags & O_CREAT) == 0) break;
    std::string path = creation_path(name);
    if (path.empty()) break;
    fd = sys_open(path.c_str(), flags | O_EXCL, 0666);
    if (fd >= 0) made = std::move(path);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return false;
  const bool created = !made.empty();

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    sys_close(fd);
    errno = e;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    sys_close(fd);
    errno = EISDIR;
    return false;
  }
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  if (writes && !created && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    sys_close(fd);
    errno = EACCES;
    return false;
  }
  if ((flags & O_TRUNC) != 0 && !created && S_ISREG(st.st_mode) && !sys_ftruncate(fd, 0)) {
    const int e = errno;
    sys_close(fd);
    errno = e;
    return false;
  }
  fd_out = fd;
  st_out = st;
  created_path = std::move(made);
  return true;
}

}  // namespace

text_filebuf::~text_filebuf() { close(); }

bool text_filebuf::open(const char* name, std::ios_base::openmode mode) {
  if (is_open()) {
    errno = EBUSY;
    return false;
  }
  int fd = -1;
  std::string created_path;
  if (!open_file(name, mode, fd, st_, created_path)) return false;
  fd_ = fd;
  mode_ = mode;
  name_ = name;
  created_path_ = std::move(created_path);
  ended_ = false;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  // A stream that only appends starts at the end, where its writes land,
  // as the standard's append streams do (the C library's "a" open seeks
  // there); one that also reads starts at the beginning. A descriptor that
  // cannot seek stays as it is.
  if (has(mode, std::ios_base::app) && !has(mode, std::ios_base::in)) {
    ::lseek(fd_, 0, SEEK_END);
  }
  return true;
}

bool text_filebuf::close() {
  if (!is_open()) return false;
  const bool flushed = flush_put_area();
  const bool closed = sys_close(fd_);
  fd_ = -1;
  st_ = {};
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return flushed && closed;
}

bool text_filebuf::reopen() {
  if (!is_open()) return false;
  // The text held in the put area stays held, for the new file: it was
  // never meant for the one that is gone.
  int fd = -1;
  std::string created_path;
  struct stat st {};
  if (!open_file(name_.c_str(), mode_, fd, st, created_path)) return false;
  const bool closed = sys_close(fd_);
  fd_ = fd;
  st_ = st;
  created_path_ = std::move(created_path);
  setg(nullptr, nullptr, nullptr);
  return closed;
}

bool text_filebuf::ensure_buffers() {
  if (raw_) return true;
  get_.reset(new (std::nothrow) char[kBufferSize]);
  put_.reset(new (std::nothrow) char[kBufferSize]);
  raw_.reset(new (std::nothrow) char[2 * kBufferSize]);
  if (!get_ || !put_ || !raw_) {
    get_.reset();
    put_.reset();
    raw_.reset();
    return false;
  }
  return true;
}

bool text_filebuf::flush_put_area() {
  // No put area: nothing held, and the buffer stays as it is (reading, or
  // not used yet), so that the next write still comes through overflow.
  if (pbase() == nullptr) return true;
  const auto n = static_cast<std::size_t>(pptr() - pbase());
  setp(put_.get(), put_.get() + kBufferSize);
  if (n == 0) return true;
  const std::size_t m = encode_text(put_.get(), n, raw_.get());
  return sys_write_full(fd_, raw_.get(), m);
}

std::string text_filebuf::take_put_area() {
  if (pbase() == nullptr) return {};
  std::string held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(put_.get(), put_.get() + kBufferSize);
  return held;
}

std::string text_filebuf::take_read_ahead() {
  std::string held(gptr() ? gptr() : "", gptr() ? static_cast<std::size_t>(egptr() - gptr()) : 0);
  setg(nullptr, nullptr, nullptr);
  return held;
}

text_filebuf::int_type text_filebuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!is_open() || !has(mode_, std::ios_base::in) || ended_) return traits_type::eof();
  if (!ensure_buffers()) throw std::ios_base::failure("out of memory");
  // Text written and not yet sent goes first, so that a read sees it; then
  // the buffer is reading, and the next write comes through overflow.
  if (!flush_put_area()) throw std::ios_base::failure("write error");
  setp(nullptr, nullptr);
  for (;;) {
    const ssize_t got = sys_read(fd_, raw_.get(), kBufferSize);
    if (got < 0) throw std::ios_base::failure("read error");
    if (got == 0) return traits_type::eof();
    const text_step step = decode_text(raw_.get(), static_cast<std::size_t>(got), get_.get());
    raw_read_ = static_cast<std::size_t>(got);
    raw_used_ = step.in_used;
    ended_ = step.ended;
    setg(get_.get(), get_.get(), get_.get() + step.out_len);
    if (step.out_len > 0) return traits_type::to_int_type(*gptr());
    if (ended_) return traits_type::eof();
    // Only CR bytes came in: read on.
  }
}

text_filebuf::int_type text_filebuf::overflow(int_type c) {
  if (!is_open() || (mode_ & (std::ios_base::out | std::ios_base::app)) == 0) {
    return traits_type::eof();
  }
  if (!ensure_buffers()) return traits_type::eof();
  if (!end_reading()) return traits_type::eof();
  if (!flush_put_area()) return traits_type::eof();
  if (pbase() == nullptr) setp(put_.get(), put_.get() + kBufferSize);
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int text_filebuf::sync() { return flush_put_area() ? 0 : -1; }

// ---------------------------------------------------------------------------
// Positions

off_t text_filebuf::past_cr_bytes(off_t from) {
  char bytes[256];
  for (;;) {
    const ssize_t got = sys_pread_full(fd_, bytes, sizeof bytes, from);
    if (got < 0) return -1;
    const auto n = static_cast<std::size_t>(got);
    const std::size_t crs = static_cast<std::size_t>(
        std::find_if(bytes, bytes + n, [](char c) { return c != '\r'; }) - bytes);
    from += static_cast<off_t>(crs);
    if (crs < n || n < sizeof bytes) return from;
  }
}

off_t text_filebuf::position(bool next_character) {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return -1;
  if (gptr() == nullptr) {
    // Writing, or neither: the held text goes out at the descriptor's
    // offset, each LF in it as two bytes.
    if (pbase() != nullptr) {
      const auto held = static_cast<std::size_t>(pptr() - pbase());
      at += static_cast<off_t>(held) + std::count(pbase(), pptr(), '\n');
    }
    // For reading, the character the next read gives: the CR bytes that
    // stand there first (just opened, or a seek onto one) are looked past
    // with pread, which leaves the stream as it is.
    if (!next_character || !has(mode_, std::ios_base::in) || ended_) return at;
    return past_cr_bytes(at);
  }
  // Reading: the offset of the character the next read gives. When the read
  // ahead is all taken, that character is in the next read, behind any CR
  // bytes it starts with: read it now, so that the answer does not depend on
  // where one read ended and the next began.
  if (gptr() == egptr() && !ended_) {
    try {
      underflow();
    } catch (const std::ios_base::failure&) {
      return -1;
    }
    at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return -1;
  }
  // The descriptor stands at the end of the last read, raw_read_ bytes after
  // raw_[0]. The next character is the one after the taken-th byte of the
  // read that is not a CR; with none left, the end of what was decoded (the
  // file's end, or the Ctrl-Z that ended the text).
  const off_t start = at - static_cast<off_t>(raw_read_);
  const auto taken = static_cast<std::size_t>(gptr() - eback());
  const auto decoded = static_cast<std::size_t>(egptr() - eback());
  if (taken == decoded) return start + static_cast<off_t>(raw_used_);
  if (decoded == raw_used_) return start + static_cast<off_t>(taken);  // no CR in the read
  std::size_t i = 0;
  for (std::size_t seen = 0;; ++i) {
    if (raw_[i] == '\r') continue;
    if (seen == taken) break;
    ++seen;
  }
  return start + static_cast<off_t>(i);
}

bool text_filebuf::end_reading() {
  if (gptr() == nullptr) return true;
  // A descriptor that cannot seek has no place to go back to: the write goes
  // out where it stands, and what was read ahead stays to be read.
  if (::lseek(fd_, 0, SEEK_CUR) < 0) return true;
  const off_t at = position(true);
  if (at < 0 || ::lseek(fd_, at, SEEK_SET) < 0) return false;
  // The write moves the stream on, as a seek does: the next read decodes
  // afresh from behind the written text, whether or not a Ctrl-Z had ended
  // the text (met by the reader, or only read ahead) where it stood.
  ended_ = false;
  setg(nullptr, nullptr, nullptr);
  return true;
}

text_filebuf::pos_type text_filebuf::move_to(off_t offset, int whence) {
  if (!flush_put_area()) return {off_type(-1)};
  setg(nullptr, nullptr, nullptr);
  ended_ = false;
  return {off_type(::lseek(fd_, offset, whence))};
}

text_filebuf::pos_type text_filebuf::seekoff(off_type off, std::ios_base::seekdir way,
                                             std::ios_base::openmode which) {
  if (!is_open()) return {off_type(-1)};
  // Where the stream stands; a descriptor that cannot tell cannot
  // seek either, and is left as it was.
  const off_t here = position((which & std::ios_base::in) != 0);
  if (here < 0) return {off_type(-1)};
  // tellg and tellp move nothing and write nothing out.
  if (way == std::ios_base::cur && off == 0) return {off_type(here)};
  // From the end, after the held text is out (it may make the file
  // longer); the kernel refuses a place before the start.
  if (way == std::ios_base::end) return move_to(static_cast<off_t>(off), SEEK_END);
  // From the start or from here; a place before the start fails
  // before anything moves.
  const off_t target = (way == std::ios_base::beg ? 0 : here) + static_cast<off_t>(off);
  if (target < 0) return {off_type(-1)};
  return move_to(target, SEEK_SET);
}

text_filebuf::pos_type text_filebuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace subprog::platform
