// SPDX-License-Identifier: MIT
// The bounded differential run: every operation of platform::extended
// against the x87 unit on operands from a fixed seed (operands.hpp), bit for
// bit, result and conditions.
//
//   fparith_diff [OPERATIONS [SEED]]    default 20000000 operations, seed 1
//
// The operations are spread evenly over every kind. Prints the count and
// the rate of each kind and of the whole run, and the first differences;
// exits 0 when there were none, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "differential.hpp"
#include "operands.hpp"

int main(int argc, char** argv) {
  using namespace fparith;
  const long long operations = argc > 1 ? std::atoll(argv[1]) : 20000000;
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 1;
  if (operations <= 0) {
    std::fprintf(stderr, "usage: fparith_diff [OPERATIONS [SEED]]\n");
    return 2;
  }

  operand_maker maker(seed);
  long long counts[kOperationCount] = {};
  long long differences = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long long n = 0; n < operations; ++n) {
    const int kind = static_cast<int>(n % kOperationCount);
    const operation op = kOperations[kind];
    const operands in = maker.next(op);
    std::string message;
    if (!same_both_ways(op, in, &message)) {
      if (differences < 20) std::printf("fparith: %s\n", message.c_str());
      ++differences;
    }
    ++counts[kind];
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  for (int kind = 0; kind < kOperationCount; ++kind) {
    std::printf("fparith: %-12s %lld\n", name(kOperations[kind]), counts[kind]);
  }
  std::printf(
      "fparith: %lld operations against the x87 in %.2f s (%.1f million a second), "
      "%lld differing\n",
      operations, seconds, static_cast<double>(operations) / seconds / 1e6, differences);
  return differences == 0 ? 0 : 1;
}
