// SPDX-License-Identifier: MIT
// The start-up reference: a C++ program that does nothing, linked the same
// way as the command, to compare start-up times against.
#include <iostream>

int main() { return std::cout ? 0 : 1; }
