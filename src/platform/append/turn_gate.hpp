// SPDX-License-Identifier: MIT
// The turns of the bulk copy's workers: which block may be written next,
// waited for by spinning a little and then sleeping on a futex, and a word
// that is set once, for the copy's start and end.
#pragma once

#include <atomic>
#include <cstdint>

namespace subprog::platform {

// Nanoseconds of the monotonic clock.
std::int64_t monotonic_ns() noexcept;

// The longest a worker spins for its turn before it sleeps. A worker that
// sleeps may wake on another core, away from the buffer it has just filled;
// the usual wait for the turn is a fraction of this (bench/README.md).
inline constexpr std::int64_t kTurnSpinNs = 1'000'000;

// How a worker's spin follows its waits: after a wait that a full spin would
// have covered, it grows back by this towards kTurnSpinNs; after a longer
// one it halves. On a machine whose every core is busy the turn comes late,
// as the writer waits for a core, and the workers sleep instead of burning
// the time the others need: measured there (bench/busy_check.sh), a fixed
// spin cost 1.9-2.1 times the idle copy's CPU time, this one 1.0 times.
inline constexpr std::int64_t kSpinRegrowNs = 100'000;

// The word a worker waits on for its next block j (counted from 0 among the
// workers' blocks, kept modulo 2^30):
//   2j       the block before j is being written: j is next, get ready
//   2j + 1   block j may be written
//   bit 31   the copy is over (set once, never cleared)
// Only the worker whose turn it is changes the words, and the change to a
// block's turn is a release that the waiting worker acquires, so that what
// the blocks before it did (the tally, the file's growth) happens before
// its own write. The word is shared with a count of sleeping waiters, which
// spares the futex call when nobody sleeps.
class turn_gate {
 public:
  static constexpr std::uint32_t kStopBit = 0x8000'0000u;

  static std::uint32_t ready_word(std::uint64_t j) {
    return static_cast<std::uint32_t>(j * 2) & ~kStopBit;
  }
  static std::uint32_t go_word(std::uint64_t j) { return ready_word(j) | 1u; }

  // Before any worker starts: the word as if the block before `first`, the
  // first one this gate serves, had just been written.
  void start(std::uint64_t first, std::uint64_t workers) {
    word_.store(go_word(first - workers), std::memory_order_relaxed);
  }

  // Block j may be written.
  void open(std::uint64_t j) noexcept { publish(go_word(j), go_word(j)); }
  // The block before j is being written. Never taken back from "j may be
  // written": with two workers, the block before j can end before this.
  void announce(std::uint64_t j) noexcept { publish(ready_word(j), go_word(j)); }

  void stop() noexcept;

  // Waits until block j may be written; false when the copy stopped first.
  // Spins for up to `spin_ns` (none at 0), again each time it is told to get
  // ready, and sleeps otherwise; then adapts `spin_ns` to how long the wait
  // took.
  bool wait(std::uint64_t j, std::int64_t& spin_ns) noexcept;

  // The spin of a worker that spins at all stays within [1 us, kTurnSpinNs],
  // so that it can grow back once the machine is idle again.
  static void adapt(std::int64_t& spin_ns, std::int64_t waited) noexcept;

 private:
  // Sets the word to `value` unless the copy stopped or the word already
  // says `unless`; wakes the sleepers.
  void publish(std::uint32_t value, std::uint32_t unless) noexcept;
  // True once the word is no longer `seen`; false when `until` passed first.
  bool spin_for_change(std::uint32_t seen, std::int64_t until) noexcept;

  alignas(64) std::atomic<std::uint32_t> word_{0};
  std::atomic<std::uint32_t> sleepers_{0};
};

// A word that goes from 0 to another value once, with a futex to wait on.
class once_word {
 public:
  void set(std::uint32_t value) noexcept;
  // Waits until the word is set; its value.
  std::uint32_t wait() noexcept;

 private:
  std::atomic<std::uint32_t> word_{0};
};

}  // namespace subprog::platform
