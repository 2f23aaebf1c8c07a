// SPDX-License-Identifier: MIT
// The console shell on a pseudo-terminal pair: the test holds the terminal
// side (the master) and answers or types there; the console gets the slave.
#include "terminal/console.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "subprog/console.hpp"
#include "sys/sysio.hpp"
#include "sys/sysio_testing.hpp"
#include "terminal/console_testing.hpp"
#include "terminal/tty.hpp"

namespace subprog::platform {
namespace {

// Drives the console through a pseudo-terminal pair and checks what a terminal would see. The
// console gets the slave, while the test, through a helper thread or as the parent of a forked
// child, answers the cursor query on the master and then types keys or sends signals. Assertions
// compare the bytes gathered on the master, the cursor the console reports, and the slave's modes
// against those noted when the pair was opened. The query has to be answered early, because the
// console waits for the reply before it goes on. Some tests swap the write function to count,
// shorten or fail the output calls.
constexpr int kWaitMs = 2000;  // bound of every wait on the master side

struct Pty {
  Pty() {
    // The window size is set before the console looks at it, so column and row limits in the tests
    // are 80 and 25 unless a test changes them.
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
    // Taken before the console touches the slave; the later same_modes checks measure against this
    // copy.
    tcgetattr(slave, &before);
  }
  ~Pty() {
    // Releasing comes before the closes because it writes the colour reset and the cursor-on
    // sequence to the slave.
    console_release();
    // A test that closes the master itself sets it to -1, so the number is not closed twice.
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Everything the console wrote, until `until` shows up or a time-out.
  std::string read_until(const std::string& until) {
    const auto start = std::chrono::steady_clock::now();
    // The search covers all text gathered so far, so a marker that arrived earlier ends the call
    // at once without another read.
    while (received.find(until) == std::string::npos) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      if (spent >= kWaitMs) break;
      pollfd pfd{master, POLLIN, 0};
      // Each poll gets what is left of the limit: after 1500 ms spent it waits 500 ms at most. On
      // a time-out or error the partial text is returned, so callers must check for the marker
      // themselves.
      if (poll(&pfd, 1, static_cast<int>(kWaitMs - spent)) <= 0) break;
      char buf[512];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      received.append(buf, static_cast<std::size_t>(n));
    }
    return received;
  }
  void type(const std::string& keys) {
    // A failed assertion here leaves this function and not the calling test, which goes on with
    // the failure recorded.
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int master = -1;
  int slave = -1;
  termios before{};
  std::string received;
};

// Answers the cursor query with `answer` from a thread, as a terminal does.
std::thread answer_query(Pty& pty, std::string answer) {
  // The thread holds the pair by reference and appends to its received text without a lock, so
  // callers join it before they read that text or let the pair go. The answer is copied into the
  // thread.
  return std::thread([&pty, answer] {
    pty.read_until("\x1b[6n");
    pty.type(answer);
  });
}

bool same_modes(const termios& a, const termios& b) {
  // Compared field by field: the flag words and control characters count, the line discipline
  // number and speeds do not.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Waits (bounded) until the slave is in the console's key mode: a key typed
// before that meets the line discipline's own handling (line editing, echo,
// Ctrl-S).
bool wait_key_mode(int slave) {
  // 2000 / 5 gives 400 looks, 5 ms apart, so about two seconds in all.
  for (int i = 0; i < kWaitMs / 5; ++i) {
    termios now{};
    tcgetattr(slave, &now);
    // Canonical input, echo and output flow control must all be off; one of them alone could be
    // seen halfway through or in some other mode.
    if ((now.c_lflag & (ICANON | ECHO)) == 0 && (now.c_iflag & IXON) == 0) return true;
    usleep(5000);
  }
  return false;
}

TEST(Console, StartingCursorAskedOfTheTerminal) {
  Pty pty;
  console_use_descriptors(pty.slave, pty.slave);
  // The reply gives row before column, so 17;9 means wherey 17 and wherex 9. The thread starts
  // first because wherey blocks until the reply comes.
  std::thread terminal = answer_query(pty, "k\x1b[17;9R");
  EXPECT_EQ(wherey(), 17);
  EXPECT_EQ(wherex(), 9);
  terminal.join();
  // Nothing more is typed after the join, so this key can come only from the bytes read along with
  // the reply.
  EXPECT_EQ(getch(), 'k') << "a key typed before the answer is kept";
  termios now{};
  tcgetattr(pty.slave, &now);
  EXPECT_TRUE(same_modes(now, pty.before)) << "modes back after the query";
}

TEST(Console, SilentTerminalCostsOnlyTheQueryTimeout) {
  Pty pty;
  console_use_descriptors(pty.slave, pty.slave);
  const auto start = std::chrono::steady_clock::now();
  // No thread answers here, so the console falls back to row 1 once its wait runs out.
  EXPECT_EQ(wherey(), 1);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_LT(ms, 1000);
  EXPECT_GE(ms, 100) << "the answer was waited for";
}

TEST(Console, OperationsReachTheTerminal) {
  Pty pty;
  console_use_descriptors(pty.slave, pty.slave);
  std::thread terminal = answer_query(pty, "\x1b[3;1R");
  textcolor(132);
  gotoxy(4, wherey() + 1);
  EXPECT_EQ(cprintf("%s%d", "ESC", 42), 5);
  terminal.join();
  pty.read_until("42");
  // The program chose a colour: red on black, blinking.
  EXPECT_NE(pty.received.find("\x1b[4;4H\x1b[0;31;40;5mESC42"), std::string::npos) << pty.received;
  EXPECT_EQ(wherex(), 9);
  EXPECT_EQ(wherey(), 4);
  EXPECT_TRUE(console_is_terminal(pty.slave));
  EXPECT_FALSE(console_is_terminal(pty.master));
  const int other = open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_FALSE(console_is_terminal(other));
  close(other);
  console_release();
  pty.read_until("\x1b[?25h");
  EXPECT_NE(pty.received.find("\x1b[0m\x1b[?25h"), std::string::npos)
      << "colours reset, cursor shown";
}

TEST(Console, StandardOutputBytesMoveTheSameCursor) {
  Pty pty;
  console_use_descriptors(pty.slave, pty.slave);
  std::thread terminal = answer_query(pty, "\x1b[25;1R");
  textcolor(15);
  clrscr();
  terminal.join();
  ASSERT_TRUE(console_write_stdout("usage\r\nx", 8));
  EXPECT_EQ(wherey(), 2);
  EXPECT_EQ(wherex(), 2);
  pty.read_until("x");
  // The text takes the white of the cleared cells: the colours the clear
  // set are still in effect when it is written.
  const std::size_t text = pty.received.find("usage");
  ASSERT_NE(text, std::string::npos) << pty.received;
  std::string last_sgr;
  for (std::size_t at = pty.received.find("\x1b["); at < text;
       at = pty.received.find("\x1b[", at + 1)) {
    const std::size_t end = pty.received.find_first_of("ABCDHJKmr", at + 2);
    if (end != std::string::npos && pty.received[end] == 'm') {
      last_sgr = pty.received.substr(at, end + 1 - at);
    }
  }
  // White on black, from a reset or from the colours the clear set.
  EXPECT_TRUE(last_sgr == "\x1b[0;97;40m" || last_sgr == "\x1b[97;40m") << pty.received;
}

TEST(Console, KeysInRawModeAndModesRestored) {
  Pty pty;
  console_use_descriptors(pty.slave, pty.slave);
  std::thread terminal = answer_query(pty, "\x1b[1;1R");
  (void)wherey();
  // The reply is consumed before the first case, so it cannot be mistaken for typed keys.
  terminal.join();
  struct Case {
    const char* name;
    std::string typed;
    std::vector<int> keys;
  };
  // The control keys are ones the line discipline would otherwise act on. Up and F1 arrive as one
  // escape sequence but come out as two getch results, 0 and then a scan code. The two UTF-8 bytes
  // of Я come out as its single CP866 code, 0x9F.
  const Case cases[] = {
      {"Ctrl-S, Ctrl-Q", "\x13\x11", {19, 17}},
      {"Ctrl-V, Ctrl-O", "\x16\x0f", {22, 15}},
      {"Enter", "\r", {13}},
      {"Backspace", "\x7f", {8}},
      {"Up", "\x1b[A", {0, 72}},
      {"F1", "\x1bOP", {0, 59}},
      {"lone Esc", "\x1b", {27}},
      {"Cyrillic", "\xd0\xaf", {0x9F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Typing runs on its own thread because the slave enters key mode only once getch below is
    // waiting.
    std::thread typist([&pty, &c] {
      if (wait_key_mode(pty.slave)) pty.type(c.typed);
    });
    for (const int want : c.keys) EXPECT_EQ(getch(), want);
    typist.join();
    termios now{};
    tcgetattr(pty.slave, &now);
    EXPECT_TRUE(same_modes(now, pty.before)) << "modes back after getch";
  }
  // This text does not come, so the call uses its whole two seconds and gathers any late output
  // first.
  pty.read_until("never");  // nothing typed was echoed
  EXPECT_EQ(pty.received.find('\x13'), std::string::npos);
}

TEST(Console, RedirectedInputIsOneKeyPerByteThenCtrlZ) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const char bytes[] = {'a', '\0', 'H', '\x1b', '\x80'};
  ASSERT_EQ(write(pipe_fds[1], bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
  // With the write end closed, the pipe reports its end after the five bytes; otherwise the sixth
  // getch would wait forever.
  close(pipe_fds[1]);
  console_use_descriptors(-1, pipe_fds[0]);
  // From a pipe, NUL and Esc are plain keys with no sequence decoding, and byte 0x80 comes back as
  // 128, not as a negative number. After the end, each further call gives 26.
  for (const int want : {int{'a'}, 0, int{'H'}, 27, 0x80, 26, 26}) EXPECT_EQ(getch(), want);
  console_release();
  close(pipe_fds[0]);
}

TEST(Console, NoTerminalKeepsTheModel) {
  console_use_descriptors(-1, -1);
  gotoxy(10, 20);
  // The line feed moves down without returning to column 1: 10 + 3 leaves column 13, and row 20
  // becomes 21.
  cprintf("abc\n");
  EXPECT_EQ(wherex(), 13);
  EXPECT_EQ(wherey(), 21);
  EXPECT_TRUE(console_write_stdout("\r\n", 2));
  EXPECT_EQ(wherey(), 22);
  // Column 81 is out of range, so the call changes nothing; column 1 remains from the carriage
  // return above.
  gotoxy(81, 1);  // the 80x25 window
  EXPECT_EQ(wherex(), 1);
  // 65546 is 65536 + 10, so its low 16 bits are 10.
  gotoxy(65546, 3);  // 16-bit ints: gotoxy(10, 3)
  EXPECT_EQ(wherex(), 10);
  EXPECT_EQ(wherey(), 3);
  console_release();
}

// Test doubles for the write(2) behind the console's output.
struct FakeWrites {
  // The state is static because the table takes a plain function pointer, which cannot carry an
  // object.
  static inline int calls = 0;
  static inline std::string written;
  static inline bool fail = false;
  static inline bool chop = false;  // 3 bytes a call, EINTR on the second

  static ssize_t write(int, const void* buf, std::size_t size) {
    ++calls;
    if (fail) {
      errno = EIO;
      return -1;
    }
    // The interrupted call writes nothing, so the caller must offer the same bytes again.
    if (chop && calls == 2) {
      errno = EINTR;
      return -1;
    }
    const std::size_t n = chop && size > 3 ? 3 : size;
    written.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
  }
  // Constructing one resets the shared counters and text, so each test or block starts counting
  // from zero.
  FakeWrites(bool fail_all, bool chop_up) {
    calls = 0;
    written.clear();
    fail = fail_all;
    chop = chop_up;
  }
};

// Gets the cursor query over with, leaving the cursor at 1;1, so that later output is not held up
// by it or counted with it.
void start_on_pty(Pty& pty) {
  console_use_descriptors(pty.slave, pty.slave);
  std::thread terminal = answer_query(pty, "\x1b[1;1R");
  (void)wherey();
  terminal.join();
}

sysio_table with_write(ssize_t (*write)(int, const void*, std::size_t)) {
  // Copies the table in force and replaces one entry; the other calls keep working as before.
  sysio_table table = sysio();
  table.write = write;
  return table;
}

// The size is read once a flush (here the key-waiting check), not at
// every routine.
TEST(Console, WindowIsTheTerminalSizeReadAtEachFlush) {
  Pty pty;
  start_on_pty(pty);
  gotoxy(100, 30);
  EXPECT_EQ(wherex(), 1) << "outside 80x25: not applied";
  winsize ws{};
  ws.ws_col = 120;
  ws.ws_row = 40;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
  gotoxy(100, 30);
  EXPECT_EQ(wherex(), 1) << "no flush yet: still 80x25";
  (void)key_waiting();
  gotoxy(100, 30);
  EXPECT_EQ(wherex(), 100);
  EXPECT_EQ(wherey(), 30);
  ws.ws_col = 0;  // a terminal that does not tell: 80x25
  ws.ws_row = 0;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
  (void)key_waiting();
  EXPECT_EQ(wherex(), 80) << "the cursor pulled into the smaller window";
  EXPECT_EQ(wherey(), 25);
}

TEST(Console, GlyphsInTheEncodingTheLocaleNames) {
  struct Case {
    const char* lc_all;
    const char* lang;
    const char* glyph;  // how code 0x80 (А) reaches the terminal
  };
  const Case cases[] = {
      {nullptr, nullptr, "\xd0\x90"},  // no locale: UTF-8
      {nullptr, "C.UTF-8", "\xd0\x90"},
      {nullptr, "ru_RU.KOI8-R", "?"},           // another codeset: ASCII
      {"C.UTF-8", "ru_RU.KOI8-R", "\xd0\x90"},  // LC_ALL decides
      {"ru_RU.CP866", nullptr, "\x80"},
  };
  // The values are copied into strings because unsetenv and setenv may invalidate the pointers
  // getenv returned.
  std::vector<std::pair<const char*, std::string>> saved;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const char* value = std::getenv(var)) saved.emplace_back(var, value);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.lc_all ? c.lc_all : "-") << " " << (c.lang ? c.lang : "-"));
    // Clears what the test runner's environment brought, so only the case's own variables decide.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(var);
    if (c.lc_all != nullptr) setenv("LC_ALL", c.lc_all, 1);
    if (c.lang != nullptr) setenv("LANG", c.lang, 1);
    // A new pair for each case, released at the end of the round, so the console starts again
    // under the new variables.
    Pty pty;
    start_on_pty(pty);
    cprintf("<\x80>");
    pty.read_until(">");
    EXPECT_NE(pty.received.find(std::string("<") + c.glyph + ">"), std::string::npos)
        << pty.received;
  }
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(var);
  for (const auto& [var, value] : saved) setenv(var, value.c_str(), 1);
}

TEST(Console, WriteFailureIsReported) {
  Pty pty;
  start_on_pty(pty);
  // Installed after the query, which needs the real write. Locals go in reverse order, so the
  // override ends before the pair's destructor releases the console.
  const FakeWrites fake(true, false);
  const sysio_override swap(with_write(FakeWrites::write));
  EXPECT_FALSE(console_write_stdout("x", 1));
}

TEST(Console, OperationsAreHeldAndWrittenInOneGoCarriedThroughInFull) {
  Pty pty;
  start_on_pty(pty);
  {
    const FakeWrites fake(false, false);
    const sysio_override swap(with_write(FakeWrites::write));
    cprintf("line one\nline two");
    clrscr();
    cprintf("after");
    EXPECT_EQ(FakeWrites::calls, 0) << "held until the program looks for a key";
    (void)key_waiting();
    EXPECT_EQ(FakeWrites::calls, 1);
    EXPECT_NE(FakeWrites::written.find("after"), std::string::npos) << FakeWrites::written;
  }
  const FakeWrites fake(false, true);
  const sysio_override swap(with_write(FakeWrites::write));
  ASSERT_TRUE(console_write_stdout("0123456789", 10));
  EXPECT_NE(FakeWrites::written.find("0123456789"), std::string::npos) << FakeWrites::written;
  EXPECT_GT(FakeWrites::calls, 4) << "short writes and EINTR were gone through";
}

// The child waits in getch on a pty whose terminal side the parent holds.
struct Child {
  pid_t pid = -1;
  Pty pty;
};

void start_waiting_child(Child& child) {
  // The pair exists before the fork, so both processes hold it. The parent's slave descriptor lets
  // it read the modes even after the child has gone.
  child.pid = fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    close(child.pty.master);  // only the parent holds the terminal side
    // A group of its own, whose parent is in another group of the session:
    // not orphaned, so the kernel lets SIGTSTP stop it wherever the test runs.
    setpgid(0, 0);
    console_use_descriptors(child.pty.slave, child.pty.slave);
    textcolor(132);
    cprintf("wait");
    getch();
    // Leaves without running the test program's exit handlers a second time; status 0 tells the
    // parent that a key ended the wait.
    _exit(0);
  }
  // Answer the query, then wait until the child is in key mode.
  child.pty.read_until("\x1b[6n");
  child.pty.type("\x1b[1;1R");
  // The query's own key mode ends before "wait" is written.
  child.pty.read_until("wait");
  if (!wait_key_mode(child.pty.slave)) ADD_FAILURE() << "child never waited for a key";
}

int wait_status(pid_t pid) {
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    // WNOHANG gives 0 while the child runs, so 300 rounds of 10 ms bound the wait at about 3 s.
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  int status = 0;
  // After SIGKILL a blocking wait is short and collects the child, leaving no zombie.
  waitpid(pid, &status, 0);
  ADD_FAILURE() << "child did not end";
  return status;
}

// The wait status of `pid` once it stopped (or ended); 0 when it did
// neither within 3 s.
int stopped_status(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 300 && waitpid(pid, &status, WUNTRACED | WNOHANG) == 0; ++i) usleep(10000);
  return status;
}

TEST(ConsoleSignals, FatalSignalWhileWaitingRestoresAndEndsBySignal) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    Child child;
    start_waiting_child(child);
    kill(child.pid, sig);
    const int status = wait_status(child.pid);
    // Death by the signal itself is required; a handler that merely called exit would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    termios now{};
    tcgetattr(child.pty.slave, &now);
    EXPECT_TRUE(same_modes(now, child.pty.before)) << "modes restored";
    child.pty.read_until("\x1b[0m\x1b[?25h");
    EXPECT_NE(child.pty.received.find("\x1b[0m\x1b[?25h"), std::string::npos);
  }
}

