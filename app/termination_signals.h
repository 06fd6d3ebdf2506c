// SIGINT, SIGTERM and SIGHUP end the program the orderly way, as the break
// keys do: the stop request leads to the one shutdown, which closes every
// channel, so the bytes held in the file buffers reach their files. A second
// signal of the same kind ends the process at once.
#pragma once

namespace facetor {

void install_termination_signals();
// The signal that asked for the stop, 0 when none did.
int termination_signal();

}  // namespace facetor
