// SPDX-License-Identifier: MIT
// number_text against snprintf("%g") on the same values: whole numbers of
// the sizes grad writes (degrees, minutes, seconds, arc-seconds, turns) and
// fractions in both notations. The goal is number_text at no more than the
// time of snprintf per value.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include "subprog/grad.hpp"

namespace {

constexpr std::array<double, 16> kValues = {
    // Whole numbers as grad writes them, positional and scientific.
    0.0,
    57.0,
    -206265.0,
    359.0,
    60.0,
    16777215.0,
    20626481.0,
    123456789.0,
    206264806254.0,
    1.591549e18,
    // Fractions in both notations.
    3.14159265358979,
    123.456789,
    1234567.891,
    0.0001,
    1e-5,
    -6.02214076e23,
};

void BM_NumberText(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) {
    std::string text = subprog::number_text(kValues[n]);
    benchmark::DoNotOptimize(text);
    n = (n + 1) % kValues.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberText);

void BM_SnprintfG(benchmark::State& state) {
  std::size_t n = 0;
  char text[32];
  for (auto _ : state) {
    int size = std::snprintf(text, sizeof text, "%g", kValues[n]);
    benchmark::DoNotOptimize(size);
    benchmark::DoNotOptimize(text);
    n = (n + 1) % kValues.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfG);

}  // namespace
