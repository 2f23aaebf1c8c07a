// SPDX-License-Identifier: MIT
// Key mode on a pseudo-terminal when something else changed the terminal's
// modes meanwhile (a child program that left it raw, as `stty raw -echo`
// or a killed full-screen program does): key mode is every mode as the
// console sets it, made from the modes first found, and the end puts those
// back.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/tty.hpp"

namespace subprog::platform {
namespace {

class KeyMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
    ASSERT_NE(found_.c_lflag & ISIG, 0U);  // a fresh pty: signal keys, output processing
    ASSERT_NE(found_.c_oflag & OPOST, 0U);
  }
  void TearDown() override {
    terminal_undo().drain();
    forget_first_modes();
    close(slave_);
    close(master_);
  }

  // What a child program that leaves the terminal raw leaves.
  void child_leaves_raw() const {
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
  }

  termios now() const {
    termios modes{};
    EXPECT_EQ(tcgetattr(slave_, &modes), 0);
    return modes;
  }

  // The key mode's own settings, and the rest as found.
  void expect_key_mode_of_found() const {
    const termios modes = now();
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0U);
    EXPECT_NE(modes.c_lflag & ISIG, 0U) << "Ctrl-C would be a key, not SIGINT";
    EXPECT_EQ(modes.c_oflag, found_.c_oflag) << "output processing as found";
    EXPECT_EQ(modes.c_cflag, found_.c_cflag);
    EXPECT_EQ(modes.c_cc[VINTR], found_.c_cc[VINTR]);
  }

  void expect_found() const {
    const termios modes = now();
    EXPECT_EQ(modes.c_iflag, found_.c_iflag);
    EXPECT_EQ(modes.c_oflag, found_.c_oflag);
    EXPECT_EQ(modes.c_cflag, found_.c_cflag);
    EXPECT_EQ(modes.c_lflag, found_.c_lflag);
  }

  int master_ = -1;
  int slave_ = -1;
  termios found_{};
};

TEST_F(KeyMode, RawModesOfAChildAreNoKeyModeAndAreTakenBackWhole) {
  ASSERT_TRUE(enter_key_mode(slave_));
  EXPECT_TRUE(in_key_mode(slave_));
  child_leaves_raw();
  // No echo and no line editing, but no signal keys either: not key mode.
  EXPECT_FALSE(in_key_mode(slave_));
  reenter_key_mode(slave_);
  EXPECT_TRUE(in_key_mode(slave_));
  expect_key_mode_of_found();
  terminal_undo().drain();  // the program's end
  expect_found();
}

TEST_F(KeyMode, LaterWaitMakesItsKeyModeFromTheModesFirstFound) {
  // The session's start notes the modes; a child leaves the terminal raw
  // before the first key wait.
  ASSERT_TRUE(note_first_modes(slave_));
  child_leaves_raw();
  const termios left = now();
  ASSERT_TRUE(enter_key_mode(slave_));
  expect_key_mode_of_found();
  leave_key_mode();  // the wait's end: what it found
  EXPECT_EQ(now().c_lflag, left.c_lflag);
  terminal_undo().drain();  // the program's end: the modes first found
  expect_found();
}

}  // namespace
}  // namespace subprog::platform
