// SPDX-License-Identifier: MIT
// Fuzzes the bulk text copy of the append. The source is a memory file (a
// regular file, so that its copy may go to the workers) read through
// replaceable calls that the input drives: reads and preads of sizes it
// chooses, some interrupted (EINTR), one failing at a chosen call; the
// destination is a fake descriptor that takes writes short by amounts the
// input chooses and fails one chosen write. Small blocks make every block
// edge, direct stretch and turn between workers come up often. The copy runs
// on the calling thread alone or with two or three workers (the input
// chooses). Properties:
//  - without a failure the destination holds exactly the converted text
//    (CR dropped, LF as CR LF, up to the first Ctrl-Z) of the first `limit`
//    source bytes, and the counts and the end flag say so;
//  - with a failure the status and errno name it, and the destination holds
//    the converted text of the source bytes counted as read before it, or
//    for a failed write a start of that, never anything else;
//  - the ledger counts exactly what reached the destination, a failed
//    write's part included, and nothing is left under way.
//
// Input (FuzzedDataProvider takes integers from the end): block and direct
// stretch sizes, workers, the limit, the failing calls, read and write sizes;
// the front of the input is the source text.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "append/bulk_copy.hpp"
#include "sys/sysio.hpp"
#include "sys/sysio_testing.hpp"

namespace {

using subprog::platform::bulk_copy_status;

constexpr int kDestination = 1001;  // the fake descriptor

// The fake layer's state for one input. The reads come from the calling
// thread and the workers at once; the writes come one at a time.
struct fake_io {
  int source_fd = -1;
  ino_t source_ino = 0;
  std::vector<std::size_t> read_sizes;  // used in turn, each at least 1
  std::vector<bool> interrupted;        // in turn: a call that gives EINTR
  std::vector<std::size_t> write_sizes;
  int fail_read = 0;  // the read call (from 1) that fails with EIO; 0: none
  int fail_write = 0;
  int fail_errno = EIO;
  std::atomic<int> calls{0};  // read calls, EINTR included
  std::atomic<int> reads{0};  // read calls past EINTR
  std::atomic<bool> read_failed{false};
  std::atomic<int> preads{0};
  std::atomic<std::uint64_t> read_bytes{0};  // by read(), the calling thread's
  int writes = 0;
  std::string sink;
};
fake_io* io = nullptr;
thread_local bool interrupted_last = false;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bulk copy: %s\n", what);
  std::abort();
}

// The common part of read and pread: an EINTR (never twice in a row on a
// thread, so that every read gets on), the failing call, and the size this
// call may give. -1 when the call is to fail with errno set.
long admit(std::size_t n) {
  const auto call = static_cast<std::size_t>(io->calls++);
  if (!interrupted_last && io->interrupted[call % io->interrupted.size()]) {
    interrupted_last = true;
    errno = EINTR;
    return -1;
  }
  interrupted_last = false;
  const int turn = ++io->reads;
  if (turn == io->fail_read) {
    io->read_failed = true;
    errno = EIO;
    return -1;
  }
  const std::size_t size = io->read_sizes[static_cast<std::size_t>(turn) % io->read_sizes.size()];
  return static_cast<long>(std::min(size, n));
}

ssize_t fake_read(int fd, void* buf, std::size_t n) {
  if (fd != io->source_fd) fail("read from another descriptor");
  const long size = admit(n);
  if (size < 0) return -1;
  const ssize_t got = ::read(fd, buf, static_cast<std::size_t>(size));
  if (got > 0) io->read_bytes += static_cast<std::uint64_t>(got);
  return got;
}

ssize_t fake_pread(int fd, void* buf, std::size_t n, off_t at) {
  struct stat st {};
  if (fd == kDestination || ::fstat(fd, &st) != 0 || st.st_ino != io->source_ino)
    fail("pread of another file");
  ++io->preads;
  const long size = admit(n);
  if (size < 0) return -1;
  return ::pread(fd, buf, static_cast<std::size_t>(size), at);
}

// Takes at most the next write size of the bytes offered, from the front.
ssize_t take(const iovec* iov, int count) {
  if (++io->writes == io->fail_write) {
    errno = io->fail_errno;
    return -1;
  }
  std::size_t room = io->write_sizes[static_cast<std::size_t>(io->writes) % io->write_sizes.size()];
  std::size_t taken = 0;
  for (int i = 0; i < count && room > 0; ++i) {
    const std::size_t n = std::min(room, iov[i].iov_len);
    io->sink.append(static_cast<const char*>(iov[i].iov_base), n);
    room -= n;
    taken += n;
  }
  return static_cast<ssize_t>(taken);
}

ssize_t fake_write(int fd, const void* buf, std::size_t n) {
  if (fd != kDestination) fail("write to another descriptor");
  const iovec one{const_cast<void*>(buf), n};
  return take(&one, 1);
}

