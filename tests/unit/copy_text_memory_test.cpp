// SPDX-License-Identifier: MIT
// copy_text when memory runs out: at whichever allocation of the append it
// happens, the destination ends as it was found, or (when no allocation
// failed) holds the whole text.
//
// This program replaces the global operator new, so that a chosen
// allocation of the calling thread fails, in the throwing forms and the
// nothrow ones alike.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include <subprog/fstream.hpp>

#include "scratch_files.hpp"

namespace {

// The allocation to fail, counted from when `fail_at` is set; -1: none.
thread_local long fail_at = -1;
thread_local long allocations = 0;
thread_local bool failed = false;

void* allocate(std::size_t n) {
  if (fail_at >= 0 && allocations++ == fail_at) {
    failed = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Every form but the aligned ones, so that no allocation of this program
// meets a release of another family (AddressSanitizer brings its own
// nothrow forms otherwise).
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
  return operator new(n, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using scratch::exists;
using scratch::read_file;
using scratch::write_file;

std::string dos_lines(std::string text) {
  text.insert(text.size() - 1, "\r");
  return text;
}

TEST(CopyTextMemory, EveryAllocationFailurePutsTheDestinationBack) {
  // Text held by both streams, each longer than a string keeps without an
  // allocation, so that the append writes before it makes its last
  // allocations; an existing destination and a created one.
  scratch::folder dir;
  const std::string held = "text put to the destination stream\n";
  const std::string source = "the source's text, read ahead by its stream\n";
  write_file(dir / "src", "X" + source);
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing destination" : "created destination");
    bool finished = false;
    for (long k = 0; k < 1000 && !finished; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
      ::unlink((dir / "dst").c_str());
      if (existing) write_file(dir / "dst", "old\r\n");
      subprog::ifstream r((dir / "src").c_str());
      subprog::ofstream w((dir / "dst").c_str(), std::ios::app);
      ASSERT_EQ(r.get(), 'X');
      w << held;

      failed = false;
      allocations = 0;
      fail_at = k;
      bool threw = false;
      try {
        subprog::copy_text(r, w);
      } catch (...) {
        threw = true;
      }
      const int error = errno;
      fail_at = -1;

      EXPECT_FALSE(threw);
      if (!failed) {
        finished = true;
        EXPECT_FALSE(w.bad());
        EXPECT_EQ(read_file(dir / "dst"),
                  (existing ? "old\r\n" : "") + dos_lines(held) + dos_lines(source));
        continue;
      }
      EXPECT_TRUE(w.bad());
      EXPECT_EQ(error, ENOMEM);
      if (existing) {
        EXPECT_EQ(read_file(dir / "dst"), "old\r\n");
      } else {
        EXPECT_FALSE(exists(dir / "dst"));
      }
    }
    EXPECT_TRUE(finished) << "some allocation failed every time";
  }
}

}  // namespace
