/*
 * Drives the window's size and full-screen state through key presses and drawings, with recording
 * functions standing in for the window library so that its requests can be compared as text and in
 * order. A drawing, apply_window_state, turns the stored state into requests, and
 * window_state_reshaped plays the library's answer, which ends the wait for a resize. The state is
 * shared by the whole program, so the fixture resets it before and after each test. Answers are
 * recorded too, so tests empty the list before the step they check.
 */
#include "display/window_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace facetor {
namespace {

// Records what the window state asks of the window library, in order.
std::vector<std::string>* calls_seen = nullptr;

// The recorders are plain functions with no object passed in, so they reach the running test's
// list through calls_seen, which must be set before one of them runs. The text matters:
// draw_and_settle recognises a size request by its leading "reshape ".
void record_reshape(int32_t w, int32_t h) {
  calls_seen->push_back("reshape " + std::to_string(w) + "x" + std::to_string(h));
}
void record_redisplay() { calls_seen->push_back("redisplay"); }
void record_full_screen() { calls_seen->push_back("full screen"); }
void record_reset_drawing() { calls_seen->push_back("reset drawing"); }

class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls_seen = &seen;
    window_state_reset();
    set_window_system_calls(
        {&record_reshape, &record_redisplay, &record_full_screen, &record_reset_drawing});
    // The window library reports the first size once the window exists.
    window_state_reshaped(640, 400);
    // The first size report has itself recorded a "reset drawing"; without this, tests expecting
    // an empty list would fail.
    seen.clear();
  }
  void TearDown() override {
    // The recorders are taken out before calls_seen becomes null, because they dereference it
    // without a check.
    set_window_system_calls({});
    window_state_reset();
    calls_seen = nullptr;
  }

  // One full drawing of the text screen followed, when it asked for
  // anything, by the window library's answer.
  void draw_and_settle(int32_t screen_w = 1280, int32_t screen_h = 1024) {
    seen.clear();
    apply_window_state(640, 400);
    // Looping over seen itself would break: window_state_reshaped appends to it, which can move
    // the elements under the loop.
    const std::vector<std::string> asked = seen;  // the answers record calls too
    for (const std::string& c : asked) {
      if (c == "full screen") window_state_reshaped(screen_w, screen_h);
      if (c.rfind("reshape ", 0) == 0) window_state_reshaped(640, 400);
    }
    // Puts back only what the drawing asked for, so callers don't see the "reset drawing" entries
    // caused by the answers.
    seen = asked;
  }

  std::vector<std::string> seen;
};

TEST_F(WindowStateTest, StartsWindowedAtTextScreenSize) {
  WindowState fresh;
  EXPECT_EQ(fresh.window_width, 640);
  EXPECT_EQ(fresh.window_height, 400);
  EXPECT_EQ(fresh.requested_width, 640);
  EXPECT_EQ(fresh.requested_height, 400);
  EXPECT_EQ(fresh.fixed_size, 1);
  // A fresh state already counts as waiting for a size, which is why SetUp reports one before a
  // test begins.
  EXPECT_EQ(fresh.resize_in_flight, 1);
  EXPECT_EQ(fresh.reshape_pending, 0);
  EXPECT_EQ(fresh.full_screen_mode, kWindowed);
  EXPECT_EQ(fresh.full_screen_request, kNoFullScreenRequest);
  EXPECT_EQ(fresh.smoothing, 0);
}

TEST_F(WindowStateTest, ReshapeRecordsSizeAndAsksForFreshDrawingState) {
  window_state_reshaped(800, 600);
  const WindowState& s = window_state();
  EXPECT_EQ(s.window_width, 800);
  EXPECT_EQ(s.window_height, 600);
  EXPECT_EQ(s.resize_in_flight, 0);
  EXPECT_EQ(s.reshape_pending, 1);
  EXPECT_EQ(seen, std::vector<std::string>{"reset drawing"});
}

