// SPDX-License-Identifier: MIT
// The key decoder on a burst of input that never ends a control sequence
// (ESC [ 1 followed by parameter bytes), fed in reads of 64 bytes as the
// key wait reads them: the time grows with the bytes, not with their square.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/key_decoder.hpp"

namespace {

void unterminated_sequence(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string read(64, ';');
  for (auto _ : state) {
    subprog::platform::key_decoder decoder;
    decoder.feed("\x1b[1", 3, 0);
    for (std::size_t fed = 0; fed < bytes; fed += read.size()) decoder.feed(read, 1);
    decoder.feed("~", 1, 2);
    benchmark::DoNotOptimize(decoder.has_key());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(unterminated_sequence)->RangeMultiplier(4)->Range(1 << 14, 1 << 20);

}  // namespace
