// The lock-key states as the server reports them, on a virtual X server of
// the test's own (tools/xvfb-session): Caps Lock and Num Lock turned on and
// off by key presses the server is sent, and read back by the key-state
// source the main loop follows them with.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <X11/Xlib.h>

#include "platform/x11/xkb_key_states.h"

namespace facetor {
namespace {

// The server starts afresh, lock states and all, when its last client goes:
// a connection held for the whole test keeps the states the presses set.
class LockKeyStates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") != nullptr) holder_ = XOpenDisplay(nullptr);
  }
  static void TearDownTestSuite() {
    if (holder_ != nullptr) XCloseDisplay(holder_);
    holder_ = nullptr;
  }
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
    ASSERT_NE(holder_, nullptr) << "no connection to the X server";
  }
  static Display* holder_;
};
Display* LockKeyStates::holder_ = nullptr;

// Presses and releases a key through the server's test extension.
void press(const char* key) {
  const std::string command = std::string("xdotool key ") + key;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Whether the source comes to report the wanted state within a few seconds
// (the server's report travels on a connection of its own).
bool comes_to(XkbKeyStateSource& source, PlatformKey key, bool wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (source.is_toggled(key) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return source.is_toggled(key) == wanted;
}

TEST_F(LockKeyStates, FollowTheLocksAsTheyAreTurnedOnAndOff) {
  struct Case {
    PlatformKey key;
    const char* name;
  };
  for (const Case c : {Case{PlatformKey::CapsLock, "Caps_Lock"}, Case{PlatformKey::NumLock, "Num_Lock"}}) {
    SCOPED_TRACE(c.name);
    XkbKeyStateSource source;
    ASSERT_FALSE(source.is_toggled(c.key)) << "the lock is on at the start";
    press(c.name);
    EXPECT_TRUE(comes_to(source, c.key, true));
    press(c.name);
    EXPECT_TRUE(comes_to(source, c.key, false));
  }
}

TEST_F(LockKeyStates, ASourceMadeWhileALockIsOnStartsOn) {
  press("Caps_Lock");
  // The press reaches the server's keyboard a moment after the request:
  // the source is made once the server has the lock on.
  XkbKeyStateSource before;
  ASSERT_TRUE(comes_to(before, PlatformKey::CapsLock, true));
  XkbKeyStateSource source;
  EXPECT_TRUE(source.is_toggled(PlatformKey::CapsLock));
  EXPECT_FALSE(source.is_toggled(PlatformKey::NumLock));
  press("Caps_Lock");
  EXPECT_TRUE(comes_to(source, PlatformKey::CapsLock, false));
}

}  // namespace
}  // namespace facetor
