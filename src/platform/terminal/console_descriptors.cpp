// SPDX-License-Identifier: MIT
#include "terminal/console_descriptors.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "terminal/terminfo.hpp"

namespace subprog::platform {
namespace {

bool same_device(int fd, dev_t rdev) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev;
}

}  // namespace

bool is_console_screen(const console_descriptors& d, int fd) {
  if (d.screen.fd < 0) return false;
  if (d.screen.owned) return is_controlling_terminal(fd);  // opened as /dev/tty
  return d.have_rdev && same_device(fd, d.rdev);
}

void note_console_descriptors(console_descriptors& d) {
  struct stat st {};
  d.have_rdev = d.screen.fd >= 0 && fstat(d.screen.fd, &st) == 0 && S_ISCHR(st.st_mode);
  d.rdev = d.have_rdev ? st.st_rdev : 0;
  d.key_is_terminal = isatty(d.key_fd) == 1;
  d.key_is_screen = d.key_is_terminal && is_console_screen(d, d.key_fd);
  d.addressable = d.screen.fd < 0 || terminal_cursor_addressing() != cursor_placement::no;
  d.found = true;
}

void find_console_descriptors(console_descriptors& d) {
  d.screen = open_terminal();
  d.key_fd = 0;
  note_console_descriptors(d);
}

}  // namespace subprog::platform
