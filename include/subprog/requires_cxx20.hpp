// SPDX-License-Identifier: MIT
// The language standard of the library's headers, C++20. Every public
// header includes this one first and holds the rest of itself inside
// `#if __cplusplus >= 202002L`: a program compiled below C++20 gets the one
// error here, which names the flag, and none from further down the headers
// (a std::string_view unknown before C++17, say). The check is once a
// translation unit, however many of the headers it includes.
#pragma once

#if __cplusplus < 202002L
#error subprog needs C++20 or later: compile with -std=c++20 (g++ 12 defaults to C++17, clang++ 14 to C++14)
#endif
