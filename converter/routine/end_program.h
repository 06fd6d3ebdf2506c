#pragma once

namespace facetor {

// The end statement: closes every channel, shows "Press any key to continue"
// on the last row, waits for a key, asks for the stop and parks.
[[noreturn]] void end_program();

}  // namespace facetor
