// SPDX-License-Identifier: MIT
// A child forked while a thread of the parent appends a large text from a
// FIFO to a file; the child is ended by SIGTERM, then the parent feeds the
// rest and checks that the whole text landed. With the library the append
// is copy_text; without it, a loop of reads and writes that converts as
// copy_text does (CR dropped, LF as CR LF).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#ifdef HOST_LIBRARY
#include <subprog/fstream.hpp>
#endif

namespace {

// Appends the text of `source` to `destination`; false when it failed.
bool append(const std::string& source, const std::string& destination) {
#ifdef HOST_LIBRARY
  subprog::ifstream r(source.c_str());
  subprog::ofstream w(destination.c_str(), std::ios::app);
  subprog::copy_text(r, w);
  return r && !r.bad() && !w.bad();
#else
  const int in = ::open(source.c_str(), O_RDONLY);
  const int out = ::open(destination.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  bool ok = in >= 0 && out >= 0;
  char buf[65536];
  for (ssize_t n; ok && (n = ::read(in, buf, sizeof buf)) > 0;) {
    std::string text;
    for (ssize_t k = 0; k < n; ++k) {
      if (buf[k] == '\r') continue;
      if (buf[k] == '\n') text += '\r';
      text += buf[k];
    }
    ok = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ok = ::close(out) == 0 && ok;
  return ok;
#endif
}

long long size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string read_all(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY);
  char buf[65536];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, n);
  if (fd >= 0) ::close(fd);
  return bytes;
}

}  // namespace

int main() {
  char folder[] = "/tmp/fork-during-copy-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 2;
  const std::string fifo = std::string(folder) + "/fifo";
  const std::string destination = std::string(folder) + "/destination";
  if (::mkfifo(fifo.c_str(), 0600) != 0) return 2;
  // Open both ways here, so that the copy's open finds a writer at once.
  const int feed = ::open(fifo.c_str(), O_RDWR);
  if (feed < 0) return 2;

  std::string text;
  std::string want;
  for (int k = 0; text.size() < (8u << 20); ++k) {
    const std::string line = "line " + std::to_string(k);
    text += line + "\n";
    want += line + "\r\n";
  }
  bool appended = false;
  std::thread copier([&] { appended = append(fifo, destination); });

  // A first half, and the copy under way with it.
  const std::size_t half = text.size() / 2;
  bool fed = ::write(feed, text.data(), half) == static_cast<ssize_t>(half);
  for (int k = 0; k < 2000 && size_of(destination) <= 0; ++k) ::usleep(5000);
  std::printf("copy under way: %s\n", size_of(destination) > 0 ? "yes" : "no");

  const pid_t child = ::fork();
  if (child == 0) {
    ::kill(::getpid(), SIGTERM);
    ::sleep(10);
    ::_exit(1);
  }
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status)) {
    std::printf("child ended by signal %d\n", WTERMSIG(status));
  } else {
    std::printf("child did not end by a signal\n");
  }

  fed = fed && ::write(feed, text.data() + half, text.size() - half) ==
                   static_cast<ssize_t>(text.size() - half);
  ::close(feed);
  copier.join();
  std::printf("copy %s\n", appended && fed ? "done" : "failed");
  const std::string got = read_all(destination);
  std::printf("destination %s\n", got == want ? "whole" : "not whole");
  ::unlink(fifo.c_str());
  ::unlink(destination.c_str());
  ::rmdir(folder);
  return 0;
}
