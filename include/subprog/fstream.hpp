// Text-mode file streams for DOS text files.
//
// Reading drops every CR byte and ends at the first Ctrl-Z; writing sends
// each LF as CR LF. A stream whose file fails to open tests as failed
// (`!stream`).
#pragma once

#include <ios>
#include <istream>
#include <memory>
#include <ostream>

namespace subprog {

class text_filebuf;

// What the three streams share: the text-mode buffer they own, opened on
// construction and closed (after its last text is written) on destruction.
template <class Stream>
class text_stream : public Stream {
 public:
  ~text_stream() override;
  text_stream(const text_stream&) = delete;
  text_stream& operator=(const text_stream&) = delete;
  bool is_open() const;
  void close();
  text_filebuf* rdbuf() const { return buf_.get(); }

 protected:
  text_stream(const char* name, std::ios_base::openmode mode);

 private:
  std::unique_ptr<text_filebuf> buf_;
};

extern template class text_stream<std::istream>;
extern template class text_stream<std::ostream>;
extern template class text_stream<std::iostream>;

// Input file stream (std::ios::in).
class ifstream : public text_stream<std::istream> {
 public:
  explicit ifstream(const char* name, std::ios_base::openmode mode = std::ios_base::in)
      : text_stream(name, mode | std::ios_base::in) {}
};

// Output file stream. With std::ios::app the file is created when missing,
// never emptied, and every write lands at its end.
class ofstream : public text_stream<std::ostream> {
 public:
  explicit ofstream(const char* name, std::ios_base::openmode mode = std::ios_base::out)
      : text_stream(name, mode | std::ios_base::out) {}
};

// File stream open both ways.
class fstream : public text_stream<std::iostream> {
 public:
  explicit fstream(const char* name,
                   std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
      : text_stream(name, mode) {}
};

// Appends the text of `r` to `w` with the text-mode conversion. On a read or
// write failure the destination is put back as it was found and the failing
// stream is set bad, so that filetest reports it.
void copy_text(ifstream& r, ofstream& w);

}  // namespace subprog
