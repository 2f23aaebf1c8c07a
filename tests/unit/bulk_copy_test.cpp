// SPDX-License-Identifier: MIT
// bulk_copy_text on its own: the exact text across the workers' blocks and
// turns, buffers in proportion to a small source, every allocation failure
// a status, a failure on one worker stopping them all, only the calling
// thread taking signals, and no thread left behind but a stalled reader.
//
// Small blocks (4 KiB) make a copy of a few hundred KiB pass the turn
// hundreds of times. Signal dispositions: the process's own, as gtest
// leaves them; the one test that raises a signal installs its handler.
#include "append/bulk_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "copy_workers.hpp"
#include "scratch_files.hpp"
#include "sys/sysio.hpp"
#include "sys/sysio_testing.hpp"

// ---- A failing operator new, for this test binary -----------------------------

namespace {
// While set, the throwing forms fail with bad_alloc; the nothrow forms
// fail too when `nothrow_new_fails` is set.
std::atomic<bool> new_fails{false};
std::atomic<bool> nothrow_new_fails{false};

void* allocate(std::size_t n, std::size_t align) {
  return align <= alignof(std::max_align_t)
             ? std::malloc(n ? n : 1)
             : std::aligned_alloc(align, (n + align - 1) / align * align);
}
void* throwing_new(std::size_t n, std::size_t align) {
  void* p = new_fails.load() ? nullptr : allocate(n, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* nothrow_new(std::size_t n, std::size_t align) noexcept {
  return new_fails.load() && nothrow_new_fails.load() ? nullptr : allocate(n, align);
}
}  // namespace

void* operator new(std::size_t n) { return throwing_new(n, 0); }
void* operator new[](std::size_t n) { return throwing_new(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  return throwing_new(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return throwing_new(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return nothrow_new(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return nothrow_new(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return nothrow_new(n, static_cast<std::size_t>(a));
}
// The replacements pair their own malloc with free; GCC, seeing the delete
// inlined after a `new` it takes for the standard one, says they do not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

namespace p = subprog::platform;
using p::bulk_copy_status;
using scratch::model;
using scratch::read_file;
using scratch::write_file;

constexpr std::size_t kBlock = 4096;

// Texts of `size` bytes: DOS lines, LF lines, and bytes of every value but
// Ctrl-Z, with CR and LF among them.
std::string dos_text(std::size_t size) {
  std::string s;
  for (std::size_t k = 0; s.size() < size; ++k) s += "line " + std::to_string(k) + "\r\n";
  s.resize(size);
  return s;
}
std::string lf_text(std::size_t size) {
  std::string s;
  for (std::size_t k = 0; s.size() < size; ++k) s += "row " + std::to_string(k * 7919) + "\n";
  s.resize(size);
  return s;
}
std::string byte_text(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
    if (c == 0x1A) c = '\r';
  }
  return s;
}

// Waits up to 5 s for the workers to be gone (a thread ends a little after
// it was joined or let go).
bool workers_gone() {
  for (int i = 0; i < 500; ++i) {
    if (copy_workers::alive() == 0) return true;
    ::usleep(10000);
  }
  return false;
}

class BulkCopy : public ::testing::Test {
 protected:
  // Copies file "src" (from byte `skip` on) to the end of file "dst".
  p::bulk_copy_result copy(const p::bulk_copy_options& options, std::uint64_t limit = UINT64_MAX,
                           off_t skip = 0) {
    const int in = ::open((dir / "src").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir / "dst").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    EXPECT_GE(in, 0);
    EXPECT_GE(out, 0);
    EXPECT_EQ(::lseek(in, skip, SEEK_SET), skip);
    const p::bulk_copy_result r = p::bulk_copy_text(in, out, limit, options);
    offset_after = ::lseek(in, 0, SEEK_CUR);
    ::close(in);
    ::close(out);
    return r;
  }

  static p::bulk_copy_options with(unsigned workers, std::size_t block = kBlock) {
    p::bulk_copy_options o;
    o.buffer_size = block;
    o.workers = workers;
    return o;
  }

  std::string dst() const { return read_file(dir / "dst"); }

  scratch::folder dir;
  off_t offset_after = -1;
};

TEST_F(BulkCopy, ExactAcrossBlocksAndTurns) {
  // Each source through 0, 2, 3 and 5 workers: the converted text, the
  // counts, and the source's offset after what was counted.
  struct row {
    const char* why;
    std::string src;
    std::uint64_t limit;
    off_t skip;
  };
  std::string split_pairs;  // a CR at the end of a block, its LF in the next
  while (split_pairs.size() < 40 * kBlock) {
    split_pairs += std::string(kBlock - 1 - split_pairs.size() % kBlock, 'x') + "\r\n";
    split_pairs += "lone\r bare\n CR CR LF\r\r\n";
  }
  std::string ended = lf_text(30 * kBlock);
  ended[17 * kBlock + 5] = 0x1A;
  const row rows[] = {
      {"DOS text, the same out as in", dos_text(100 * kBlock + 123), UINT64_MAX, 0},
      {"LF text, grows by its line ends", lf_text(100 * kBlock + 7), UINT64_MAX, 0},
      {"bytes of every value", byte_text(64 * kBlock), UINT64_MAX, 0},
      {"CR and LF split across block edges", split_pairs, UINT64_MAX, 0},
      {"Ctrl-Z in a middle block", ended, UINT64_MAX, 0},
      {"a limit in a middle block", lf_text(50 * kBlock), 23 * kBlock + 11, 0},
      {"from an offset inside the file", dos_text(40 * kBlock), UINT64_MAX, 3 * kBlock + 1},
      {"exactly a whole number of blocks", lf_text(32 * kBlock), UINT64_MAX, 0},
  };
  for (const row& r : rows) {
    const std::string from = r.src.substr(static_cast<std::size_t>(r.skip));
    const std::string text = from.substr(0, r.limit < from.size() ? r.limit : from.size());
    const std::string want = model(text);
    const std::size_t z = text.find('\x1a');
    for (unsigned workers : {0u, 2u, 3u, 5u}) {
      SCOPED_TRACE(std::string(r.why) + ", workers " + std::to_string(workers));
      write_file(dir / "src", r.src);
      write_file(dir / "dst", "old\r\n");
      const p::bulk_copy_result res = copy(with(workers), r.limit, r.skip);
      EXPECT_EQ(res.status, bulk_copy_status::done);
      EXPECT_TRUE(dst() == "old\r\n" + want) << "destination differs";
      EXPECT_EQ(res.bytes_out, want.size());
      EXPECT_EQ(res.ended, z != std::string::npos);
      if (z == std::string::npos) {
        EXPECT_EQ(res.bytes_in, text.size());
        EXPECT_EQ(offset_after, r.skip + static_cast<off_t>(text.size()));
      } else {
        EXPECT_GT(res.bytes_in, z);
        EXPECT_LE(res.bytes_in, text.size());
      }
    }
  }
  EXPECT_TRUE(workers_gone());
}

TEST_F(BulkCopy, TwoCopiesAtOnce) {
  // Two threaded copies on two threads, each with its own source and
  // destination: both exact.
  const std::string a = lf_text(200 * kBlock), b = dos_text(150 * kBlock);
  write_file(dir / "a", a);
  write_file(dir / "b", b);
  auto run = [&](const char* src, const char* out, p::bulk_copy_result* res) {
    const int in = ::open((dir / src).c_str(), O_RDONLY | O_CLOEXEC);
    const int fd = ::open((dir / out).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    *res = p::bulk_copy_text(in, fd, UINT64_MAX, with(3));
    ::close(in);
    ::close(fd);
  };
  p::bulk_copy_result ra{}, rb{};
  std::thread one(run, "a", "a.out", &ra);
  std::thread two(run, "b", "b.out", &rb);
  one.join();
  two.join();
  EXPECT_EQ(ra.status, bulk_copy_status::done);
  EXPECT_EQ(rb.status, bulk_copy_status::done);
  EXPECT_TRUE(read_file(dir / "a.out") == model(a));
  EXPECT_TRUE(read_file(dir / "b.out") == b);
}

// ---- Memory -----------------------------------------------------------------

struct allocations {
  static inline std::atomic<int> calls = 0;
  static inline std::atomic<std::size_t> largest = 0;
  static inline std::atomic<int> fail_from = 0;  // the call (from 1) that fails first; 0: none
  static void reset(int fail = 0) {
    calls = 0;
    largest = 0;
    fail_from = fail;
  }
  static void* allocate(std::size_t alignment, std::size_t size) {
    const int call = ++calls;
    std::size_t seen = largest.load();
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
    if (fail_from != 0 && call >= fail_from) return nullptr;
    return std::aligned_alloc(alignment, size);
  }
};

TEST_F(BulkCopy, BuffersInProportionToASmallSource) {
  // A 13-byte source takes a few KiB, not a block's megabytes, and no
  // worker; a source of one block takes one block, still without workers.
  struct row {
    const char* why;
    std::size_t size;
    std::size_t most;  // bytes any one allocation may take
  };
  const row rows[] = {
      {"13 bytes", 13, 16 * 1024},
      {"64 KiB", 64 * 1024, 256 * 1024},
      {"one block exactly", p::kCopyBuffer, 4 * p::kCopyBuffer},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    write_file(dir / "src", lf_text(r.size));
    write_file(dir / "dst", "");
    allocations::reset();
    p::bulk_copy_options o;
    o.workers = p::kWorkersByMachine;
    o.allocate = allocations::allocate;
    std::size_t most_workers = 0;
    std::atomic<bool> done{false};
    std::thread census([&] {
      while (!done) {
        most_workers = std::max(most_workers, copy_workers::alive());
        ::usleep(200);
      }
    });
    const p::bulk_copy_result res = copy(o);
    done = true;
    census.join();
    EXPECT_EQ(res.status, bulk_copy_status::done);
    EXPECT_EQ(dst(), model(lf_text(r.size)));
    EXPECT_EQ(allocations::calls, 1);
    EXPECT_LE(allocations::largest, r.most);
    EXPECT_EQ(most_workers, 0u);
  }
}

TEST(BulkCopyWorkers, OnlyWhereTheyPay) {
  struct row {
    const char* why;
    std::uint64_t blocks;
    unsigned processors, runnable;
    unsigned workers;
  };
  const row rows[] = {
      {"a large source on an idle machine", 1024, 8, 1, p::kCopyWorkers},
      {"just enough blocks", p::kWorkersFromBlocks, 8, 1, p::kCopyWorkers},
      {"a block short: the calling thread alone", p::kWorkersFromBlocks - 1, 8, 1, 0},
      {"a 10 MiB source", 10, 15, 1, 0},
      {"one processor", 1024, 1, 1, 0},
      {"as many runnable threads as processors", 1024, 8, 8, 0},
      {"more runnable threads than processors", 1024, 15, 64, 0},
      {"one fewer", 1024, 8, 7, p::kCopyWorkers},
      {"the load unknown", 1024, 8, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(p::workers_by_machine(r.blocks, r.processors, r.runnable), r.workers);
  }
}

TEST_F(BulkCopy, NoMemoryIsAStatus) {
  // Every allocation failure ends in a status, none in std::terminate: no
  // memory for the first block ends in no_memory with nothing written; none
  // for the workers' buffers, or no operator new at all, leaves the copy to
  // the calling thread, exact.
  const std::string src = lf_text(300 * kBlock);
  struct row {
    const char* why;
    int fail_from;     // allocate option
    bool new_fails;    // operator new throws bad_alloc
    bool nothrow_too;  // and the nothrow forms give null
    bulk_copy_status status;
    bool written;
  };
  const row rows[] = {
      {"no memory for the first block", 1, false, false, bulk_copy_status::no_memory, false},
      {"none for the workers", 2, false, false, bulk_copy_status::done, true},
      {"none for the last worker", 3, false, false, bulk_copy_status::done, true},
      {"operator new throws", 0, true, false, bulk_copy_status::done, true},
      {"no operator new at all", 0, true, true, bulk_copy_status::done, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    write_file(dir / "src", src);
    write_file(dir / "dst", "old");
    allocations::reset(r.fail_from);
    p::bulk_copy_options o = with(3);
    o.allocate = allocations::allocate;
    const int in = ::open((dir / "src").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir / "dst").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    nothrow_new_fails = r.nothrow_too;
    new_fails = r.new_fails;
    const p::bulk_copy_result res = p::bulk_copy_text(in, out, UINT64_MAX, o);
    new_fails = false;
    ::close(in);
    ::close(out);
    EXPECT_EQ(res.status, r.status);
    if (r.status == bulk_copy_status::no_memory) {
      EXPECT_EQ(res.error, ENOMEM);
    }
    EXPECT_TRUE(dst() == (r.written ? "old" + model(src) : std::string("old")));
  }
  EXPECT_TRUE(workers_gone());
}

// ---- Failures on a worker -------------------------------------------------------

// Replaceable calls that count the workers' reads and writes, fail the
// write or the read of a chosen block (by its offset), and note the state
// of the thread that makes each call.
struct worker_calls {
  static inline std::atomic<off_t> fail_read_at = -1;     // source offset
  static inline std::atomic<long> fail_write_after = -1;  // bytes before the failing write
  static inline std::atomic<int> write_error = EIO;
  static inline std::atomic<long> written = 0;
  static inline std::atomic<int> preads = 0;
  static inline std::atomic<int> preads_after_failure = 0;
  static inline std::atomic<int> writes_after_failure = 0;
  static inline std::atomic<bool> failed = false;
  static inline std::atomic<bool> writer_takes_signals = false;
  static inline std::atomic<int> caller = 0;
  static inline std::atomic<int> writers_not_caller = 0;

  static void reset() {
    fail_read_at = -1;
    fail_write_after = -1;
    write_error = EIO;
    written = 0;
    preads = 0;
    preads_after_failure = 0;
    writes_after_failure = 0;
    failed = false;
    writer_takes_signals = false;
    caller = ::gettid();
    writers_not_caller = 0;
  }

  // Whether this thread may take any of the ending signals.
  static bool takes_signals() {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ})
      if (!sigismember(&mask, sig)) return true;
    return false;
  }

  static ssize_t pread(int fd, void* buf, std::size_t n, off_t at) {
    ++preads;
    if (failed) ++preads_after_failure;
    if (at == fail_read_at) {
      errno = EIO;
      return -1;
    }
    return ::pread(fd, buf, n, at);
  }
  static ssize_t writev(int fd, const iovec* iov, int count) {
    if (failed) ++writes_after_failure;
    if (::gettid() != caller) {
      ++writers_not_caller;
      if (takes_signals()) writer_takes_signals = true;
    }
    if (fail_write_after >= 0 && written >= fail_write_after) {
      failed = true;
      errno = write_error;
      return -1;
    }
    const ssize_t put = ::writev(fd, iov, count);
    if (put > 0) written += put;
    return put;
  }
  static p::sysio_table table() {
    p::sysio_table t = p::sysio();
    t.pread = pread;
    t.writev = writev;
    return t;
  }
};

TEST_F(BulkCopy, WorkersWriteInOrderAndTakeNoSignals) {
  // The blocks after the first are written by the workers, never by the
  // calling thread, and each worker keeps every ending signal blocked; the
  // calling thread's own mask is as it was.
  const std::string src = dos_text(200 * kBlock);
  write_file(dir / "src", src);
  write_file(dir / "dst", "");
  sigset_t before, after;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
  worker_calls::reset();
  {
    const p::sysio_override over(worker_calls::table());
    EXPECT_EQ(copy(with(3)).status, bulk_copy_status::done);
  }
  ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_TRUE(dst() == src);
  EXPECT_GE(worker_calls::writers_not_caller, 199);
  EXPECT_FALSE(worker_calls::writer_takes_signals);
  for (int sig = 1; sig < NSIG; ++sig)
    EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig));
  EXPECT_TRUE(workers_gone());
}

TEST_F(BulkCopy, AFailureOnOneWorkerStopsThemAll) {
  // A write that fails (the disk full, a sealed ledger), or a read that
  // fails, on one worker: the copy ends in its status at once, the
  // destination holds a start of the text and nothing after, no write
  // follows, and only the reads already under way finish.
  const std::string src = lf_text(400 * kBlock);
  const std::string want = model(src);
  struct row {
    const char* why;
    long fail_write_after;  // -1: none
    int write_error;
    off_t fail_read_at;  // -1: none
    bulk_copy_status status;
    int error;
  };
  const row rows[] = {
      {"disk full on the fifth block", static_cast<long>(4 * kBlock), ENOSPC, -1,
       bulk_copy_status::write_error, ENOSPC},
      {"I/O error late", static_cast<long>(300 * kBlock), EIO, -1, bulk_copy_status::write_error,
       EIO},
      {"a worker's read fails", -1, 0, static_cast<off_t>(57 * kBlock),
       bulk_copy_status::read_error, EIO},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.why);
    write_file(dir / "src", src);
    write_file(dir / "dst", "");
    worker_calls::reset();
    worker_calls::fail_write_after = r.fail_write_after;
    worker_calls::write_error = r.write_error;
    worker_calls::fail_read_at = r.fail_read_at;
    p::write_ledger ledger;
    p::bulk_copy_options o = with(3);
    o.ledger = &ledger;
    p::bulk_copy_result res{};
    {
      const p::sysio_override over(worker_calls::table());
      res = copy(o);
    }
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.error, r.error);
    const std::string now = dst();
    EXPECT_EQ(now, want.substr(0, now.size())) << "not a start of the text";
    EXPECT_EQ(ledger.written(), now.size());
    EXPECT_EQ(res.bytes_out, now.size());
    if (r.fail_read_at >= 0) {
      EXPECT_EQ(now, model(src.substr(0, static_cast<std::size_t>(r.fail_read_at))));
    } else {
      EXPECT_GE(now.size(), static_cast<std::size_t>(r.fail_write_after));
      EXPECT_EQ(worker_calls::writes_after_failure, 0);
      // The two other workers may each have begun one read.
      EXPECT_LE(worker_calls::preads_after_failure, 2);
    }
    EXPECT_LT(worker_calls::preads, 400) << "read on after the failure";
    EXPECT_TRUE(workers_gone());
  }
}

TEST_F(BulkCopy, SealedLedgerStopsTheWorkers) {
  // The put-back seals the ledger from another thread while the workers
  // write: no write begins once the seal has returned, the copy ends in
  // write_error with ECANCELED, and the ledger holds what reached the file.
  const std::string src = dos_text(300 * kBlock);
  write_file(dir / "src", src);
  write_file(dir / "dst", "");
  static std::atomic<int> writes{0};
  writes = 0;
  p::sysio_table t = p::sysio();
  t.writev = [](int fd, const iovec* iov, int count) -> ssize_t {
    // Slow after the twentieth, so that the seal comes well before the end.
    if (++writes > 20) ::usleep(1000);
    return ::writev(fd, iov, count);
  };
  p::write_ledger ledger;
  p::bulk_copy_options o = with(3);
  o.ledger = &ledger;
  std::atomic<int> writes_at_seal{-1};
  std::thread sealer([&] {
    for (int i = 0; i < 5000 && writes < 20; ++i) ::usleep(1000);
    const p::write_ledger::totals totals = ledger.seal(5000);
    EXPECT_TRUE(totals.settled);
    writes_at_seal = writes.load();
  });
  p::bulk_copy_result res{};
  {
    const p::sysio_override over(t);
    res = copy(o);
  }
  sealer.join();
  EXPECT_EQ(res.status, bulk_copy_status::write_error);
  EXPECT_EQ(res.error, ECANCELED);
  EXPECT_EQ(writes, writes_at_seal) << "a write began after the seal";
  EXPECT_LT(writes, 300);
  EXPECT_EQ(ledger.written(), dst().size());
  EXPECT_EQ(dst(), src.substr(0, dst().size()));
}

TEST_F(BulkCopy, SignalsReachTheCallingThread) {
  // A signal sent to the process while the workers read is taken by the
  // calling thread, the one that waits for the copy to end.
  static std::atomic<int> took = 0;
  static std::atomic<int> reads = 0;
  took = 0;
  reads = 0;
  struct sigaction sa {
  }, old{};
  sa.sa_handler = [](int) { took = ::gettid(); };
  ::sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR2, &sa, &old), 0);
  const std::string src = lf_text(200 * kBlock);
  write_file(dir / "src", src);
  write_file(dir / "dst", "");
  p::sysio_table t = p::sysio();
  t.pread = [](int fd, void* buf, std::size_t n, off_t at) -> ssize_t {
    if (++reads == 10) ::kill(::getpid(), SIGUSR2);
    return ::pread(fd, buf, n, at);
  };
  p::bulk_copy_result res{};
  {
    const p::sysio_override over(t);
    res = copy(with(3));
  }
  ::sigaction(SIGUSR2, &old, nullptr);
  EXPECT_EQ(res.status, bulk_copy_status::done);
  EXPECT_TRUE(dst() == model(src));
  EXPECT_EQ(took, ::gettid());
}

// ---- A stalled source -------------------------------------------------------------

// The read of one block stalls until released; the write of an earlier one
// fails meanwhile.
struct stalled_read {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline off_t stall_at = -1;
  static inline bool stalled = false;
  static inline bool released = false;
  static inline bool returned = false;
  static inline std::atomic<int> stalled_fd = -1;
  static inline std::atomic<int> writes = 0;

