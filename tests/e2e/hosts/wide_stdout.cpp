// SPDX-License-Identifier: MIT
// Wide output on standard output in the user's locale: wprintf, fwprintf,
// putwchar, fputwc, fputws, vwprintf and std::wcout, each result and the
// stream's orientation (fwide) before and after on standard error. With
// "accents", a line of characters beyond ASCII too; with "bytes-first", a
// byte line comes first, which gives the stream its orientation.
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string_view>

namespace {

int sign(int n) { return n > 0 ? 1 : n < 0 ? -1 : 0; }

int call_vwprintf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vwprintf(format, args);
  va_end(args);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const std::string_view how = argc > 1 ? argv[1] : "";
  if (how == "bytes-first") std::printf("bytes first\n");
  std::fprintf(stderr, "fwide before %d\n", sign(std::fwide(stdout, 0)));
  std::fprintf(stderr, "wprintf %d\n", std::wprintf(L"wprintf %d\n", 1));
  std::fprintf(stderr, "fwprintf %d\n", std::fwprintf(stdout, L"fwprintf %ls\n", L"two"));
  std::fprintf(stderr, "putwchar %d\n", static_cast<int>(std::putwchar(L'3')));
  std::putwchar(L'\n');
  std::fprintf(stderr, "fputwc %d\n", static_cast<int>(std::fputwc(L'4', stdout)));
  std::fputwc(L'\n', stdout);
  std::fprintf(stderr, "fputws %d\n", sign(std::fputws(L"fputws five\n", stdout)));
  std::fprintf(stderr, "vwprintf %d\n", call_vwprintf(L"vwprintf %s\n", "six"));
  std::wcout << L"std::wcout " << 7 << std::endl;
  std::fprintf(stderr, "std::wcout %s\n", std::wcout.good() ? "good" : "failed");
  if (how == "accents") {
    std::fprintf(stderr, "accents %d\n", std::wprintf(L"accents \u00e9\u00e8 \u20ac \u0416\n"));
  }
  std::fprintf(stderr, "fwide after %d\n", sign(std::fwide(stdout, 0)));
  std::fprintf(stderr, "fwide to bytes %d\n", sign(std::fwide(stdout, -1)));
  return 0;
}
