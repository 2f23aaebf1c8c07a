// SPDX-License-Identifier: MIT
#include "append/turn_gate.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace subprog::platform {
namespace {

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept {
  static_assert(sizeof(word) == sizeof(std::uint32_t) &&
                std::atomic<std::uint32_t>::is_always_lock_free);
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
            nullptr, nullptr, 0);
}

void futex_wake_all(std::atomic<std::uint32_t>& word) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
}

void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace

std::int64_t monotonic_ns() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// ---- turn_gate ------------------------------------------------------------------

void turn_gate::stop() noexcept {
  word_.fetch_or(kStopBit);
  futex_wake_all(word_);
}

bool turn_gate::wait(std::uint64_t j, std::int64_t& spin_ns) noexcept {
  const std::uint32_t go = go_word(j);
  const std::uint32_t ready = ready_word(j);
  const bool spin = spin_ns > 0;
  const std::int64_t start = spin ? monotonic_ns() : 0;
  std::int64_t until = start + spin_ns;
  std::uint32_t seen = word_.load(std::memory_order_acquire);
  for (;;) {
    if (seen == go) {
      if (spin) adapt(spin_ns, monotonic_ns() - start);
      return true;
    }
    if ((seen & kStopBit) != 0) return false;
    std::uint32_t now_seen = seen;
    if (spin && spin_for_change(seen, until)) {
      now_seen = word_.load(std::memory_order_acquire);
    } else {
      // Spun out (or not spinning): sleep until the word changes.
      sleepers_.fetch_add(1);
      if (word_.load() == seen) futex_wait(word_, seen);
      sleepers_.fetch_sub(1);
      now_seen = word_.load(std::memory_order_acquire);
    }
    // Told to get ready: a full spin again from here.
    if (spin && now_seen == ready && seen != ready) until = monotonic_ns() + spin_ns;
    seen = now_seen;
  }
}

void turn_gate::adapt(std::int64_t& spin_ns, std::int64_t waited) noexcept {
  if (waited <= kTurnSpinNs) {
    spin_ns = std::min(kTurnSpinNs, spin_ns + kSpinRegrowNs);
  } else {
    spin_ns = std::max<std::int64_t>(spin_ns / 2, 1000);
  }
}

void turn_gate::publish(std::uint32_t value, std::uint32_t unless) noexcept {
  std::uint32_t seen = word_.load();
  do {
    if ((seen & kStopBit) != 0 || (seen == unless && value != unless)) return;
  } while (!word_.compare_exchange_weak(seen, value));
  if (sleepers_.load() != 0) futex_wake_all(word_);
}

bool turn_gate::spin_for_change(std::uint32_t seen, std::int64_t until) noexcept {
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (word_.load(std::memory_order_relaxed) != seen) return true;
      cpu_relax();
    }
    if (monotonic_ns() >= until) return false;
  }
}

// ---- once_word ------------------------------------------------------------------

void once_word::set(std::uint32_t value) noexcept {
  word_.store(value);
  futex_wake_all(word_);
}

std::uint32_t once_word::wait() noexcept {
  for (;;) {
    const std::uint32_t v = word_.load(std::memory_order_acquire);
    if (v != 0) return v;
    futex_wait(word_, 0);
  }
}

}  // namespace subprog::platform
