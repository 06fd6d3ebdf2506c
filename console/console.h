// The text console as a whole.
#pragma once

namespace facetor {

// Makes the console afresh (tests): zero-fills the low-memory image, resets
// the screen state (page table with slots 0 and 1 taken, no pages yet), the
// keyboard state and the input destinations, and empties the KeyBuffer
// (head and tail 30). set_text_mode must follow before anything prints.
void console_reset();

}  // namespace facetor
