// SPDX-License-Identifier: MIT
// The stream check: a stream that failed gets "error file" on std::cout, the
// key-wait prompt, and exit status 1.
#pragma once

#include <subprog/requires_cxx20.hpp>
#if __cplusplus >= 202002L

#include <subprog/fstream.hpp>

namespace subprog {

void filetest(ofstream& filename);
void filetest(ifstream& filename);
void filetest(fstream& filename);

}  // namespace subprog

#endif  // __cplusplus >= 202002L
