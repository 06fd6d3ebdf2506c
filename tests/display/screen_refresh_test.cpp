#include "display/screen_refresh.h"

#include <gtest/gtest.h>

#include <vector>

#include "display_test_support.h"
#include "runtime/process_flags.h"

namespace facetor {
namespace {

using testing::AlertRecorder;
using testing::fresh_frames;
using testing::newest_frame;
using testing::pixel;
using testing::TextPage;

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kLightGrey = 0xFFAAAAAAu;

// Paints the cell at (column, row), 1-based, as the display must: each glyph
// byte of the cell's font gives the foreground or the background colour.
void expect_cell(const FrameSlot& s, const Frames& f, const TextPage& t, int32_t column, int32_t row,
                 uint8_t character, uint32_t fg, uint32_t bg, const char* what) {
  const bool tall = t.page.font == 14 || t.page.font == 15 || t.page.font == 16 || t.page.font == 17;
  const bool wide = t.page.font == 9 || t.page.font == 15 || t.page.font == 17;
  const int32_t gh = t.page.font == 14 || t.page.font == 15 ? 14 : tall ? 16 : 8;
  const int32_t skip = gh == 14 ? 1 : 0;
  const uint8_t* g = tall ? f.glyphs.glyphs_8x16 + character * 128 : f.glyphs.glyphs_8x8 + character * 64;
  const int32_t gw = wide ? 16 : 8;
  for (int32_t r = 0; r < gh; ++r) {
    for (int32_t c = 0; c < gw; ++c) {
      const uint8_t byte = g[(r + skip) * 8 + (wide ? c / 2 : c)];
      ASSERT_EQ(pixel(s, (column - 1) * gw + c, (row - 1) * gh + r), byte ? fg : bg)
          << what << ": cell " << column << "," << row << " pixel " << c << "," << r;
    }
  }
}

// Hands every finished frame to a consumer, as render_window does.
void consume(Frames& f) { frame_choose(f.slots); }

TEST(UpdateDisplay, FirstFramePaintsEveryCellOfTheStartUpScreen) {
  auto f = fresh_frames();
  TextPage t;
  t.put(1, 1, 0xDB, 7);  // one full block, so the frame is not all background
  update_display(*f, &t.page, 0);
  const FrameSlot* s = newest_frame(*f);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state.load(), kSlotReady);
  EXPECT_EQ(s->width, 640);
  EXPECT_EQ(s->height, 400);
  EXPECT_EQ(s->frame_number.load(), 1);
  EXPECT_EQ(f->slots.latest_frame_number.load(), 1);
  size_t grey = 0, black = 0;
  for (int32_t i = 0; i < 640 * 400; ++i) {
    grey += s->pixels[i] == kLightGrey;
    black += s->pixels[i] == kBlack;
  }
  EXPECT_EQ(grey, 128u);
  EXPECT_EQ(black, 640u * 400u - 128u);
}

TEST(UpdateDisplay, PixelsFollowTheGlyphsAndTheSixteenTextColours) {
  // The 16 text colours, as a reader of the screen knows them.
  const uint32_t colours[16] = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
                                0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                                0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
  for (int32_t font : {16, 8, 14, 9, 15, 17}) {
    auto f = fresh_frames();
    TextPage t(font);
    for (int32_t i = 0; i < 80 * 25; ++i) {
      const uint8_t attribute = static_cast<uint8_t>((i % 16) | (((i / 16) % 8) << 4));  // no blink
      t.cells[i * 2] = static_cast<uint8_t>(i & 255);
      t.cells[i * 2 + 1] = attribute;
    }
    update_display(*f, &t.page, 0);
    const FrameSlot* s = newest_frame(*f);
    ASSERT_NE(s, nullptr) << font;
    const int32_t gw = font == 9 || font == 15 || font == 17 ? 16 : 8;
    const int32_t gh = font == 8 || font == 9 ? 8 : font == 14 || font == 15 ? 14 : 16;
    ASSERT_EQ(s->width, 80 * gw) << font;
    ASSERT_EQ(s->height, 25 * gh) << font;
    for (int32_t i = 0; i < 80 * 25; ++i) {
      expect_cell(*s, *f, t, i % 80 + 1, i / 80 + 1, static_cast<uint8_t>(i & 255), colours[i % 16],
                  colours[(i / 16) % 8], "font");
      if (HasFatalFailure()) return;
    }
  }
}

TEST(UpdateDisplay, UnchangedScreenMakesNoFrameButAdvancesTheLatestNumber) {
  auto f = fresh_frames();
  TextPage t;
  update_display(*f, &t.page, 0);
  consume(*f);
  const int32_t shown = frame_slot_newest_done(f->slots, -1);
  for (int32_t round = 1; round <= 3; ++round) {
    update_display(*f, &t.page, round);
    EXPECT_EQ(f->slots.latest_frame_number.load(), 1 + round);
    EXPECT_EQ(frame_slot_newest_done(f->slots, -1), shown);
    for (const FrameSlot& s : f->slots.slots) EXPECT_NE(s.state.load(), kSlotReady);
    EXPECT_FALSE(frame_choose(f->slots).changed);
  }
  // A change makes a ready frame again.
  t.put(2, 2, 'x', 7);
  update_display(*f, &t.page, 4);
  EXPECT_TRUE(frame_choose(f->slots).changed);
}

TEST(UpdateDisplay, BlinkingCharacterAlternatesEveryEightRounds) {
  auto f = fresh_frames();
  TextPage t;
  t.put(10, 5, 0xDB, 0x80 | 0x10 | 14);  // blinking yellow block on blue
  const uint32_t yellow = t.palette[14], blue = t.palette[1];
  struct Step { int32_t round; bool shown; };
  const Step steps[] = {{0, true}, {7, true}, {8, false}, {15, false}, {16, true}, {24, false}, {32, true}};
  for (const Step& step : steps) {
    update_display(*f, &t.page, step.round);
    consume(*f);
    const FrameSlot* s = newest_frame(*f);
    ASSERT_NE(s, nullptr);
    expect_cell(*s, *f, t, 10, 5, 0xDB, step.shown ? yellow : blue, blue, "blink");
  }
}

TEST(UpdateDisplay, CursorIsRowFourteenInTheCellColourWhileThePhaseIsOne) {
  auto f = fresh_frames();
  TextPage t;
  t.page.cursor_visible = 1;
  t.page.cursor_column = 5;
  t.page.cursor_row = 3;
  t.put(5, 3, ' ', 0x1C);  // light red on blue
  const uint32_t red = t.palette[12], blue = t.palette[1];
  for (int32_t round : {8, 16, 24, 0}) {
    update_display(*f, &t.page, round);
    consume(*f);
    const FrameSlot* s = newest_frame(*f);
    const bool on = (round >> 3) & 1;
    for (int32_t r = 0; r < 16; ++r) {
      for (int32_t c = 0; c < 8; ++c) {
        const uint32_t want = on && r == 14 ? red : blue;
        ASSERT_EQ(pixel(*s, 4 * 8 + c, 2 * 16 + r), want) << "round " << round << " row " << r;
      }
    }
  }
  // Hidden cursor: never drawn.
  t.page.cursor_visible = 0;
  t.put(1, 1, 'a', 7);
  update_display(*f, &t.page, 40);
  consume(*f);
  EXPECT_EQ(pixel(*newest_frame(*f), 4 * 8, 2 * 16 + 14), blue);
}

TEST(UpdateDisplay, MovedCursorLeavesItsOldCellAtOnceAndShowsAfterThePhaseChange) {
  auto f = fresh_frames();
  TextPage t;
  t.page.cursor_visible = 1;
  t.page.cursor_column = 3;
  t.page.cursor_row = 1;
  auto cursor_at = [&](int32_t column, int32_t row) {
    return pixel(*newest_frame(*f), (column - 1) * 8 + 2, (row - 1) * 16 + 14) == kLightGrey;
  };
  update_display(*f, &t.page, 8);
  consume(*f);
  ASSERT_TRUE(cursor_at(3, 1));
  t.page.cursor_column = 4;  // onto an unchanged blank
  update_display(*f, &t.page, 9);
  consume(*f);
  EXPECT_FALSE(cursor_at(3, 1));
  EXPECT_FALSE(cursor_at(4, 1));
  update_display(*f, &t.page, 10);  // same phase, nothing changed
  consume(*f);
  EXPECT_FALSE(cursor_at(4, 1));
  update_display(*f, &t.page, 16);  // phase 0
  consume(*f);
  EXPECT_FALSE(cursor_at(4, 1));
  update_display(*f, &t.page, 24);  // phase 1 again
  consume(*f);
  EXPECT_TRUE(cursor_at(4, 1));
  EXPECT_FALSE(cursor_at(3, 1));
}

// A new blink phase makes a frame only while something on the screen shows
// it; a screen with nothing blinking and no cursor stays as it is.
TEST(UpdateDisplay, BlinkPhaseMakesAFrameOnlyWhereSomethingBlinks) {
  struct Case {
    const char* what;
    bool cursor_visible;
    uint8_t attribute;  // of the one cell written
    bool frame_on_phase_change;
  };
  const Case cases[] = {
      {"nothing blinks", false, 0x07, false},
      {"a visible cursor", true, 0x07, true},
      {"a blinking character", false, 0x87, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = fresh_frames();
    TextPage t;
    t.page.cursor_visible = c.cursor_visible ? 1 : 0;
    t.put(7, 7, 'b', c.attribute);
    update_display(*f, &t.page, 0);
    consume(*f);
    for (int32_t round : {8, 16, 24}) {
      update_display(*f, &t.page, round);
      EXPECT_EQ(frame_choose(f->slots).changed, c.frame_on_phase_change) << "round " << round;
    }
  }
}

// A cursor hidden while it is drawn leaves the frame at the next phase
// change; after that the phase changes make no frames.
TEST(UpdateDisplay, HiddenCursorIsClearedAtTheNextPhaseChange) {
  auto f = fresh_frames();
  TextPage t;
  t.page.cursor_visible = 1;
  t.page.cursor_column = 2;
  t.page.cursor_row = 2;
  auto cursor_shown = [&] { return pixel(*newest_frame(*f), 8 + 3, 16 + 14) == kLightGrey; };
  update_display(*f, &t.page, 8);
  consume(*f);
  ASSERT_TRUE(cursor_shown());
  t.page.cursor_visible = 0;
  update_display(*f, &t.page, 9);  // same phase: the frame stays as it is
  EXPECT_FALSE(frame_choose(f->slots).changed);
  update_display(*f, &t.page, 16);
  EXPECT_TRUE(frame_choose(f->slots).changed);
  EXPECT_FALSE(cursor_shown());
  for (int32_t round : {24, 32}) {
    update_display(*f, &t.page, round);
    EXPECT_FALSE(frame_choose(f->slots).changed) << "round " << round;
  }
}

TEST(UpdateDisplay, RepaintsChangedCellsOnlyOnTopOfThePreviousFrame) {
  auto f = fresh_frames();
  TextPage t;
  for (int32_t row = 1; row <= 25; ++row) t.put(1, row, static_cast<uint8_t>('A' + row), 7);
  update_display(*f, &t.page, 0);
  consume(*f);
  // Mark an unchanged cell in the shown frame: a repaint would remove it.
  FrameSlot& shown = f->slots.slots[frame_slot_newest_done(f->slots, -1)];
  shown.pixels[size_t(20) * 16 * 640 + 40 * 8] = 0x12345678;
  // Scroll by one row: every row's first cell changes, the rest stay blank.
  for (int32_t row = 1; row <= 25; ++row) t.put(1, row, static_cast<uint8_t>('A' + row + 1), 7);
  update_display(*f, &t.page, 1);
  EXPECT_TRUE(frame_choose(f->slots).changed);
  const FrameSlot* s = newest_frame(*f);
  EXPECT_EQ(s->pixels[size_t(20) * 16 * 640 + 40 * 8], 0x12345678u);
  for (int32_t row = 1; row <= 25; ++row) {
    expect_cell(*s, *f, t, 1, row, static_cast<uint8_t>('A' + row + 1), kLightGrey, kBlack, "scrolled");
  }
}

// A frame built on the previous one names it and the pixel rows painted over
// it: outside those rows its pixels are that frame's, so the window's texture
// needs only those rows. A frame painted whole names none.
TEST(UpdateDisplay, FrameNamesItsBaseAndTheRowsPaintedOverIt) {
  struct Case {
    const char* what;
    void (*change)(TextPage&);
    int32_t first_row, last_row;  // pixel rows, or -1, -1 for a whole frame
  };
  const Case cases[] = {
      {"cursor blink", [](TextPage&) {}, 2 * 16, 3 * 16 - 1},
      {"one cell", [](TextPage& t) { t.put(80, 25, 'z', 7); }, 2 * 16, 25 * 16 - 1},
      {"two rows apart", [](TextPage& t) { t.put(7, 2, 'q', 7); t.put(1, 9, 'r', 0x1E); },
       1 * 16, 9 * 16 - 1},
      {"screen set-up", [](TextPage&) { display_comparison_invalidate(); }, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The screen set-up marks the process's own frames.
    frames_reset();
    Frames* f = &frames();
    glyph_tables_load(*f);
    TextPage t;
    t.page.cursor_visible = 1;
    t.page.cursor_column = 4;
    t.page.cursor_row = 3;
    t.put(2, 2, 'A', 7);
    update_display(*f, &t.page, 0);
    consume(*f);
    const FrameSlot& base = *newest_frame(*f);
    EXPECT_EQ(base.base_frame_number, 0) << "the first frame is painted whole";
    const int64_t base_number = base.frame_number.load();
    const std::vector<uint32_t> before(base.pixels.get(), base.pixels.get() + 640 * 400);
    c.change(t);
    // Round 8: the cursor's blink phase turns on as well.
    update_display(*f, &t.page, 8);
    ASSERT_TRUE(frame_choose(f->slots).changed);
    const FrameSlot& s = *newest_frame(*f);
    if (c.first_row < 0) {
      EXPECT_EQ(s.base_frame_number, 0);
      continue;
    }
    EXPECT_EQ(s.base_frame_number, base_number);
    EXPECT_EQ(s.painted_first_row, c.first_row);
    EXPECT_EQ(s.painted_last_row, c.last_row);
    for (int32_t y = 0; y < 400; ++y) {
      if (y >= s.painted_first_row && y <= s.painted_last_row) continue;
      for (int32_t x = 0; x < 640; ++x) {
        ASSERT_EQ(pixel(s, x, y), before[size_t(y) * 640 + x]) << "pixel " << x << "," << y;
      }
    }
  }
}

// However the frames were built (on the previous one, into slots that still
// held older frames, with frames skipped by the consumer), each one holds
// exactly the pixels of the same screen painted whole. A cursor that moved
// or changed its visibility shows so only from the next blink phase on, so
// those steps let the phase change first.
TEST(UpdateDisplay, EveryFrameBuiltOnOthersEqualsTheScreenPaintedWhole) {
  auto f = fresh_frames();
  TextPage t;
  t.page.cursor_visible = 1;
  t.page.cursor_column = 3;
  t.page.cursor_row = 11;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int32_t round = 0;
  for (int32_t step = 0; step < 800; ++step) {
    bool cursor_changed = false;
    switch (next(5)) {
      case 0:  // a character somewhere, now and then blinking
        t.put(1 + static_cast<int32_t>(next(80)), 1 + static_cast<int32_t>(next(25)),
              static_cast<uint8_t>(33 + next(90)), static_cast<uint8_t>(next(4) == 0 ? 0x87 : 7));
        break;
      case 1:  // the cursor moves
        t.page.cursor_column = static_cast<int16_t>(1 + next(80));
        t.page.cursor_row = static_cast<int16_t>(1 + next(25));
        cursor_changed = true;
        break;
      case 2:
        t.page.cursor_visible = static_cast<uint8_t>(next(3) != 0);
        cursor_changed = true;
        break;
      default:  // only time passes
        break;
    }
    round += 1 + static_cast<int32_t>(next(9));
    if (cursor_changed) {
      // The move itself makes a frame; the cursor shows at the phase change.
      update_display(*f, &t.page, round);
      consume(*f);
      round = (round | 7) + 1;
    }
    update_display(*f, &t.page, round);
    if (next(3) != 0) consume(*f);  // now and then the consumer skips a frame
    const FrameSlot* s = newest_frame(*f);
    ASSERT_NE(s, nullptr);
    auto whole = fresh_frames();
    update_display(*whole, &t.page, round);
    const FrameSlot* w = newest_frame(*whole);
    ASSERT_NE(w, nullptr);
    for (int32_t i = 0; i < 640 * 400; ++i) {
      ASSERT_EQ(s->pixels[i], w->pixels[i]) << "step " << step << " pixel " << i % 640 << "," << i / 640;
    }
  }
}

TEST(UpdateDisplay, ChangesThatForbidBuildingOnThePreviousFrameRepaintEverything) {
  struct Case {
    const char* what;
    void (*change)(TextPage&);
  };
  const Case cases[] = {
      {"palette entry", [](TextPage& t) { t.palette[0] = 0xFF102030; }},
      {"screen set-up", [](TextPage&) { display_comparison_invalidate(); }},
  };
  for (const Case& c : cases) {
    frames_reset();
    Frames& f = frames();
    glyph_tables_load(f);
    TextPage t;
    update_display(f, &t.page, 0);
    consume(f);
    FrameSlot& shown = f.slots.slots[frame_slot_newest_done(f.slots, -1)];
    shown.pixels[0] = 0x12345678;  // a cell no one changes
    c.change(t);
    t.put(80, 25, 'z', 7);
    update_display(f, &t.page, 1);
    consume(f);
    EXPECT_EQ(newest_frame(f)->pixels[0], t.palette[0]) << c.what;
  }
}

TEST(UpdateDisplay, HeldDisplayLockProducesNothing) {
  frames_reset();
  Frames& f = frames();
  glyph_tables_load(f);
  TextPage t;
  f.display_lock.store(kDisplayLockRequested);
  update_display(f, &t.page, 0);
  EXPECT_EQ(f.display_lock.load(), kDisplayLockGranted);
  EXPECT_TRUE(display_lock_waiting());
  EXPECT_EQ(newest_frame(f), nullptr);
  EXPECT_EQ(f.slots.latest_frame_number.load(), 0);
  // The main-loop round grants a request too.
  f.display_lock.store(kDisplayLockRequested);
  EXPECT_TRUE(display_lock_request());
  EXPECT_FALSE(display_lock_request());
  display_lock_release();
  EXPECT_FALSE(display_lock_waiting());
  update_display(f, &t.page, 0);
  EXPECT_NE(newest_frame(f), nullptr);
}

TEST(UpdateDisplay, NoPageOrAPixelPageGivesTheSlotBack) {
  auto f = fresh_frames();
  update_display(*f, nullptr, 0);
  EXPECT_EQ(newest_frame(*f), nullptr);
  EXPECT_EQ(f->slots.latest_frame_number.load(), 1);
  TextPage t;
  t.page.is_text = 0;
  t.page.mode_number = 13;
  update_display(*f, &t.page, 0);
  TextPage bad_font(16);
  bad_font.page.font = 11;
  update_display(*f, &bad_font.page, 0);
  EXPECT_EQ(newest_frame(*f), nullptr);
  for (const FrameSlot& s : f->slots.slots) EXPECT_EQ(s.state.load(), kSlotFree);
}

TEST(UpdateDisplay, NoSlotToTakeShowsTheAlert) {
  AlertRecorder alerts;
  auto f = fresh_frames();
  TextPage t;
  for (FrameSlot& s : f->slots.slots) s.state.store(kSlotWriting);
  update_display(*f, &t.page, 0);
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0], "Alert: Software frame buffer: Failed to find available frame");
}

TEST(UpdateDisplay, MissingPreviousFrameShowsTheAlertAndPaintsAll) {
  AlertRecorder alerts;
  auto f = fresh_frames();
  TextPage t;
  update_display(*f, &t.page, 0);
  // The previous frame vanishes (freed behind the producer's back).
  for (FrameSlot& s : f->slots.slots) s.state.store(kSlotFree);
  t.put(1, 1, 0xDB, 7);
  update_display(*f, &t.page, 1);
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0],
            "Alert: Text Screen Update: Failed to locate previous frame's data for comparison");
  const FrameSlot* s = newest_frame(*f);
  ASSERT_NE(s, nullptr);
  expect_cell(*s, *f, t, 1, 1, 0xDB, kLightGrey, kBlack, "after alert");
  expect_cell(*s, *f, t, 80, 25, ' ', kLightGrey, kBlack, "after alert");
}

