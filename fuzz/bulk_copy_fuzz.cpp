// Fuzzes the bulk text copy of the append over a fake descriptor layer: the
// source comes in reads of sizes chosen by the input, some interrupted
// (EINTR), the destination takes writes short by amounts chosen by the input,
// and a read or a write can fail at a chosen call. Small buffers make every
// block edge and every direct stretch come up often. The copy runs on the
// calling thread alone or with its reading thread and one or two converting
// threads (the reads then come from the reading thread, the writes from this
// one). Properties:
//  - without a failure the destination holds exactly the converted text
//    (CR dropped, LF as CR LF, up to the first Ctrl-Z) of the first `limit`
//    source bytes, and the counts and the end flag say so;
//  - with a failure the status and errno name it, and the destination holds
//    the converted text of the source bytes counted as read before it, or
//    for a failed write a start of that, never anything else;
//  - the ledger counts exactly what reached the destination, a failed
//    write's part included, and nothing is left under way.
//
// Input (FuzzedDataProvider takes integers from the end): buffer and direct
// stretch sizes, the limit, the failing calls, read and write sizes; the
// front of the input is the source text.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/uio.h>

#include <algorithm>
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

constexpr int kSource = 1000;  // the fake descriptors
constexpr int kDestination = 1001;

// The fake descriptor layer's state for one input.
struct fake_io {
  std::string source;
  std::size_t read_at = 0;
  std::vector<std::size_t> read_sizes;  // used in turn, each at least 1
  std::vector<bool> interrupted;        // in turn: a read that gives EINTR first
  std::vector<std::size_t> write_sizes;
  int fail_read = 0;  // the read call (from 1) that fails with EIO; 0: none
  int fail_write = 0;
  int fail_errno = EIO;
  int reads = 0;
  int writes = 0;
  bool interrupt_pending = true;
  std::string sink;
};
fake_io* io = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bulk copy: %s (source of %zu bytes)\n", what, io->source.size());
  std::abort();
}

ssize_t fake_read(int fd, void* buf, std::size_t n) {
  if (fd != kSource) fail("read from another descriptor");
  const std::size_t turn = static_cast<std::size_t>(io->reads);
  if (io->interrupt_pending && io->interrupted[turn % io->interrupted.size()]) {
    io->interrupt_pending = false;
    errno = EINTR;
    return -1;
  }
  io->interrupt_pending = true;
  if (++io->reads == io->fail_read) {
    errno = EIO;
    return -1;
  }
  std::size_t size = io->read_sizes[turn % io->read_sizes.size()];
  size = std::min({size, n, io->source.size() - io->read_at});
  std::memcpy(buf, io->source.data() + io->read_at, size);
  io->read_at += size;
  return static_cast<ssize_t>(size);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  subprog::platform::bulk_copy_options options;
  options.buffer_size = input.ConsumeIntegralInRange<std::size_t>(0, 1024);
  options.min_direct = input.ConsumeIntegralInRange<std::size_t>(0, 512);
  options.converters = input.ConsumeIntegralInRange<unsigned>(0, 2);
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
  state.source = input.ConsumeRemainingBytesAsString();
  io = &state;

  const std::uint64_t limit = limited ? limit_value : UINT64_MAX;
  const std::string source = state.source.substr(0, limited ? limit_value : std::string::npos);

  subprog::platform::bulk_copy_result result{};
  {
    const subprog::platform::sysio_override fakes(
        {fake_read, fake_write, fake_writev, fake_ftruncate});
    result = subprog::platform::bulk_copy_text(kSource, kDestination, limit, options);
  }

  if (result.bytes_in > source.size()) fail("counted more read than the source has");
  // After a failed write the reading thread may have read blocks that were
  // never written; otherwise every byte read was counted.
  if (result.status == bulk_copy_status::write_error ? result.bytes_in > state.read_at
                                                     : result.bytes_in != state.read_at)
    fail("bytes read miscounted");
  if (ledger.written() != state.sink.size()) fail("the ledger's count of writes is wrong");
  if (ledger.in_flight() != 0) fail("a write left under way in the ledger");
  const std::string read_text = source.substr(0, result.bytes_in);
  const std::string expected = model(read_text);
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
      if (state.reads != state.fail_read) fail("a read error that did not happen");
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
