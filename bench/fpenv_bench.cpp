// Cost of the floating-point guard and of the routines that stand on it.
// The guard is dominated by the two loads of the x87 control word that
// change the exception masks; a load that changes only the precision is
// shown beside it for comparison.
#include <benchmark/benchmark.h>

#include "platform/fpenv.hpp"
#include "subprog/numeric.hpp"
#include "subprog/random.hpp"

namespace {

void BM_Guard(benchmark::State& state) {
  for (auto _ : state) {
    subprog::platform::fp_guard guard;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Guard);

void BM_NestedGuard(benchmark::State& state) {
  subprog::platform::fp_guard outer;
  for (auto _ : state) {
    subprog::platform::fp_guard inner;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NestedGuard);

// Two loads of the control word: masks changed and back.
void BM_ControlWordMasks(benchmark::State& state) {
  unsigned short caller = 0x037F, trapping = 0x0372;
  for (auto _ : state) {
    asm volatile("fldcw %0\n\tfldcw %1" : : "m"(trapping), "m"(caller));
  }
}
BENCHMARK(BM_ControlWordMasks);

// Two loads of the control word: precision changed and back.
void BM_ControlWordPrecision(benchmark::State& state) {
  unsigned short caller = 0x037F, double_precision = 0x027F;
  for (auto _ : state) {
    asm volatile("fldcw %0\n\tfldcw %1" : : "m"(double_precision), "m"(caller));
  }
}
BENCHMARK(BM_ControlWordPrecision);

void BM_Ch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(subprog::ch());
}
BENCHMARK(BM_Ch);

void BM_ChrInt(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(subprog::chr(10, 1));
}
BENCHMARK(BM_ChrInt);

void BM_Fact170(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(subprog::fact(170));
}
BENCHMARK(BM_Fact170);

}  // namespace