TEST(ConsoleExit, ExitRestoresModesAndColoursAfterTheLastStandardOutput) {
  Pty pty;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pty.master);
    // Standard output goes to the same terminal, so its bytes and the console's form one stream
    // whose order can be compared.
    dup2(pty.slave, 1);
    console_use_descriptors(pty.slave, pty.slave);
    textcolor(132);
    cprintf("prompt");
    std::cout << "last words";  // still buffered when exit begins
    // exit, unlike _exit, flushes std::cout and runs the exit handlers, which is the order under
    // test.
    std::exit(1);
  }
  pty.read_until("\x1b[6n");
  pty.type("\x1b[1;1R");
  const int status = wait_status(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  pty.read_until("\x1b[?25h");
  const std::size_t words = pty.received.find("last words");
  const std::size_t reset = pty.received.find("\x1b[0m\x1b[?25h");
  ASSERT_NE(words, std::string::npos) << pty.received;
  ASSERT_NE(reset, std::string::npos) << pty.received;
  EXPECT_LT(words, reset);
  EXPECT_EQ(pty.received.find("\x1b[2J"), std::string::npos)
      << "the screen is never cleared at exit";
  termios now{};
  tcgetattr(pty.slave, &now);
  EXPECT_TRUE(same_modes(now, pty.before));
}

