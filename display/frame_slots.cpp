/*
 * Passes frames from a producer thread to a consumer thread without a mutex. The producer calls
 * frame_slot_take, fills the slot and ends with frame_slot_finish; the consumer calls frame_choose
 * and draws the slot it returns. Frame numbers, not slot positions, decide which frame is newer.
 */
#include "display/frame_slots.h"

namespace facetor {

// Overwrites the states without a compare-and-swap, so neither thread may be using the slots
// during the call.
void frame_slots_reset(FrameSlots& s, bool drop_pixels) {
  for (FrameSlot& slot : s.slots) {
    slot.state.store(kSlotFree, std::memory_order_relaxed);
    slot.frame_number.store(0, std::memory_order_relaxed);
    slot.base_frame_number = 0;
    slot.painted_first_row = 0;
    slot.painted_last_row = -1;
    if (drop_pixels) {
      slot.pixels.reset();
      // The capacity must go with the buffer, or it would claim memory that is gone.
      slot.width = slot.height = slot.capacity = 0;
    }
  }
  // Numbering starts at 1 because 0 stands for no frame in the comparisons below.
  s.next_frame_number = 1;
  s.latest_frame_number.store(0, std::memory_order_release);
}

int32_t frame_slot_take(FrameSlots& s) {
  // The consumer may turn a ready slot into shown or free between our look
  // and our compare-and-swap; then look again. Bounded: every lost race is a
  // consumer step, and the consumer moves at most one slot to shown per call.
  for (int attempt = 0; attempt < 64; ++attempt) {
    int32_t pick = -1;
    int32_t expected_state = 0;
    for (int32_t i = kFrameSlotCount - 1; i >= 0; --i) {
      if (s.slots[i].state.load(std::memory_order_acquire) == kSlotFree) {
        pick = i;
        expected_state = kSlotFree;
        break;
      }
    }
    if (pick < 0) {
      // With no slot free, the oldest waiting frame is given up. If frame 5 is shown and 6 and 7
      // are ready, the slot of 6 is retaken and 7 stays available.
      int64_t oldest = 0;
      for (int32_t i = 0; i < kFrameSlotCount; ++i) {
        if (s.slots[i].state.load(std::memory_order_acquire) != kSlotReady) continue;
        const int64_t n = s.slots[i].frame_number.load(std::memory_order_relaxed);
        if (pick < 0 || n < oldest) pick = i, oldest = n;
      }
      expected_state = kSlotReady;
    }
    if (pick < 0) return -1;
    int32_t seen = expected_state;
    if (s.slots[pick].state.compare_exchange_strong(seen, kSlotWriting, std::memory_order_acq_rel)) {
      // Stamped only after the swap is won, so a lost attempt uses up no number.
      s.slots[pick].frame_number.store(s.next_frame_number++, std::memory_order_relaxed);
      return pick;
    }
  }
  return -1;
}

void frame_slot_finish(FrameSlots& s, int32_t index, bool finished) {
  // The index is not checked: a -1 from frame_slot_take must not be passed on.
  FrameSlot& slot = s.slots[index];
  const int64_t number = slot.frame_number.load(std::memory_order_relaxed);
  slot.state.store(finished ? kSlotReady : kSlotFree, std::memory_order_release);
  s.latest_frame_number.store(number, std::memory_order_release);
}

int32_t frame_slot_newest_done(const FrameSlots& s, int32_t except) {
  int32_t pick = -1;
  int64_t newest = 0;
  for (int32_t i = 0; i < kFrameSlotCount; ++i) {
    if (i == except) continue;
    const int32_t state = s.slots[i].state.load(std::memory_order_acquire);
    if (state != kSlotShown && state != kSlotReady) continue;
    const int64_t n = s.slots[i].frame_number.load(std::memory_order_relaxed);
    if (pick < 0 || n > newest) pick = i, newest = n;
  }
  // The consumer may free this slot after the look, but its pixels stay intact until the producer
  // itself takes it again.
  return pick;
}

FrameChoice frame_choose(FrameSlots& s) {
  for (;;) {
    // 1. The shown slot (the consumer alone makes and unmakes it).
    int32_t cur = -1;
    for (int32_t i = 0; i < kFrameSlotCount; ++i) {
      if (s.slots[i].state.load(std::memory_order_acquire) == kSlotShown) {
        cur = i;
        break;
      }
    }
    const int64_t cur_number =
        cur >= 0 ? s.slots[cur].frame_number.load(std::memory_order_relaxed) : 0;
    // 2. The newest ready slot above it.
    int32_t best = -1;
    // Starting from the shown number keeps an older ready frame from replacing a newer shown one.
    int64_t best_number = cur_number;
    for (int32_t i = 0; i < kFrameSlotCount; ++i) {
      if (s.slots[i].state.load(std::memory_order_acquire) != kSlotReady) continue;
      const int64_t n = s.slots[i].frame_number.load(std::memory_order_relaxed);
      if (n > best_number) best = i, best_number = n;
    }
    if (best < 0) return {cur, false};
    // 3. Show it; the producer may have retaken it meanwhile: look again.
    int32_t seen = kSlotReady;
    if (!s.slots[best].state.compare_exchange_strong(seen, kSlotShown, std::memory_order_acq_rel)) {
      continue;
    }
    // Read again after the swap: the producer may have retaken this slot and finished it with a
    // higher number since the scan, and the swap succeeds all the same because the state is ready
    // once more.
    best_number = s.slots[best].frame_number.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < kFrameSlotCount; ++i) {
      if (i == best) continue;
      FrameSlot& slot = s.slots[i];
      int32_t state = slot.state.load(std::memory_order_acquire);
      if (state != kSlotShown && state != kSlotReady) continue;
      // A frame finished since the scan has a higher number and stays ready for the next call. If
      // 7 was picked while 5 was shown and 6 ready, 5 and 6 are freed but an 8 is kept.
      if (slot.frame_number.load(std::memory_order_relaxed) >= best_number) continue;
      // A ready slot the producer takes meanwhile is left to it.
      slot.state.compare_exchange_strong(state, kSlotFree, std::memory_order_acq_rel);
    }
    return {best, true};
  }
}

bool frame_slot_newer_ready(const FrameSlots& s) {
  // Stays 0 when nothing is shown, so the first finished frame already counts as newer.
  int64_t shown = 0;
  for (const FrameSlot& slot : s.slots) {
    if (slot.state.load(std::memory_order_acquire) == kSlotShown) {
      shown = slot.frame_number.load(std::memory_order_relaxed);
    }
  }
  for (const FrameSlot& slot : s.slots) {
    if (slot.state.load(std::memory_order_acquire) == kSlotReady &&
        slot.frame_number.load(std::memory_order_relaxed) > shown) {
      return true;
    }
  }
  return false;
}

}  // namespace facetor
