// SPDX-License-Identifier: MIT
// Collects what goes to std::cout while it lives.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

// Swaps std::cout's buffer for a string stream's while it lives.
class CoutCapture {
 public:
  CoutCapture() : saved_(std::cout.rdbuf(captured_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(saved_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string text() const { return captured_.str(); }

 private:
  std::stringstream captured_;
  std::streambuf* saved_;
};