TEST_F(WindowStateTest, WindowAtFrameSizeAsksForNothing) {
  apply_window_state(640, 400);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(window_state().resize_in_flight, 0);
}

TEST_F(WindowStateTest, DraggedOrMaximisedWindowIsPutBackToFrameSize) {
  window_state_reshaped(1280, 1000);
  seen.clear();
  apply_window_state(640, 400);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(seen, (std::vector<std::string>{"reshape 640x400", "redisplay"}));
  EXPECT_EQ(window_state().resize_in_flight, 1);
  // Until the window library answers, every drawing asks again.
  seen.clear();
  apply_window_state(640, 400);
  EXPECT_EQ(seen, (std::vector<std::string>{"reshape 640x400", "redisplay"}));
  window_state_reshaped(640, 400);
  seen.clear();
  apply_window_state(640, 400);
  EXPECT_TRUE(seen.empty());
}

TEST_F(WindowStateTest, NewFrameSizeBecomesTheRequestedSize) {
  // The window is still 640x400 from SetUp, so a 320x200 frame no longer fits it and the new size
  // is both stored and asked for.
  apply_window_state(320, 200);
  EXPECT_EQ(window_state().requested_width, 320);
  EXPECT_EQ(window_state().requested_height, 200);
  EXPECT_EQ(seen, (std::vector<std::string>{"reshape 320x200", "redisplay"}));
}

TEST_F(WindowStateTest, FullScreenRequestWaitsWhileResizeIsInFlight) {
  // A size change was asked for and not yet answered when Alt+Enter came.
  window_state().resize_in_flight = 1;
  toggle_full_screen();
  seen.clear();
  apply_window_state(640, 400);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(window_state().full_screen_request, kFullScreenStretched);
  EXPECT_EQ(window_state().full_screen_mode, kWindowed);
  // Any reported size ends the wait, even one that differs from the frame. The next drawing then
  // asks for full screen alone: the waiting request goes before putting 700x450 back to 640x400.
  window_state_reshaped(700, 450);
  seen.clear();
  apply_window_state(640, 400);
  EXPECT_EQ(seen, std::vector<std::string>{"full screen"});
  EXPECT_EQ(window_state().full_screen_mode, kFullScreenStretched);
  EXPECT_EQ(window_state().full_screen_request, kNoFullScreenRequest);
}

TEST_F(WindowStateTest, SizePolicyIsOffInFullScreen) {
  toggle_full_screen();
  draw_and_settle(1920, 1080);
  ASSERT_EQ(window_state().full_screen_mode, kFullScreenStretched);
  seen.clear();
  // The window is 1920x1080 and the frame 640x400, a mismatch that would bring a reshape request
  // in windowed mode.
  apply_window_state(640, 400);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(window_state().window_width, 1920);
}

// The cycle seen on screen, one press per drawing.
struct CycleStep {
  int32_t mode;
  int32_t smoothing;
};

TEST_F(WindowStateTest, FivePressesReturnToTheWindowAndASixthStretchesUnsmoothed) {
  // Smoothing goes on before the mode moves forward, and a new full-screen mode starts without it.
  // The return to the window leaves it at 1, so the sixth press has to clear it as it enters
  // stretched mode.
  const std::vector<CycleStep> expected = {
      {kFullScreenStretched, 0}, {kFullScreenStretched, 1}, {kFullScreenSquare, 0},
      {kFullScreenSquare, 1},    {kWindowed, 1},            {kFullScreenStretched, 0},
  };
  for (size_t press = 0; press < expected.size(); ++press) {
    toggle_full_screen();
    draw_and_settle();
    SCOPED_TRACE("press " + std::to_string(press + 1));
    EXPECT_EQ(window_state().full_screen_mode, expected[press].mode);
    EXPECT_EQ(window_state().smoothing, expected[press].smoothing);
    EXPECT_EQ(window_state().full_screen_request, kNoFullScreenRequest);
  }
}

