// SPDX-License-Identifier: MIT
// The text-mode file streams: standard streams over a text_filebuf. A stream
// whose file fails to open in its constructor is left with badbit set, one
// that fails in open with failbit; either way `!stream` is true.
#include <subprog/fstream.hpp>

#include "text/textfile.hpp"

namespace subprog {

using platform::text_filebuf;

namespace {

// Puts the stream on its buffer through the basic_ios setter, which the
// stream's own rdbuf() hides; this also clears the badbit that the null
// buffer of the construction gave it.
void attach(std::basic_ios<char>& stream, text_filebuf* buf) { stream.rdbuf(buf); }

}  // namespace

template <class Stream>
text_stream<Stream>::text_stream() : Stream(nullptr), buf_(std::make_unique<text_filebuf>()) {
  attach(*this, buf_.get());
}

template <class Stream>
text_stream<Stream>::text_stream(const char* name, std::ios_base::openmode mode)
    : Stream(nullptr), buf_(std::make_unique<text_filebuf>()) {
  attach(*this, buf_.get());
  if (name == nullptr || !buf_->open(name, mode)) this->setstate(std::ios_base::badbit);
}

template <class Stream>
void text_stream<Stream>::open_file(const char* name, std::ios_base::openmode mode) {
  if (name != nullptr && buf_->open(name, mode)) {
    this->clear();
  } else {
    this->setstate(std::ios_base::failbit);
  }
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