  static void reset(off_t at) {
    stall_at = at;
    stalled = released = returned = false;
    stalled_fd = -1;
    writes = 0;
  }

  static ssize_t pread(int fd, void* buf, std::size_t n, off_t at) {
    if (at == stall_at) {
      std::unique_lock lock(mutex);
      stalled = true;
      stalled_fd = fd;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(20), [] { return released; });
    }
    const ssize_t got = ::pread(fd, buf, n, at);
    if (at == stall_at) {
      std::lock_guard lock(mutex);
      returned = true;
      changed.notify_all();
    }
    return got;
  }
  // The writes of the first two blocks go through; the third fails once
  // the read is stuck.
  static ssize_t writev(int fd, const iovec* iov, int count) {
    if (++writes <= 2) return ::writev(fd, iov, count);
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [] { return stalled; });
    errno = EIO;
    return -1;
  }
};

TEST_F(BulkCopy, AFailedWriteLeavesAStalledReadBehind) {
  // The copy returns while a worker is still inside the stalled read of a
  // later block; that worker reads a descriptor of its own, not the
  // caller's, and ends once its read does, touching nothing else.
  const std::string src = dos_text(100 * kBlock);
  write_file(dir / "src", src);
  write_file(dir / "dst", "");
  stalled_read::reset(4 * kBlock);  // the workers' fourth block
  const int in = ::open((dir / "src").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((dir / "dst").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  p::sysio_table t = p::sysio();
  t.pread = stalled_read::pread;
  t.writev = stalled_read::writev;
  p::bulk_copy_result res{};
  bool still_stalled = false;
  {
    const p::sysio_override over(t);
    const auto start = std::chrono::steady_clock::now();
    res = p::bulk_copy_text(in, out, UINT64_MAX, with(3));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::lock_guard lock(stalled_read::mutex);
    still_stalled = stalled_read::stalled && !stalled_read::returned;
  }
  EXPECT_EQ(res.status, bulk_copy_status::write_error);
  EXPECT_TRUE(still_stalled) << "the copy waited for the stalled read";
  EXPECT_NE(stalled_read::stalled_fd, in);
  EXPECT_EQ(copy_workers::alive(), 1u);
  ::close(in);
  ::close(out);
  const std::string left = dst();
  {
    std::unique_lock lock(stalled_read::mutex);
    stalled_read::released = true;
    stalled_read::changed.notify_all();
    EXPECT_TRUE(stalled_read::changed.wait_for(lock, std::chrono::seconds(20),
                                               [] { return stalled_read::returned; }));
  }
  EXPECT_TRUE(workers_gone());
  EXPECT_EQ(dst(), left) << "the worker left behind wrote";
  EXPECT_EQ(left, src.substr(0, 2 * kBlock));
}

}  // namespace
