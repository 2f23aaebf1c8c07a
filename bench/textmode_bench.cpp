// SPDX-License-Identifier: MIT
// The conversion alone, in memory: user-side cost per byte of each
// direction and scanner on DOS text, LF text and random bytes. A scanner that
// cannot run here is skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/textmode.hpp"
#include "text/textmode_testing.hpp"

namespace {

namespace p = subprog::platform;

std::string make_text(int kind, std::size_t size) {
  std::string s;
  std::uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  while (s.size() < size) {
    if (kind == 2) {
      const char c = static_cast<char>(next());
      s += c == 0x1A ? 'z' : c;
      continue;
    }
    const std::size_t len = 5 + next() % 80;  // about the corpora's lines
    s.append(len, 'w');
    if (kind == 0) s += '\r';
    s += '\n';
  }
  s.resize(size);
  return s;
}

const char* const kKinds[] = {"crlf", "lf", "random"};

const std::size_t kTextSize =
    std::getenv("TEXT_SIZE") ? std::strtoull(std::getenv("TEXT_SIZE"), nullptr, 0) : 256 * 1024;

// Switches to the benchmark's scanner; false (and the run skipped) when it
// cannot run here.
bool use_scanner(benchmark::State& state) {
  const auto scanner = static_cast<p::text_scanner>(state.range(1));
  if (!p::text_scanner_available(scanner)) {
    state.SkipWithError("scanner not available here");
    return false;
  }
  p::use_text_scanner(scanner);
  state.SetLabel(std::string(kKinds[state.range(0)]) + " " + p::text_scanner_name(scanner));
  return true;
}

void transcode_pieces(benchmark::State& state) {
  if (!use_scanner(state)) return;
  const std::string in = make_text(static_cast<int>(state.range(0)), kTextSize);
  std::vector<char> out(2 * in.size() + 128);
  std::vector<p::text_piece> pieces(2 * (in.size() / 2048) + 2);
  for (auto _ : state) {
    const p::text_plan plan =
        p::transcode_pieces(in.data(), in.size(), out.data(), pieces.data(), pieces.size(), 2048);
    benchmark::DoNotOptimize(plan);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void encode(benchmark::State& state) {
  if (!use_scanner(state)) return;
  const std::string in = make_text(static_cast<int>(state.range(0)), kTextSize);
  std::vector<char> out(2 * in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(p::encode_text(in.data(), in.size(), out.data()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// Second argument: the scanner (0 plain, 1 avx2, 2 neon).
BENCHMARK(transcode_pieces)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});
BENCHMARK(encode)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

}  // namespace
