// The one way the process ends. Tests replace the exit with a handler that
// unwinds (it must not return).
#pragma once

namespace facetor {

[[noreturn]] void process_exit(int status);
using ProcessExitHandler = void (*)(int status);
// nullptr restores std::exit.
void set_process_exit_handler(ProcessExitHandler handler);

// Run by process_exit first, with the status, on the thread that ends the
// process: waits until the other threads are where the exit may run around
// them (nothing of theirs half built or half torn down). It may also hand
// the exit to another thread and never return. nullptr: no gate.
using ProcessExitGate = void (*)(int status);
void set_process_exit_gate(ProcessExitGate gate);

}  // namespace facetor
