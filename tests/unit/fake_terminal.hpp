// SPDX-License-Identifier: MIT
// A small terminal for the screen and renderer tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace subprog::platform {

// A small ECMA-48 terminal: CUP, SGR, LF (scrolling at the bottom), CR,
// BS, BEL, UTF-8 glyphs and the deferred wrap after the last column that real
// terminals have. It checks that the bytes the model emits make a terminal
// show what the model holds.
class FakeTerminal {
 public:
  FakeTerminal(int cols, int rows)
      : cols_(cols),
        rows_(rows),
        grid_(rows, std::u32string(cols, U' ')),
        sgr_(rows, std::vector<std::string>(cols, "39;49")),
        bottom_(rows - 1) {}

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        if (bytes[i + 1] == 'M') {  // RI: up a row, scrolling down at the top
          reverse_index();
          i += 2;
          continue;
        }
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences and RI are expected";
        std::size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        ASSERT_LT(end, bytes.size());
        csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (b == '\n') {
        wrap_pending_ = false;
        if (y_ == bottom_) {
          scroll(top_, bottom_, 1);
        } else if (y_ < rows_ - 1) {
          ++y_;
        }
        ++i;
      } else if (b == '\r') {
        x_ = 0;
        wrap_pending_ = false;
        ++i;
      } else if (b == '\a') {
        ++bells_;
        ++i;
      } else if (b == '\b') {
        if (x_ > 0) --x_;
        wrap_pending_ = false;
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "raw control byte " << int(b);
        char32_t ch = b;
        std::size_t len = 1;
        if (b >= 0xf0) {
          ch = b & 7;
          len = 4;
        } else if (b >= 0xe0) {
          ch = b & 15;
          len = 3;
        } else if (b >= 0xc0) {
          ch = b & 31;
          len = 2;
        }
        for (std::size_t k = 1; k < len; ++k) ch = (ch << 6) | (bytes[i + k] & 0x3f);
        i += len;
        draw(ch);
      }
    }
  }

  char32_t at(int x, int y) const { return grid_[y - 1][x - 1]; }
  const std::string& sgr_at(int x, int y) const { return sgr_[y - 1][x - 1]; }
  int x() const { return x_ + 1; }
  int y() const { return y_ + 1; }
  bool wrap_pending() const { return wrap_pending_; }
  int bells() const { return bells_; }
  // The rows scrolled off the top, oldest first, as a terminal keeps them.
  const std::vector<std::u32string>& scrollback() const { return scrollback_; }

 private:
  void draw(char32_t ch) {
    if (wrap_pending_) {
      wrap_pending_ = false;
      x_ = 0;
      feed("\n");
    }
    grid_[y_][x_] = ch;
    sgr_[y_][x_] = current_sgr_;
    if (x_ == cols_ - 1) {
      wrap_pending_ = true;
    } else {
      ++x_;
    }
  }

  // The rows top..bottom (from 0) up by n (down when negative); the rows
  // brought in blank, in the colours in effect (background colour erase).
  void scroll(int top, int bottom, int n) {
    for (int k = 0; k < (n < 0 ? -n : n); ++k) {
      if (n > 0) {
        if (top == 0 && bottom == rows_ - 1) scrollback_.push_back(grid_[top]);
        grid_.erase(grid_.begin() + top);
        grid_.insert(grid_.begin() + bottom, std::u32string(cols_, U' '));
        sgr_.erase(sgr_.begin() + top);
        sgr_.insert(sgr_.begin() + bottom, std::vector<std::string>(cols_, erased_sgr()));
      } else {
        grid_.erase(grid_.begin() + bottom);
        grid_.insert(grid_.begin() + top, std::u32string(cols_, U' '));
        sgr_.erase(sgr_.begin() + bottom);
        sgr_.insert(sgr_.begin() + top, std::vector<std::string>(cols_, erased_sgr()));
      }
    }
  }
  void reverse_index() {
    wrap_pending_ = false;
    if (y_ == top_) {
      scroll(top_, bottom_, -1);
    } else if (y_ > 0) {
      --y_;
    }
  }
  // The SGR an erased cell keeps: what is in effect (a terminal with
  // background colour erase).
  std::string erased_sgr() const { return current_sgr_; }
  void erase(int y, int from, int to) {
    for (int x = from; x <= to; ++x) {
      grid_[y][x] = U' ';
      sgr_[y][x] = erased_sgr();
    }
  }

  void csi(const std::string& params, char final_byte) {
    int n = params.empty() ? 1 : std::atoi(params.c_str());
    if (n < 1) n = 1;
    switch (final_byte) {
      case 'H': {
        int row = 1, col = 1;
        if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &row, &col);
        y_ = row - 1;
        x_ = col - 1;
        break;
      }
      case 'A':
        y_ = std::max(y_ - n, 0);
        break;
      case 'B':
        y_ = std::min(y_ + n, rows_ - 1);
        break;
      case 'C':
        x_ = std::min(x_ + n, cols_ - 1);
        break;
      case 'D':
        x_ = std::max(x_ - n, 0);
        break;
      case 'K':
        erase(y_, x_, cols_ - 1);
        break;
      case 'J':
        ASSERT_EQ(params, "2") << "only ED 2 is expected";
        for (int y = 0; y < rows_; ++y) erase(y, 0, cols_ - 1);
        break;
      case 'r': {
        int top = 1, bottom = rows_;
        if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &top, &bottom);
        top_ = top - 1;
        bottom_ = bottom - 1;
        x_ = y_ = 0;
        break;
      }
      case 'm':
        current_sgr_ = apply_sgr(current_sgr_, params);
        break;
      default:
        ADD_FAILURE() << "unexpected CSI " << params << final_byte;
    }
    wrap_pending_ = false;
  }

  // The SGR state as a canonical "fg;bg[;5]" after `params` on `from`.
  static std::string apply_sgr(const std::string& from, const std::string& params) {
    int fg = 39, bg = 49;
    bool blink = false;
    if (!from.empty()) {
      std::sscanf(from.c_str(), "%d;%d", &fg, &bg);
      blink = from.find(";5") != std::string::npos;
    }
    std::size_t at = 0;
    do {
      const std::size_t end = params.find(';', at);
      const std::string p = params.substr(at, end == std::string::npos ? end : end - at);
      const int v = p.empty() ? 0 : std::atoi(p.c_str());
      if (v == 0) {
        fg = 39;
        bg = 49;
        blink = false;
      } else if ((v >= 30 && v <= 39) || (v >= 90 && v <= 97)) {
        fg = v;
      } else if (v >= 40 && v <= 49) {
        bg = v;
      } else if (v == 5) {
        blink = true;
      } else if (v == 25) {
        blink = false;
      } else {
        ADD_FAILURE() << "unexpected SGR " << v;
      }
      at = end == std::string::npos ? end : end + 1;
    } while (at != std::string::npos);
    return std::to_string(fg) + ";" + std::to_string(bg) + (blink ? ";5" : "");
  }

  int cols_, rows_;
  std::vector<std::u32string> grid_;
  std::vector<std::vector<std::string>> sgr_;
  int x_ = 0, y_ = 0;
  bool wrap_pending_ = false;
  std::string current_sgr_ = "39;49";
  int top_ = 0;
  int bottom_;
  int bells_ = 0;
  std::vector<std::u32string> scrollback_;
};

}  // namespace subprog::platform
