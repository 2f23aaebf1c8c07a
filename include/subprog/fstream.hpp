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

// Input file stream (std::ios::in).
class ifstream : public std::istream {
 public:
  explicit ifstream(const char* name, std::ios_base::openmode mode = std::ios_base::in);
  ~ifstream() override;
  ifstream(const ifstream&) = delete;
  ifstream& operator=(const ifstream&) = delete;
  bool is_open() const;
  void close();
  text_filebuf* rdbuf() const { return buf_.get(); }

 private:
  std::unique_ptr<text_filebuf> buf_;
};

// Output file stream. With std::ios::app the file is created when missing,
// never emptied, and every write lands at its end.
class ofstream : public std::ostream {
 public:
  explicit ofstream(const char* name, std::ios_base::openmode mode = std::ios_base::out);
  ~ofstream() override;
  ofstream(const ofstream&) = delete;
  ofstream& operator=(const ofstream&) = delete;
  bool is_open() const;
  void close();
  text_filebuf* rdbuf() const { return buf_.get(); }

 private:
  std::unique_ptr<text_filebuf> buf_;
};

// File stream open both ways.
class fstream : public std::iostream {
 public:
  explicit fstream(const char* name,
                   std::ios_base::openmode mode = std::ios_base::in | std::ios_base::out);
  ~fstream() override;
  fstream(const fstream&) = delete;
  fstream& operator=(const fstream&) = delete;
  bool is_open() const;
  void close();
  text_filebuf* rdbuf() const { return buf_.get(); }

 private:
  std::unique_ptr<text_filebuf> buf_;
};

// Appends the text of `r` to `w` with the text-mode conversion. On a read or
// write failure the destination is put back as it was found and the failing
// stream is set bad, so that filetest reports it.
void copy_text(ifstream& r, ofstream& w);

}  // namespace subprog
