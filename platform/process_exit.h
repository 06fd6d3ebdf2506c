// The one way the process ends. Tests replace the exit with a handler that
// unwinds (it must not return).
#pragma once

namespace facetor {

[[noreturn]] void process_exit(int status);
using ProcessExitHandler = void (*)(int status);
// nullptr restores std::exit.
void set_process_exit_handler(ProcessExitHandler handler);

}  // namespace facetor
