// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <iostream>

#include <subprog/filetest.hpp>
#include <subprog/pause.hpp>

namespace subprog {
namespace {

// A failed stream: the message, the key-wait prompt, exit status 1 whatever
// the key.
template <class Stream>
void check(Stream& stream) {
  if (!stream) {
    std::cout << "error file";
    pausec(0);
    std::exit(1);
  }
}

}  // namespace

void filetest(ofstream& filename) { check(filename); }
void filetest(ifstream& filename) { check(filename); }
void filetest(fstream& filename) { check(filename); }

}  // namespace subprog
