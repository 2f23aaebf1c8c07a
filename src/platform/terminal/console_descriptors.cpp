// SPDX-License-Identifier: MIT
#include "terminal/console_descriptors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "sys/sysio.hpp"
#include "terminal/terminfo.hpp"

namespace subprog::platform {
namespace {

std::atomic<bool> keys_from_terminal_only{false};

bool same_device(int fd, dev_t rdev) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev;
}

}  // namespace

bool is_console_screen(const console_descriptors& descriptors, int fd) {
  if (descriptors.screen.fd < 0) return false;
  if (descriptors.screen.owned) {        // opened as /dev/tty: the controlling terminal
    const pid_t session = tcgetsid(fd);  // fails for a descriptor that is no terminal
    return session != -1 && session == descriptors.session_id;
  }
  return descriptors.have_rdev && same_device(fd, descriptors.rdev);
}

void note_console_descriptors(console_descriptors& descriptors) {
  struct stat st {};
  descriptors.have_rdev =
      descriptors.screen.fd >= 0 && fstat(descriptors.screen.fd, &st) == 0 && S_ISCHR(st.st_mode);
  descriptors.rdev = descriptors.have_rdev ? st.st_rdev : 0;
  descriptors.session_id = getsid(0);
  descriptors.key_is_terminal = isatty(descriptors.key_fd) == 1;
  descriptors.key_is_screen =
      descriptors.key_is_terminal && is_console_screen(descriptors, descriptors.key_fd);
  descriptors.addressable =
      descriptors.screen.fd < 0 || terminal_cursor_addressing() != cursor_placement::no;
  descriptors.found = true;
}

int reading_fd(int& reader, int fd) {
  if (reader >= 0) return reader;
  if (fd < 0) return fd;
  char path[32];
  (void)std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int opened = sys_open_own(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0 || isatty(opened) != 1) {
    if (opened >= 0) (void)close(opened);
    return fd;
  }
  reader = opened;
  return reader;
}

void close_readers(console_descriptors& descriptors) {
  for (int* reader : {&descriptors.key_reader, &descriptors.screen_reader}) {
    if (*reader >= 0) (void)close(*reader);
    *reader = -1;
  }
}

void find_console_descriptors(console_descriptors& descriptors) {
  descriptors.screen = open_terminal();
  descriptors.key_fd = 0;
  if (keys_from_terminal_only.load()) {
    descriptors.key_fd = descriptors.screen.owned ? descriptors.screen.fd : -1;
  }
  note_console_descriptors(descriptors);
}

void console_keys_from_terminal_only() noexcept { keys_from_terminal_only.store(true); }

}  // namespace subprog::platform
