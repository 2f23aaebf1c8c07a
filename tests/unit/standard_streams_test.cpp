// SPDX-License-Identifier: MIT
// The standard stream path of the `subprog` link choice (this test program
// links it): C stdio's stdout and std::cout as one DOS text-mode stream, in
// program order, each call and each insertion whole from any thread, with
// the console's routines on other threads beside them.
//
// Each case runs in a forked child whose descriptor 1 is a scratch file,
// so that the test program's own output stays out of it; the child exits
// with _exit after flushing, and the parent reads the file.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <subprog/console.hpp>

#include "fake_terminal.hpp"
#include "scratch_files.hpp"
#include "terminal/console_testing.hpp"

namespace {

// Starts `body` in a child with standard output on `path`.
template <class Body>
pid_t start_with_stdout_on(const std::string& path, Body body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) != 1) _exit(2);
    ::close(fd);
    body();
    _exit(std::fflush(stdout) == 0 && std::cout.good() ? 0 : 3);
  }
  return pid;
}

// Whether the child flushed and ended normally.
bool ended_well(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class Body>
bool with_stdout_on(const std::string& path, Body body) {
  return ended_well(start_with_stdout_on(path, body));
}

// What an 80x25 terminal shows after `drawn`, its rows joined (a line that
// wrapped at the last column reads on). The console draws only the cells
// that changed, so the bytes themselves need not hold a line whole. The
// cursor query and the cursor shown or hidden change no cell.
std::string screen_after(const std::string& drawn) {
  std::string cells_only = drawn;
  for (const char* unseen : {"\x1b[6n", "\x1b[?25h", "\x1b[?25l"}) {
    const std::string sequence = unseen;
    for (std::size_t at = cells_only.find(sequence); at != std::string::npos;
         at = cells_only.find(sequence, at)) {
      cells_only.erase(at, sequence.size());
    }
  }
  subprog::platform::FakeTerminal term(80, 25);
  term.feed(cells_only);
  std::string shown;
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) shown += static_cast<char>(term.at(x, y));
  }
  return shown;
}

TEST(StandardStreams, OneStreamInProgramOrderAllCrLf) {
  scratch::folder dir;
  const std::string out = dir / "out";
  ASSERT_TRUE(with_stdout_on(out, [] {
    std::printf("p1\n");
    std::cout << "c2\n";
    std::puts("p3");
    std::cout << "c4" << std::endl;
    std::fputs("p5\n", stdout);
    std::putchar('6');
    std::putchar('\n');
    std::cout << "c7\n";
    std::fwrite("p8\n", 1, 3, stdout);
    std::cout << 'c' << 9 << '\n';
  }));
  EXPECT_EQ(scratch::read_file(out), "p1\r\nc2\r\np3\r\nc4\r\np5\r\n6\r\nc7\r\np8\r\nc9\r\n");
}

// ftell at random points of a long random text, with text still held in
// the buffer, after flushes and across the buffer's end: each position is
// the length in the file of the text written so far, every LF counted as
// its CR LF. A byte written after fseek to a noted position lands on that
// offset of the file.
TEST(StandardStreams, PositionsAreOffsetsInTheFile) {
  std::mt19937 random(20240);
  std::vector<std::string> pieces(300);
  std::string converted;
  std::vector<long> expected;
  for (auto& piece : pieces) {
    piece.resize(std::uniform_int_distribution<std::size_t>(0, 3000)(random));
    for (char& ch : piece) ch = "ab\n"[std::uniform_int_distribution<int>(0, 2)(random)];
    for (const char ch : piece) converted += ch == '\n' ? "\r\n" : std::string(1, ch);
    expected.push_back(static_cast<long>(converted.size()));
  }
  const std::vector<std::size_t> overwritten = {0, 17, 150, 298};
  for (const std::size_t k : overwritten) {
    if (static_cast<std::size_t>(expected[k]) < converted.size()) converted[expected[k]] = '#';
  }

  scratch::folder dir;
  const std::string out = dir / "out";
  int positions[2];
  ASSERT_EQ(::pipe(positions), 0);
  const pid_t child = start_with_stdout_on(out, [&] {
    ::close(positions[0]);
    std::vector<long> seen;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::fwrite(pieces[k].data(), 1, pieces[k].size(), stdout);
      if (k % 7 == 3) std::fflush(stdout);
      seen.push_back(std::ftell(stdout));
    }
    for (const std::size_t k : overwritten) {
      if (std::fseek(stdout, seen[k], SEEK_SET) != 0 || std::putchar('#') != '#') _exit(4);
    }
    const auto bytes = static_cast<ssize_t>(seen.size() * sizeof(long));
    if (::write(positions[1], seen.data(), static_cast<std::size_t>(bytes)) != bytes) _exit(5);
  });
  ::close(positions[1]);
  std::vector<long> seen(pieces.size());
  const auto bytes = static_cast<ssize_t>(seen.size() * sizeof(long));
  EXPECT_EQ(::read(positions[0], seen.data(), static_cast<std::size_t>(bytes)), bytes);
  ::close(positions[0]);
  EXPECT_TRUE(ended_well(child));
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(scratch::read_file(out), converted);
}

