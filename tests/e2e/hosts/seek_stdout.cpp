// SPDX-License-Identifier: MIT
// ftell, fseek and their kin on standard output: lines written, positions
// taken with text still held and after a flush, bytes overwritten at saved
// positions, the end sought and a step back from it. The positions and
// results go to standard error, one "name value" a line, for the test to
// hold against the bytes the file holds at the end.
#include <stdio.h>

#include <cerrno>
#include <cstdio>

namespace {

void report(const char* name, long long value) {
  std::fprintf(stderr, "%s %lld errno %d\n", name, value, value < 0 ? errno : 0);
  errno = 0;
}

}  // namespace

int main() {
  std::printf("alpha\n");
  const long beta = std::ftell(stdout);  // "alpha\n" not written yet
  report("ftell_held", beta);
  std::printf("beta\n");
  report("fflush", std::fflush(stdout));
  report("ftello_flushed", static_cast<long long>(::ftello(stdout)));
  fpos_t gamma{};
  report("fgetpos", std::fgetpos(stdout, &gamma));
  std::printf("gamma\n");
  report("fseek_set", std::fseek(stdout, beta, SEEK_SET));
  std::putchar('B');
  report("fsetpos", std::fsetpos(stdout, &gamma));
  std::putchar('G');
  report("fseeko_end", ::fseeko(stdout, 0, SEEK_END));
  report("ftell_end", std::ftell(stdout));
  std::printf("omega\n");
  report("ftell_last", std::ftell(stdout));
  report("fseek_back", std::fseek(stdout, -3, SEEK_CUR));
  report("ftell_back", std::ftell(stdout));
  std::putchar('*');
  return 0;
}
