// SPDX-License-Identifier: MIT
// The start-up comparison (bench/console_bench.py): a program that prints
// "hello" and ends, built with each link choice and without the library,
// with printf and (HELLO_IOSTREAM) with std::cout, the plain C++ hello.
#ifdef HELLO_IOSTREAM
#include <iostream>
#else
#include <cstdio>
#endif

int main() {
#ifdef HELLO_IOSTREAM
  std::cout << "hello\n";
#else
  std::printf("hello\n");
#endif
  return 0;
}