TEST(UpdateDisplay, OneFrameRequestIsAnsweredOnce) {
  process_flags_reset();
  frames_reset();
  glyph_tables_load();
  process_flags().auto_display.store(-1);
  update_display();  // no display page exists: nothing painted, the request still ends
  EXPECT_EQ(process_flags().auto_display.load(), 0);
  process_flags().auto_display.store(1);
  update_display();
  EXPECT_EQ(process_flags().auto_display.load(), 1);
  process_flags_reset();
}

TEST(CursorRows, ShapesOfTheCursorLines) {
  struct Case { int32_t s, e, gh, first, last; };
  const Case cases[] = {
      {3, 0, 16, 0, -1},   // e = 0, s != 0: none
      {0, 0, 16, 0, 0},    // e = 0, s = 0: row 0
      {6, 2, 16, 2, 15},   // 0 < e < s: e to gh - 1
      {2, 2, 16, 2, 2},    // s = e <= 3
      {4, 4, 16, 14, 14},  // s = e >= 4: bottom row, 14 in a 16-row cell
      {4, 4, 14, 13, 13},
      {4, 4, 8, 7, 7},
      {5, 6, 16, 13, 14},  // s >= 3, e - s = 1
      {5, 7, 16, 12, 14},  // e - s = 2
      {3, 9, 16, 8, 15},   // e - s >= 3: lower half
      {3, 9, 14, 7, 13},
      {0, 3, 16, 0, 3},    // s <= 1, e <= 3
      {1, 7, 16, 1, 15},   // s <= 1, e >= 4
      {2, 3, 16, 2, 3},
      {2, 4, 16, 12, 14},
      {2, 4, 8, 5, 7},
      {2, 9, 16, 2, 15},
      {31, 31, 16, 14, 14},
      {9, 5, 4, 0, -1},    // starts beyond the cell: none
      {0, 3, 2, 0, 1},     // clipped to the cell
  };
  for (const Case& c : cases) {
    const CursorRows r = cursor_rows(c.s, c.e, c.gh);
    if (c.last < c.first) {
      EXPECT_GT(r.first, r.last) << c.s << "," << c.e << " in " << c.gh;
    } else {
      EXPECT_EQ(r.first, c.first) << c.s << "," << c.e << " in " << c.gh;
      EXPECT_EQ(r.last, c.last) << c.s << "," << c.e << " in " << c.gh;
    }
  }
}

}  // namespace
}  // namespace facetor
