// SPDX-License-Identifier: MIT
// The stream buffer of the text-mode file streams: a plain descriptor with
// the DOS text conversion on both sides.
//
// Reading drops CR and ends at the first Ctrl-Z (nothing after it is read
// until a seek); writing sends each LF as CR LF. A read error throws from
// underflow, which the stream library turns into badbit; a write error makes
// overflow and sync fail, which it also turns into badbit.
//
// Positions are byte offsets in the file, as in DOS text mode: the offset of
// the character the next read gives (CR bytes before it skipped), or the end
// of the text (the file's end or its Ctrl-Z), or that of the next byte the
// held text goes to (each LF held counted as CR LF). There is one position
// for both directions, as in std::filebuf: the buffer is either reading (a
// get area decoded from one read) or writing (a put area), and turning from
// one to the other moves the descriptor to where the first left off. A seek
// writes out what is held, drops what was read ahead and reads on from the
// new place, past a Ctrl-Z met before too; a write after reading does the
// same for the place behind the text it wrote.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ios>
#include <memory>
#include <streambuf>
#include <string>

namespace subprog::platform {

class text_filebuf : public std::streambuf {
 public:
  text_filebuf() = default;
  ~text_filebuf() override;
  text_filebuf(const text_filebuf&) = delete;
  text_filebuf& operator=(const text_filebuf&) = delete;

  // Opens `name`. Modes, as the standard file streams take them:
  //   in                 read an existing file
  //   out, out|trunc     write, created when missing, emptied
  //   app, out|app       write at the end, created when missing, never emptied
  //   in|out             both ways on an existing file
  //   in|out|trunc       both ways, created when missing, emptied
  //   in|app, in|out|app both ways, writes at the end, created when missing
  // A name that is a symbolic link to a missing file creates the file the
  // link leads to, as a shell's `>>` does. A directory never opens, and neither for writing does an
  // existing file with no write permission bit at all, whoever runs the program. Returns false
  // (errno set) on failure.
  bool open(const char* name, std::ios_base::openmode mode);
  bool is_open() const { return fd_ >= 0; }

  // Writes what is held, then closes; false when either failed.
  bool close();

  // Re-opens the same name with the same mode and closes the old
  // descriptor (used when the file was removed by name while open). Text
  // held for writing stays held, for the new file; created() then tells
  // whether this open made it. False (errno set) when the open fails, the
  // old descriptor kept then, or when closing the old one reports an error.
  bool reopen();

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  std::ios_base::openmode mode() const { return mode_; }
  // Whether this open created the file, and the path it made: the name, or
  // where the name's symbolic link led.
  bool created() const { return !created_path_.empty(); }
  const std::string& created_path() const { return created_path_; }
  // The file as this open found it (fstat): its identity and type, which an
  // open descriptor keeps; its length and links as they were then. All zero
  // while closed.
  const struct stat& opened() const { return st_; }

  // Writes out what the put area holds; false on a write error.
  bool flush_put_area();

  // Hands over the text held in the put area, not yet encoded, and empties
  // it (for a bulk writer taking over the descriptor).
  std::string take_put_area();

  // Hands over the decoded bytes read ahead but not yet taken, and empties
  // the get area (for a bulk reader taking over the descriptor).
  std::string take_read_ahead();

  // Whether the text has ended (a Ctrl-Z was read); nothing more is read.
  bool text_ended() const { return ended_; }
  void mark_text_ended() { ended_ = true; }

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir way,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  bool ensure_buffers();
  // The position in the file (see above); -1 when the descriptor cannot
  // tell (a pipe or a terminal) or the read it takes fails. With
  // `next_character`, for tellg and seekg, where no read has begun (just
  // opened, after a seek or a write), the offset of the character the next
  // read gives, behind any CR bytes there; without it, for tellp and seekp,
  // where the next write goes.
  off_t position(bool next_character);
  // `from`, moved past the CR bytes that stand there in the file; -1 when
  // the read fails.
  off_t past_cr_bytes(off_t from);
  // The descriptor moved to where reading left off and the read-ahead
  // dropped, before the first write after a read. False when it cannot move.
  bool end_reading();
  // The held text written out, the read-ahead dropped and the descriptor
  // moved as lseek(2) moves it; the new position, -1 on failure.
  pos_type move_to(off_t offset, int whence);

  int fd_ = -1;
  std::ios_base::openmode mode_{};
  std::string name_;
  std::string created_path_;
  struct stat st_ {};
  bool ended_ = false;
  // get_: decoded input; put_: text waiting to be encoded; raw_: the bytes
  // on the descriptor's side of either conversion (input read, or output
  // encoded, at most twice the put area). While the get area is set, raw_
  // holds the read it was decoded from: raw_read_ bytes, which end at the
  // descriptor's offset, of which raw_used_ were decoded (up to a Ctrl-Z).
  std::unique_ptr<char[]> get_;
  std::unique_ptr<char[]> put_;
  std::unique_ptr<char[]> raw_;
  std::size_t raw_read_ = 0;
  std::size_t raw_used_ = 0;
};

}  // namespace subprog::platform
