// The three frame slots by which the main-loop thread (producer,
// update_display) hands finished frames to the window thread (consumer,
// render_window).
//
// Hand-over rules. A slot's state word is its only lock:
//   producer: free -> writing, ready -> writing (compare-and-swap),
//             writing -> ready (release store: pixels, size and number are
//             complete before), writing -> free;
//   consumer: ready -> shown (compare-and-swap, acquire), shown or ready ->
//             free (compare-and-swap).
// The side that loses a compare-and-swap looks again, so a shown slot is never
// written and a slot being written is never shown. At most one slot is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace facetor {

inline constexpr int32_t kFrameSlotCount = 3;

// Slot states.
inline constexpr int32_t kSlotFree = 1;
inline constexpr int32_t kSlotWriting = 2;
inline constexpr int32_t kSlotReady = 3;
inline constexpr int32_t kSlotShown = 4;

struct FrameSlot {
  // Written by both threads as described at the top; acquire/release.
  std::atomic<int32_t> state{kSlotFree};
  // Stamped by the producer while the slot is writing; published by the
  // release store of ready, so the consumer reads it after an acquire load of
  // the state. Atomic so that a look at a slot being retaken is not a race.
  std::atomic<int64_t> frame_number{0};
  // width * height pixels 0xAARRGGBB, row by row from the top left. Written
  // by the producer only while the slot is writing; read by the producer
  // (as the base of the next frame) and by the consumer while shown or ready.
  std::unique_ptr<uint32_t[]> pixels;
  int32_t width = 0;
  int32_t height = 0;
  int32_t capacity = 0;  // bytes at pixels; grows, never shrinks
  // The frame this one was built on (a copy of its pixels, then the cells
  // painted over it), 0 when painted whole; and the pixel rows painted, first
  // to last (none when last < first). Written by the producer while the slot
  // is writing, published with the state like the size: a consumer holding
  // the base frame needs only these rows of the new one.
  int64_t base_frame_number = 0;
  int32_t painted_first_row = 0;
  int32_t painted_last_row = -1;
};

struct FrameSlots {
  FrameSlot slots[kFrameSlotCount];
  // The number the next taken slot is stamped with. Producer only.
  int64_t next_frame_number = 1;
  // The number of the last slot the producer finished or gave back. Written
  // by the producer (release), read by the consumer (acquire).
  std::atomic<int64_t> latest_frame_number{0};
};

// Marks every slot free with number 0; pixels are kept (they are never given
// back) unless drop_pixels.
void frame_slots_reset(FrameSlots& s, bool drop_pixels);

// Producer. Takes a slot for writing: the free slot with the highest index,
// else the ready slot with the smallest frame number; stamps it with the next
// frame number. Returns its index, or -1 when every slot is writing or shown.
int32_t frame_slot_take(FrameSlots& s);
// Producer. The slot taken by frame_slot_take becomes ready (finished = true)
// or free again (nothing new); either way the latest frame number becomes its
// number.
void frame_slot_finish(FrameSlots& s, int32_t index, bool finished);
// Producer. The slot in state shown or ready with the highest frame number,
// other than except; -1 when there is none.
int32_t frame_slot_newest_done(const FrameSlots& s, int32_t except);

// Consumer. Picks the frame to draw: the ready slot with the highest number
// above the shown slot's (above 0 when nothing is shown), else the shown one.
// A newly picked slot becomes shown and every shown or ready slot with a
// lower number becomes free.
struct FrameChoice {
  int32_t best = -1;     // slot to draw, -1: nothing to draw yet
  bool changed = false;  // best was not the shown slot before the call
};
FrameChoice frame_choose(FrameSlots& s);

// Whether a ready slot holds a frame newer than the shown one, without
// changing any state (the window's timer asks it before asking for a redraw).
bool frame_slot_newer_ready(const FrameSlots& s);

}  // namespace facetor