ssize_t fake_writev(int fd, const iovec* iov, int count) {
  if (fd != kDestination) fail("write to another descriptor");
  return take(iov, count);
}

int fake_ftruncate(int, off_t) { fail("the bulk copy truncated something"); }

// The conversion, one byte at a time.
std::string model(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == 0x1A) break;
    if (c == '\n') out += '\r';
    if (c != '\r') out += c;
  }
  return out;
}

// A memory file holding `bytes`, at offset 0.
int memory_file(const std::string& bytes) {
  const int fd = ::memfd_create("bulk_copy_fuzz", MFD_CLOEXEC);
  if (fd < 0) fail("no memory file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) fail("the memory file took no bytes");
    done += static_cast<std::size_t>(put);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) fail("no seek in the memory file");
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  subprog::platform::bulk_copy_options options;
  options.buffer_size = input.ConsumeIntegralInRange<std::size_t>(0, 1024);
  options.min_direct = input.ConsumeIntegralInRange<std::size_t>(0, 512);
  options.workers = input.ConsumeIntegralInRange<unsigned>(0, 3);
  subprog::platform::write_ledger ledger;
  options.ledger = &ledger;
  const bool limited = input.ConsumeBool();
  const auto limit_value = input.ConsumeIntegralInRange<std::uint64_t>(0, 5000);
  fake_io state;
  state.fail_read = input.ConsumeIntegralInRange<int>(0, 12);
  state.fail_write = input.ConsumeIntegralInRange<int>(0, 12);
  state.fail_errno = input.ConsumeBool() ? ENOSPC : EIO;
  state.read_sizes.resize(input.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (std::size_t& s : state.read_sizes) s = input.ConsumeIntegralInRange<std::size_t>(1, 700);
  state.interrupted.resize(input.ConsumeIntegralInRange<std::size_t>(1, 4));
  for (std::size_t i = 0; i < state.interrupted.size(); ++i)
    state.interrupted[i] = input.ConsumeIntegralInRange<int>(0, 3) == 0;
  state.write_sizes.resize(input.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (std::size_t& s : state.write_sizes) s = input.ConsumeIntegralInRange<std::size_t>(1, 700);
  const std::string whole = input.ConsumeRemainingBytesAsString();
  state.source_fd = memory_file(whole);
  struct stat st {};
  if (::fstat(state.source_fd, &st) != 0) fail("no stat of the memory file");
  state.source_ino = st.st_ino;
  io = &state;

  const std::uint64_t limit = limited ? limit_value : UINT64_MAX;
  const std::string source = whole.substr(0, limited ? limit_value : std::string::npos);

  subprog::platform::bulk_copy_result result{};
  {
    const subprog::platform::sysio_override fakes(
        {fake_read, fake_write, fake_writev, fake_ftruncate, fake_pread});
    result = subprog::platform::bulk_copy_text(state.source_fd, kDestination, limit, options);
  }
  ::close(state.source_fd);

  if (result.bytes_in > source.size()) fail("counted more read than the source has");
  // On the calling thread alone every byte read is counted (after a failed
  // write, the block that failed included).
  if (state.preads == 0 && result.bytes_in != state.read_bytes) fail("bytes read miscounted");
  if (ledger.written() != state.sink.size()) fail("the ledger's count of writes is wrong");
  if (ledger.in_flight() != 0) fail("a write left under way in the ledger");
  const std::string expected = model(source.substr(0, result.bytes_in));
  switch (result.status) {
    case bulk_copy_status::done: {
      const std::size_t z = source.find('\x1a');
      if (result.ended != (z != std::string::npos)) fail("the end flag is wrong");
      if (result.ended ? result.bytes_in <= z : result.bytes_in != source.size())
        fail("stopped reading at the wrong place");
      if (state.sink != model(source)) fail("the destination differs from the model");
      if (result.bytes_out != state.sink.size()) fail("bytes written miscounted");
      break;
    }
    case bulk_copy_status::read_error:
      if (!state.read_failed) fail("a read error that did not happen");
      if (result.error != EIO) fail("the read error's errno lost");
      if (state.sink != expected) fail("after a read error: not the text read before it");
      break;
    case bulk_copy_status::write_error:
      if (state.writes != state.fail_write) fail("a write error that did not happen");
      if (result.error != state.fail_errno) fail("the write error's errno lost");
      if (expected.compare(0, state.sink.size(), state.sink) != 0 ||
          state.sink.size() > expected.size())
        fail("after a write error: not a start of the converted text");
      if (result.bytes_out > state.sink.size()) fail("more counted as written than was");
      break;
    case bulk_copy_status::no_memory:
      fail("no memory for small buffers");
  }
  io = nullptr;
  return 0;
}