TEST(StandardStreams, DescriptorsAsTheProgramKnowsThem) {
  EXPECT_EQ(fileno(stdout), 1);
  EXPECT_EQ(fileno(stdin), 0);
  EXPECT_EQ(fileno(stderr), 2);
}

// 4 threads, two through std::cout and two through printf, 20,000 lines
// each: every line arrives once and whole, nothing else arrives.
TEST(StandardStreams, LinesFromFourThreadsArriveWhole) {
  constexpr int kLines = 20000;
  scratch::folder dir;
  const std::string out = dir / "out";
  ASSERT_TRUE(with_stdout_on(out, [] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) {
          if (t < 2) {
            std::cout << "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n";
          } else {
            std::printf("thread %d line %d\n", t, i);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }));
  const std::string text = scratch::read_file(out);
  EXPECT_EQ(text.find('\0'), std::string::npos) << "no NUL bytes";
  std::map<int, std::set<int>> seen;
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  int torn = 0;
  while (std::getline(lines, line)) {
    ++count;
    int t = -1;
    int i = -1;
    char cr = 0;
    if (line.empty() || line.back() != '\r' ||
        std::sscanf(line.c_str(), "thread %d line %d%c", &t, &i, &cr) != 3 || cr != '\r' ||
        !seen[t].insert(i).second) {
      ++torn;
    }
  }
  EXPECT_EQ(count, 4 * kLines);
  EXPECT_EQ(torn, 0);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(seen[t].size(), static_cast<std::size_t>(kLines)) << t;
}

// Console routines on two threads while two others print: no data race
// (the ThreadSanitizer build runs this), and every line of both kinds
// arrives whole in its place.
TEST(StandardStreams, ConsoleRoutinesBesidePrintingThreads) {
  constexpr int kLines = 2000;
  scratch::folder dir;
  const std::string out = dir / "out";
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  const pid_t child = start_with_stdout_on(out, [slave] {
    subprog::platform::console_use_descriptors(slave, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) {
          if (t == 0) {
            subprog::cprintf("c%d\n", i);
          } else if (t == 1) {
            subprog::gotoxy(1, 1 + i % 25);
            (void)subprog::wherey();
          } else if (t == 2) {
            std::printf("p %d\n", i);
          } else {
            std::cout << "o " + std::to_string(i) + "\n";  // one insertion, one line
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    subprog::platform::console_release();
  });
  ::close(slave);
  // The terminal side, once the child runs: everything the console writes,
  // the cursor query answered.
  std::string drawn;
  bool answered = false;
  for (;;) {
    pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, 10000) <= 0) break;  // bounded: a child that hangs fails below
    char buf[4096];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    drawn.append(buf, static_cast<std::size_t>(n));
    if (!answered && drawn.find("\x1b[6n") != std::string::npos) {
      answered = true;
      (void)!::write(master, "\x1b[1;1R", 6);
    }
  }
  ::close(master);
  EXPECT_TRUE(ended_well(child));
  const std::string text = scratch::read_file(out);
  std::istringstream lines(text);
  std::string line;
  int printed = 0;
  while (std::getline(lines, line)) {
    int i = -1;
    char cr = 0;
    const bool whole = std::sscanf(line.c_str(), "p %d%c", &i, &cr) == 2 ||
                       std::sscanf(line.c_str(), "o %d%c", &i, &cr) == 2;
    EXPECT_TRUE(whole && cr == '\r') << line;
    ++printed;
  }
  EXPECT_EQ(printed, 2 * kLines);
  EXPECT_NE(screen_after(drawn).find("c1999"), std::string::npos)
      << "the console drew its last line";
}

}  // namespace
