// The text-mode file streams: standard streams over a text_filebuf. A stream
// whose file fails to open is left with badbit set, so `!stream` is true.
#include <subprog/fstream.hpp>

#include "platform/textfile.hpp"

namespace subprog {

template <class Stream>
text_stream<Stream>::text_stream(const char* name, std::ios_base::openmode mode)
    : Stream(nullptr), buf_(std::make_unique<text_filebuf>()) {
  // The basic_ios setter, which the stream's own rdbuf() hides.
  static_cast<std::basic_ios<char>&>(*this).rdbuf(buf_.get());
  if (name == nullptr || !buf_->open(name, mode)) this->setstate(std::ios_base::badbit);
}

template <class Stream>
text_stream<Stream>::~text_stream() = default;

template <class Stream>
bool text_stream<Stream>::is_open() const {
  return buf_->is_open();
}

template <class Stream>
void text_stream<Stream>::close() {
  if (buf_->is_open() && !buf_->close()) this->setstate(std::ios_base::badbit);
}

template class text_stream<std::istream>;
template class text_stream<std::ostream>;
template class text_stream<std::iostream>;

}  // namespace subprog
