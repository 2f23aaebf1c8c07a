// SPDX-License-Identifier: MIT
// Runs the bulk text copy alone with a chosen read size, scanner and number
// of workers, for sizing the copy:
//   copysize_tool SOURCE DEST BUFFER_BYTES [plain|avx2|neon [WORKERS]]
// DEST is opened for appending (created when missing).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "append/bulk_copy.hpp"
#include "text/textmode.hpp"
#include "text/textmode_testing.hpp"

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: copysize_tool SOURCE DEST BUFFER_BYTES [plain|avx2|neon [CONVERTERS]]\n");
    return 2;
  }
  namespace p = subprog::platform;
  if (argc > 4) {
    bool known = false;
    for (p::text_scanner s :
         {p::text_scanner::plain, p::text_scanner::avx2, p::text_scanner::neon}) {
      if (std::strcmp(argv[4], p::text_scanner_name(s)) != 0) continue;
      if (!p::text_scanner_available(s)) {
        std::fprintf(stderr, "scanner %s cannot run here\n", argv[4]);
        return 2;
      }
      p::use_text_scanner(s);
      known = true;
    }
    if (!known) {
      std::fprintf(stderr, "unknown scanner %s\n", argv[4]);
      return 2;
    }
  }
  const int in = ::open(argv[1], O_RDONLY);
  const int out = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  p::bulk_copy_options options;
  options.buffer_size = std::strtoull(argv[3], nullptr, 0);
  if (argc > 5) options.workers = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 0));
  const p::bulk_copy_result r = p::bulk_copy_text(in, out, UINT64_MAX, options);
  if (r.status != p::bulk_copy_status::done) {
    std::fprintf(stderr, "copy failed: %s\n", std::strerror(r.error));
    return 1;
  }
  return ::close(out) == 0 ? 0 : 1;
}
