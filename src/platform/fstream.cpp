// The text-mode file streams: standard streams over a text_filebuf. A stream
// whose file fails to open is left with badbit set, so `!stream` is true.
#include <subprog/fstream.hpp>

#include "platform/textfile.hpp"

namespace subprog {
namespace {

template <class Stream>
void attach(Stream& stream, text_filebuf* buf, const char* name, std::ios_base::openmode mode) {
  static_cast<std::basic_ios<char>&>(stream).rdbuf(buf);  // the setter the stream hides
  if (name == nullptr || !buf->open(name, mode)) stream.setstate(std::ios_base::badbit);
}

template <class Stream>
void detach(Stream& stream, text_filebuf* buf) {
  if (buf->is_open() && !buf->close()) stream.setstate(std::ios_base::badbit);
}

}  // namespace

ifstream::ifstream(const char* name, std::ios_base::openmode mode)
    : std::istream(nullptr), buf_(std::make_unique<text_filebuf>()) {
  attach(*this, buf_.get(), name, mode | std::ios_base::in);
}
ifstream::~ifstream() = default;
bool ifstream::is_open() const { return buf_->is_open(); }
void ifstream::close() { detach(*this, buf_.get()); }

ofstream::ofstream(const char* name, std::ios_base::openmode mode)
    : std::ostream(nullptr), buf_(std::make_unique<text_filebuf>()) {
  attach(*this, buf_.get(), name, mode | std::ios_base::out);
}
ofstream::~ofstream() = default;
bool ofstream::is_open() const { return buf_->is_open(); }
void ofstream::close() { detach(*this, buf_.get()); }

fstream::fstream(const char* name, std::ios_base::openmode mode)
    : std::iostream(nullptr), buf_(std::make_unique<text_filebuf>()) {
  attach(*this, buf_.get(), name, mode);
}
fstream::~fstream() = default;
bool fstream::is_open() const { return buf_->is_open(); }
void fstream::close() { detach(*this, buf_.get()); }

}  // namespace subprog
