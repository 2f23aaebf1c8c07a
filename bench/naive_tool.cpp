// SPDX-License-Identifier: MIT
// The baseline of the throughput table: the append as first designed, with
// 512-byte stream buffers and one get() and one put() per character, the
// text conversion done a character at a time inside the buffers.
//   naive_tool SOURCE DEST
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>

namespace {

constexpr std::size_t kSize = 512;

class naive_in : public std::streambuf {
 public:
  explicit naive_in(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // A block of nothing but CRs leaves n at 0, so the loop reads again rather than taking an
    // empty result for the end of the text.
    while (!ended_) {
      const ssize_t got = ::read(fd_, raw_, kSize);
      if (got <= 0) return traits_type::eof();
      std::size_t n = 0;
      for (ssize_t i = 0; i < got; ++i) {
        const char c = raw_[i];
        if (c == 0x1A) {
          // Stays set, so once the text before the Ctrl-Z is used up, the next call gives eof
          // without another read.
          ended_ = true;
          break;
        }
        if (c != '\r') text_[n++] = c;
      }
      if (n > 0) {
        setg(text_, text_, text_ + n);
        return traits_type::to_int_type(*gptr());
      }
    }
    return traits_type::eof();
  }

 private:
  int fd_;
  bool ended_ = false;
  char raw_[kSize];
  char text_[kSize];
};

class naive_out : public std::streambuf {
 public:
  explicit naive_out(int fd) : fd_(fd) { setp(text_, text_ + kSize); }
  ~naive_out() override { sync(); }

 protected:
  // put() gets here when text_ is full: sync empties it, which leaves room for c at its start.
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    std::size_t n = 0;
    for (char* p = pbase(); p < pptr(); ++p) {
      if (*p == '\n') raw_[n++] = '\r';
      raw_[n++] = *p;
    }
    setp(text_, text_ + kSize);
    // write may take fewer bytes than offered, so each pass goes on from done until all n are out.
    for (std::size_t done = 0; done < n;) {
      const ssize_t put = ::write(fd_, raw_ + done, n - done);
      if (put <= 0) return -1;
      done += static_cast<std::size_t>(put);
    }
    return 0;
  }

 private:
  int fd_;
  char text_[kSize];
  // The worst case is a full buffer of LFs: 512 characters become 1024 bytes.
  char raw_[2 * kSize];
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: naive_tool SOURCE DEST\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  const int out = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  {
    // The inner scope must end before close(out), because the destructor of wb writes the last,
    // partly filled buffer to that descriptor.
    naive_in rb(in);
    naive_out wb(out);
    std::istream r(&rb);
    std::ostream w(&wb);
    // c is an int so that a byte of 0xFF, read as 255, stays distinct from eof.
    for (int c = r.get(); c != std::char_traits<char>::eof(); c = r.get()) {
      w.put(static_cast<char>(c));
    }
  }
  return ::close(out) == 0 ? 0 : 1;
}
