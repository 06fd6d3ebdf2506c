#include "display/frame_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace facetor {
namespace {

int32_t states(const FrameSlots& s, int32_t state) {
  int32_t n = 0;
  for (const FrameSlot& slot : s.slots) n += slot.state.load() == state;
  return n;
}

TEST(FrameSlots, ProducerTakesTheHighestFreeSlotThenTheOldestReady) {
  auto s = std::make_unique<FrameSlots>();
  EXPECT_EQ(frame_slot_take(*s), 2);
  frame_slot_finish(*s, 2, true);
  EXPECT_EQ(frame_slot_take(*s), 1);
  frame_slot_finish(*s, 1, true);
  EXPECT_EQ(frame_slot_take(*s), 0);
  frame_slot_finish(*s, 0, true);
  EXPECT_EQ(s->latest_frame_number.load(), 3);
  // No free slot: the oldest ready one (number 1, slot 2) is reused.
  EXPECT_EQ(frame_slot_take(*s), 2);
  EXPECT_EQ(s->slots[2].frame_number.load(), 4);
  frame_slot_finish(*s, 2, false);  // nothing new: back to free, number still counts
  EXPECT_EQ(s->slots[2].state.load(), kSlotFree);
  EXPECT_EQ(s->latest_frame_number.load(), 4);
}

TEST(FrameSlots, ConsumerShowsTheNewestReadyAndFreesOlderOnes) {
  auto s = std::make_unique<FrameSlots>();
  EXPECT_EQ(frame_choose(*s).best, -1);  // nothing yet
  for (int i = 0; i < 2; ++i) frame_slot_finish(*s, frame_slot_take(*s), true);
  const FrameChoice first = frame_choose(*s);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(s->slots[first.best].frame_number.load(), 2);
  EXPECT_EQ(states(*s, kSlotShown), 1);
  EXPECT_EQ(states(*s, kSlotReady), 0);
  EXPECT_EQ(states(*s, kSlotFree), 2);
  // Again, with nothing new: the same slot, unchanged.
  const FrameChoice again = frame_choose(*s);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.best, first.best);
  // A newer frame replaces the shown one, which becomes free.
  const int32_t next = frame_slot_take(*s);
  frame_slot_finish(*s, next, true);
  const FrameChoice newer = frame_choose(*s);
  EXPECT_TRUE(newer.changed);
  EXPECT_EQ(newer.best, next);
  EXPECT_EQ(s->slots[first.best].state.load(), kSlotFree);
  EXPECT_EQ(states(*s, kSlotShown), 1);
}

TEST(FrameSlots, ProducerNeverTakesTheShownSlot) {
  auto s = std::make_unique<FrameSlots>();
  for (int round = 0; round < 50; ++round) {
    const int32_t i = frame_slot_take(*s);
    ASSERT_GE(i, 0) << round;
    frame_slot_finish(*s, i, true);
    if (round % 3 == 0) frame_choose(*s);
    EXPECT_LE(states(*s, kSlotShown), 1);
  }
  // With two slots writing and one shown there is nothing to take.
  auto t = std::make_unique<FrameSlots>();
  frame_slot_finish(*t, frame_slot_take(*t), true);
  frame_choose(*t);
  ASSERT_GE(frame_slot_take(*t), 0);
  ASSERT_GE(frame_slot_take(*t), 0);
  EXPECT_EQ(frame_slot_take(*t), -1);
}

// The producer fills every pixel of a frame with its number; a consumer that
// ever sees a shown frame with other pixels has caught a torn hand-over.
TEST(FrameSlots, ThreadsNeverShareASlot) {
  auto s = std::make_unique<FrameSlots>();
  constexpr int32_t kPixels = 4096;
  for (FrameSlot& slot : s->slots) slot.pixels.reset(new uint32_t[kPixels]());
  std::atomic<bool> done{false};
  std::atomic<int64_t> torn{0}, shown{0};
  std::thread consumer([&] {
    int64_t last = 0;
    while (!done.load()) {
      const FrameChoice c = frame_choose(*s);
      if (c.best < 0) continue;
      const FrameSlot& slot = s->slots[c.best];
      const uint32_t n = static_cast<uint32_t>(slot.frame_number.load());
      if (n < last) ++torn;  // never goes back to an older frame
      last = n;
      for (int32_t i = 0; i < kPixels; ++i) {
        if (slot.pixels[i] != n) {
          ++torn;
          break;
        }
      }
      ++shown;
    }
  });
  // The producer runs until the consumer has shown a good number of frames,
  // however the two threads happen to be scheduled; the round cap only ends
  // the test when the consumer never shows anything.
  for (int64_t round = 0; round < 20000000 && (round < 20000 || shown.load() < 200);
       ++round) {
    const int32_t i = frame_slot_take(*s);
    if (i < 0) continue;
    FrameSlot& slot = s->slots[i];
    const uint32_t n = static_cast<uint32_t>(slot.frame_number.load());
    for (int32_t p = 0; p < kPixels; ++p) slot.pixels[p] = n;
    frame_slot_finish(*s, i, true);
  }
  done = true;
  consumer.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(shown.load(), 200);
}

}  // namespace
}  // namespace facetor
