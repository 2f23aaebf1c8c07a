#include "text/textfile.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Opens `name` with the flags of `mode`; on success sets `fd_out` and, when
// this open created the file, the path it made in `created_path` (empty
// otherwise). False with errno set on failure.
bool open_file(const char* name, std::ios_base::openmode mode, int& fd_out,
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
  if (!open_file(name, mode, fd, created_path)) return false;
  fd_ = fd;
  mode_ = mode;
  name_ = name;
  created_path_ = std::move(created_path);
  ended_ = false;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return true;
}

bool text_filebuf::close() {
  if (!is_open()) return false;
  const bool flushed = flush_put_area();
  const bool closed = sys_close(fd_);
  fd_ = -1;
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
  if (!open_file(name_.c_str(), mode_, fd, created_path)) return false;
  const bool closed = sys_close(fd_);
  fd_ = fd;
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
  const auto n = static_cast<std::size_t>(pptr() - pbase());
  if (put_) setp(put_.get(), put_.get() + kBufferSize);
  if (n == 0) return true;
  const std::size_t m = encode_text(put_.get(), n, raw_.get());
  return sys_write_full(fd_, raw_.get(), m);
}

std::string text_filebuf::take_put_area() {
  std::string held(pbase() ? pbase() : "",
                   pbase() ? static_cast<std::size_t>(pptr() - pbase()) : 0);
  if (put_) setp(put_.get(), put_.get() + kBufferSize);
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
  // Text written and not yet sent goes first, so that a read sees it.
  if (!flush_put_area()) throw std::ios_base::failure("write error");
  for (;;) {
    const ssize_t got = sys_read(fd_, raw_.get(), kBufferSize);
    if (got < 0) throw std::ios_base::failure("read error");
    if (got == 0) return traits_type::eof();
    const text_step step = decode_text(raw_.get(), static_cast<std::size_t>(got), get_.get());
    ended_ = step.ended;
    if (step.out_len > 0) {
      setg(get_.get(), get_.get(), get_.get() + step.out_len);
      return traits_type::to_int_type(*gptr());
    }
    if (ended_) return traits_type::eof();
    // Only CR bytes came in: read on.
  }
}

text_filebuf::int_type text_filebuf::overflow(int_type c) {
  if (!is_open() || (mode_ & (std::ios_base::out | std::ios_base::app)) == 0) {
    return traits_type::eof();
  }
  if (!ensure_buffers()) return traits_type::eof();
  if (!flush_put_area()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int text_filebuf::sync() { return flush_put_area() ? 0 : -1; }

}  // namespace subprog::platform