TEST(ConsoleSignals, StopWhileWaitingGivesTheTerminalBackAndContinueTakesItAgain) {
  Child child;
  start_waiting_child(child);
  kill(child.pid, SIGTSTP);
  int status = stopped_status(child.pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  termios now{};
  tcgetattr(child.pty.slave, &now);
  EXPECT_TRUE(same_modes(now, child.pty.before)) << "modes as found while stopped";
  child.pty.read_until("\x1b[0m\x1b[?25h");
  EXPECT_NE(child.pty.received.find("\x1b[0m\x1b[?25h"), std::string::npos);
  kill(child.pid, SIGCONT);
  EXPECT_TRUE(wait_key_mode(child.pty.slave)) << "key mode again after SIGCONT";
  // Typed only once key mode is back; the key then ends getch and the child exits with 0.
  child.pty.type("x");
  status = wait_status(child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A stop while no key wait runs, then a signal that only interrupts the
// next wait: the wait must neither take that signal for the continue nor
// lose key mode's saved modes, so that the terminal has its echo back after
// the exit.
TEST(ConsoleSignals, StopOutsideAWaitThenAnotherSignalLeavesTheModesAsFound) {
  Pty pty;
  // ready tells the parent that the console has started; go keeps the child in a plain read until
  // it has been stopped and continued.
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pty.master);
    setpgid(0, 0);  // stoppable wherever the test runs (see start_waiting_child)
    console_use_descriptors(pty.slave, pty.slave);
    cprintf("session");
    char byte = 0;
    (void)!write(ready[1], "r", 1);
    (void)!read(go[0], &byte, 1);  // stopped and continued in here, outside any wait
    struct sigaction interrupt {};
    // An empty handler, not SIG_IGN: an ignored signal would not interrupt the poll.
    interrupt.sa_handler = [](int) {};
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGUSR1, &interrupt, nullptr);  // no SA_RESTART: the wait's poll gets EINTR
    const int key = getch();
    std::exit(key == 'k' ? 0 : 1);
  }
  // A failed step below leaves no child behind.
  struct reaper {
    pid_t pid;
    bool reaped = false;
    ~reaper() {
      // A failed assertion returns early, and this ends the child then. Once the child has been
      // collected its pid may belong to another process, so the flag prevents the kill.
      if (!reaped && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  pty.read_until("\x1b[6n");
  pty.type("\x1b[1;1R");
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(pid, SIGTSTP);
  int status = stopped_status(pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  kill(pid, SIGCONT);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  ASSERT_TRUE(wait_key_mode(pty.slave));
  kill(pid, SIGUSR1);
  // Gives the signal time to interrupt the wait; without the pause the next check could pass
  // before the signal had any effect.
  usleep(50000);
  EXPECT_TRUE(wait_key_mode(pty.slave)) << "still waiting in key mode after the signal";
  pty.type("k");
  status = wait_status(pid);
  reap.reaped = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  termios now{};
  tcgetattr(pty.slave, &now);
  EXPECT_TRUE(same_modes(now, pty.before)) << "echo and line editing back after the exit";
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST(ConsoleSignals, HangupWhileWaitingEndsAsSighupWithoutSpin) {
  Child child;
  start_waiting_child(child);
  // The child closed its copy, so this is the last master descriptor and the slave sees a hangup.
  // The pair was not made a controlling terminal, so the SIGHUP must come from the console itself.
  close(child.pty.master);
  // Keeps the destructor from closing a descriptor number that may be in use again.
  child.pty.master = -1;
  const int status = wait_status(child.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
}

}  // namespace
}  // namespace subprog::platform