TEST_F(WindowStateTest, WindowLibraryIsAskedOnlyWhenEnteringOrLeavingFullScreen) {
  std::vector<std::string> all;
  for (int press = 0; press < 5; ++press) {
    toggle_full_screen();
    draw_and_settle();
    all.insert(all.end(), seen.begin(), seen.end());
  }
  // Five presses yield one entry and one exit. Presses two and four change only smoothing, and
  // press three goes from stretched to square, which needs no call to the library.
  EXPECT_EQ(all, (std::vector<std::string>{"full screen", "reshape 640x400", "redisplay"}));
  EXPECT_EQ(window_state().window_width, 640);
  EXPECT_EQ(window_state().window_height, 400);
}

TEST_F(WindowStateTest, TwoPressesBeforeADrawingChainFromTheRequest) {
  toggle_full_screen();
  toggle_full_screen();
  // The second press starts from the requested stretched mode, not from the window still shown, so
  // it turns smoothing on instead of asking for stretched again.
  EXPECT_EQ(window_state().full_screen_request, kFullScreenStretched);
  EXPECT_EQ(window_state().smoothing, 1);
  draw_and_settle();
  EXPECT_EQ(window_state().full_screen_mode, kFullScreenStretched);
  EXPECT_EQ(window_state().smoothing, 1);
  // Two more before the next drawing: square, then square smoothed.
  toggle_full_screen();
  toggle_full_screen();
  EXPECT_EQ(window_state().full_screen_request, kFullScreenSquare);
  EXPECT_EQ(window_state().smoothing, 1);
  draw_and_settle();
  EXPECT_EQ(window_state().full_screen_mode, kFullScreenSquare);
}

TEST_F(WindowStateTest, QuickPressesThatComeBackToTheShownModeLeaveNoStaleRequest) {
  // Square smoothed on screen, then three quick presses: window, stretched,
  // stretched smoothed... and a fourth lands on square again, the mode shown.
  for (int press = 0; press < 4; ++press) {
    toggle_full_screen();
    draw_and_settle();
  }
  ASSERT_EQ(window_state().full_screen_mode, kFullScreenSquare);
  ASSERT_EQ(window_state().smoothing, 1);
  for (int press = 0; press < 4; ++press) toggle_full_screen();
  // The four presses pass through window, stretched, stretched smoothed and square. As square is
  // already shown, the request is withdrawn; a leftover one would switch the mode at the next
  // drawing.
  EXPECT_EQ(window_state().full_screen_request, kNoFullScreenRequest);
  EXPECT_EQ(window_state().smoothing, 0);
  draw_and_settle();
  EXPECT_EQ(window_state().full_screen_mode, kFullScreenSquare);
  EXPECT_EQ(window_state().smoothing, 0);
}

TEST_F(WindowStateTest, LeavingFullScreenSetsResizeInFlightUntilReshape) {
  toggle_full_screen();
  draw_and_settle(1920, 1080);
  // From stretched, the presses give stretched smoothed, square, square smoothed and window, all
  // before a drawing, so only the last mode is left as the request.
  for (int press = 0; press < 4; ++press) toggle_full_screen();
  ASSERT_EQ(window_state().full_screen_request, kWindowed);
  seen.clear();
  apply_window_state(640, 400);
  EXPECT_EQ(seen, (std::vector<std::string>{"reshape 640x400", "redisplay"}));
  EXPECT_EQ(window_state().full_screen_mode, kWindowed);
  EXPECT_EQ(window_state().resize_in_flight, 1);
  // The window library has not answered yet: a new press waits.
  toggle_full_screen();
  seen.clear();
  apply_window_state(640, 400);
  // The press is kept rather than lost: it stays as the request until a size report ends the wait.
  EXPECT_EQ(window_state().full_screen_request, kFullScreenStretched);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace facetor
