// SPDX-License-Identifier: MIT
// The numeric routines one call at a time: the generator and its range
// mappings, the factorial at the top of its range, and the sign and
// absolute value of a double.
#include <benchmark/benchmark.h>

#include "subprog/numeric.hpp"
#include "subprog/random.hpp"

namespace {

void BM_Ch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(subprog::ch());
}
BENCHMARK(BM_Ch);

void BM_ChrInt(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(subprog::chr(10, 1));
}
BENCHMARK(BM_ChrInt);

void BM_ChrDouble(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(subprog::chr(10.0, 0.0));
}
BENCHMARK(BM_ChrDouble);

void BM_Fact170(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(subprog::fact(170));
}
BENCHMARK(BM_Fact170);

void BM_SignDouble(benchmark::State& state) {
  double a = -2.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(subprog::sign(a));
  }
}
BENCHMARK(BM_SignDouble);

void BM_Abs1Double(benchmark::State& state) {
  double a = -2.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(subprog::abs1(a));
  }
}
BENCHMARK(BM_Abs1Double);

}  // namespace
