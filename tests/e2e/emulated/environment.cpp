// SPDX-License-Identifier: MIT
// Preloaded with the other emulated/ sources: takes LD_PRELOAD out of the
// environment of the program it is loaded into, before main.
//
// The launchers give the emulated program this library through the
// emulator's -E LD_PRELOAD=... (tests/e2e/CMakeLists.txt), which puts the
// variable into the program's environment. The program's children
// (system, popen, posix_spawn, an exec call) inherit that environment, and
// every one of them is a program of this machine: the emulator starts an
// execve'd program natively, and an aarch64 one cannot be started at all
// (no binfmt handler). Their loader cannot use an aarch64 library and
// writes an error about it to standard error, onto the terminal under
// test. Once this library is loaded the variable has done its part, so the
// children get the environment the test gave, as they do natively.
#include <cstdlib>

namespace {

__attribute__((constructor)) void forget_preload() { (void)::unsetenv("LD_PRELOAD"); }

}  // namespace
