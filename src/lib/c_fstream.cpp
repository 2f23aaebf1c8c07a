// SPDX-License-Identifier: MIT
// The C interface (<subprog/subprog.h>) of fstream.hpp: a handle on one of
// the C++ text streams, chosen by the fopen-style mode, and copy_text of
// two handles.
//
// The stream's failbit and eofbit (the end of the text met by a read) do
// not carry over from one call to the next, as C's end-of-file indicator
// stops no later call; its badbit (a read or write error) does, as the
// handle's error, and its reason is kept for text_fclose and copy_text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ios>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>

#include <subprog/fstream.hpp>
#include <subprog/subprog.h>

struct subprog_text_file {
  // One of the three, by the mode.
  std::unique_ptr<subprog::ifstream> in;
  std::unique_ptr<subprog::ofstream> out;
  std::unique_ptr<subprog::fstream> both;
  std::ios* stream = nullptr;
  std::istream* reader = nullptr;
  std::ostream* writer = nullptr;
  // errno of the first failure, 0 while there is none.
  int error = 0;
};

namespace {

// The open mode of an fopen-style mode string: "r", "w", "a", each with an
// optional "+" and "t" after it in either order; nothing for any other.
std::optional<std::ios_base::openmode> open_mode(const char* mode) {
  using std::ios_base;
  if (mode == nullptr) return std::nullopt;
  ios_base::openmode base{};
  switch (mode[0]) {
    case 'r':
      base = ios_base::in;
      break;
    case 'w':
      base = ios_base::out | ios_base::trunc;
      break;
    case 'a':
      base = ios_base::out | ios_base::app;
      break;
    default:
      return std::nullopt;
  }
  bool plus = false;
  bool text = false;
  for (const char* c = mode + 1; *c != '\0'; ++c) {
    if (*c == '+' && !plus) {
      plus = true;
    } else if (*c == 't' && !text) {
      text = true;
    } else {
      return std::nullopt;
    }
  }
  return plus ? base | ios_base::in | ios_base::out : base;
}

// The handle's state before a call: the last call's end of text forgotten,
// an error kept. False, errno set to the error's reason, when the handle
// has failed.
bool ready(subprog_text_file& file) {
  file.stream->clear(file.stream->rdstate() & std::ios_base::badbit);
  if (!file.stream->bad()) return true;
  errno = file.error;
  return false;
}

// The stream of `file` that a read or a write goes through (`role`: its
// reader or its writer), ready for the call and errno 0. Null, errno set,
// for no handle or one opened the other way (EBADF), an argument the call
// cannot take (`argument_ok` false: EINVAL), or a handle that has failed.
template <class Stream>
Stream* begin_call(subprog_text_file* file, Stream* subprog_text_file::*role,
                   bool argument_ok = true) {
  if (file == nullptr || file->*role == nullptr) {
    errno = EBADF;
    return nullptr;
  }
  if (!argument_ok) {
    errno = EINVAL;
    return nullptr;
  }
  if (!ready(*file)) return nullptr;
  errno = 0;
  return file->*role;
}

// After a call: false when it left the handle's stream bad, the failure
// then noted, once: its reason is the errno of the call that failed (EIO
// when that left none).
bool went_well(subprog_text_file& file) {
  if (!file.stream->bad()) return true;
  if (file.error == 0) file.error = errno != 0 ? errno : EIO;
  return false;
}

}  // namespace

extern "C" {

subprog_text_file* text_fopen(const char* name, const char* mode) noexcept {
  const std::optional<std::ios_base::openmode> how = open_mode(mode);
  if (name == nullptr || !how) {
    errno = EINVAL;
    return nullptr;
  }
  try {
    auto file = std::make_unique<subprog_text_file>();
    errno = 0;
    if ((*how & std::ios_base::in) == 0) {
      file->out = std::make_unique<subprog::ofstream>(name, *how);
      file->stream = file->writer = file->out.get();
    } else if ((*how & std::ios_base::out) == 0) {
      file->in = std::make_unique<subprog::ifstream>(name, *how);
      file->stream = file->reader = file->in.get();
    } else {
      file->both = std::make_unique<subprog::fstream>(name, *how);
      file->stream = file->both.get();
      file->reader = file->both.get();
      file->writer = file->both.get();
    }
    if (!*file->stream) {
      // The open's own errno, over whatever the handle's release sets.
      const int error = errno != 0 ? errno : EIO;
      file.reset();
      errno = error;
      return nullptr;
    }
    return file.release();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  } catch (...) {
    errno = EIO;
  }
  return nullptr;
}

int text_fgetc(subprog_text_file* file) noexcept {
  std::istream* reader = begin_call(file, &subprog_text_file::reader);
  if (reader == nullptr) return EOF;
  const std::istream::int_type c = reader->get();
  (void)went_well(*file);
  if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) return EOF;
  return static_cast<unsigned char>(std::istream::traits_type::to_char_type(c));
}

int text_fputc(int c, subprog_text_file* file) noexcept {
  std::ostream* writer = begin_call(file, &subprog_text_file::writer);
  if (writer == nullptr) return EOF;
  const auto byte = static_cast<unsigned char>(c);
  writer->put(static_cast<char>(byte));
  return went_well(*file) ? byte : EOF;
}

int text_fputs(const char* text, subprog_text_file* file) noexcept {
  std::ostream* writer = begin_call(file, &subprog_text_file::writer, text != nullptr);
  if (writer == nullptr) return EOF;
  writer->write(text, static_cast<std::streamsize>(std::strlen(text)));
  return went_well(*file) ? 0 : EOF;
}

int text_fclose(subprog_text_file* file) noexcept {
  if (file == nullptr) {
    errno = EBADF;
    return EOF;
  }
  (void)ready(*file);
  errno = 0;
  if (file->in) file->in->close();
  if (file->out) file->out->close();
  if (file->both) file->both->close();
  (void)went_well(*file);
  const int error = file->error;
  delete file;  // NOLINT(cppcoreguidelines-owning-memory): the handle text_fopen gave out
  if (error == 0) return 0;
  errno = error;
  return EOF;
}

int copy_text(subprog_text_file* r, subprog_text_file* w) noexcept {
  if (r == nullptr || w == nullptr || !r->in || !w->out) {
    errno = EBADF;
    return -1;
  }
  if (!ready(*r) || !ready(*w)) return -1;
  errno = 0;
  subprog::copy_text(*r->in, *w->out);
  const bool read = went_well(*r);
  const bool written = went_well(*w);
  if (read && written) return 0;
  errno = written ? r->error : w->error;
  return -1;
}

}  // extern "C"
