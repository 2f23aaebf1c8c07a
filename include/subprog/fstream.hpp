// SPDX-License-Identifier: MIT
// Text-mode file streams for DOS text files.
//
// Reading drops every CR byte and ends at the first Ctrl-Z; writing sends
// each LF as CR LF. They open as the standard file streams do, from a
// `const char*` or a `std::string` name, in the constructor or later with
// `open`; a stream whose file fails to open tests as failed (`!stream`):
// the constructor leaves it with badbit, `open` with failbit, as the
// standard's `open` does (a successful `open` clears the state), and errno
// tells why. A name that is a symbolic link to a missing file, opened for
// writing, creates the file the link leads to, as a shell's `>>` does.
//
// seekg, tellg, seekp and tellp work as on std::fstream, with positions that
// are byte offsets in the file, as in DOS text mode: tellg is the offset of
// the character the next read gives (any CR bytes before it skipped), or at
// the end of the text the offset of its Ctrl-Z or the file's size; tellp is
// the offset where writing goes on (each LF written so far counted as its
// two bytes CR LF). A stream has one position for reading and
// writing, as std::fstream has; a seek writes out the text held for
// writing, drops what was read ahead, and reading then decodes from the new
// offset on (also after a Ctrl-Z that had ended the text); a write after
// reading goes where the reading stands, and reading then goes on behind
// the written text in the same way. An append stream
// (std::ios::app) starts at the end of the file and writes there whatever
// the position; opened with std::ios::in as well, it starts reading at the
// beginning. A file that cannot seek (a pipe, a terminal) tells -1 and
// fails every seek, as std::fstream does.
//
// std::cout, in every program that links this library, is in DOS text mode
// as well: each LF goes out as CR LF through the library's own buffer, from
// before the program's own static objects are made, whichever routines the
// program uses.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

#include <ios>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace subprog {

namespace platform {
class text_filebuf;
}

// What the three streams share: the text-mode buffer they own, opened on
// construction or by open, and closed (after its last text is written) by
// close or on destruction.
template <class Stream>
class text_stream : public Stream {
 public:
  ~text_stream() override;
  text_stream(const text_stream&) = delete;
  text_stream& operator=(const text_stream&) = delete;
  bool is_open() const;
  void close();
  platform::text_filebuf* rdbuf() const { return buf_.get(); }

 protected:
  // No file yet: the state is good and is_open() false.
  text_stream();
  // Opens `name`; on failure the stream is left with badbit.
  text_stream(const char* name, std::ios_base::openmode mode);
  // Opens `name` on this stream: the state cleared on success, failbit set
  // on failure (also when a file is open already; that one stays open).
  void open_file(const char* name, std::ios_base::openmode mode);

 private:
  std::unique_ptr<platform::text_filebuf> buf_;
};

extern template class text_stream<std::istream>;
extern template class text_stream<std::ostream>;
extern template class text_stream<std::iostream>;

// Input file stream (std::ios::in).
class ifstream : public text_stream<std::istream> {
 public:
  ifstream() = default;
  explicit ifstream(const char* name, std::ios_base::openmode mode = std::ios_base::in)
      : text_stream(name, mode | std::ios_base::in) {}
  explicit ifstream(const std::string& name, std::ios_base::openmode mode = std::ios_base::in)
      : ifstream(name.c_str(), mode) {}
  void open(const char* name, std::ios_base::openmode mode = std::ios_base::in) {
    open_file(name, mode | std::ios_base::in);
  }
  void open(const std::string& name, std::ios_base::openmode mode = std::ios_base::in) {
    open(name.c_str(), mode);
  }
};

// Output file stream. With std::ios::app the file is created when missing,
// never emptied, and every write lands at its end.
class ofstream : public text_stream<std::ostream> {
 public:
  ofstream() = default;
  explicit ofstream(const char* name, std::ios_base::openmode mode = std::ios_base::out)
      : text_stream(name, mode | std::ios_base::out) {}
  explicit ofstream(const std::string& name, std::ios_base::openmode mode = std::ios_base::out)
      : ofstream(name.c_str(), mode) {}
  void open(const char* name, std::ios_base::openmode mode = std::ios_base::out) {
    open_file(name, mode | std::ios_base::out);
  }
  void open(const std::string& name, std::ios_base::openmode mode = std::ios_base::out) {
    open(name.c_str(), mode);
  }
};

// File stream open both ways.
class fstream : public text_stream<std::iostream> {
 public:
  fstream() = default;
  explicit fstream(const char* name,
                   std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
      : text_stream(name, mode) {}
  explicit fstream(const std::string& name,
                   std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out)
      : fstream(name.c_str(), mode) {}
  void open(const char* name,
            std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out) {
    open_file(name, mode);
  }
  void open(const std::string& name,
            std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out) {
    open(name.c_str(), mode);
  }
};

// Appends the text of `r` to `w` with the text-mode conversion, as one
// transaction: on a read or write failure (running out of memory counts as
// a write failure), and on a signal that ends the program meanwhile, the
// destination is put back as it was found; the failing stream is set bad,
// so that filetest reports it, and errno tells why.
//
// The destination is held with an exclusive flock(2) and the source, when
// it is another file, with a shared one, both taken in one order; one file
// on both sides gains one copy of what it held when its lock was taken.
// Standard output that is the destination itself is flushed first. Calls
// on several threads, each with streams of its own, are each protected,
// and a failure of one never touches the other's file.
void copy_text(ifstream& r, ofstream& w);

}  // namespace subprog

#endif  // __cplusplus >= 202002L
