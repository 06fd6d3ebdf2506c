#include "platform/process_exit.h"

#include <atomic>
#include <cstdlib>

namespace facetor {

namespace {
std::atomic<ProcessExitHandler> exit_handler{nullptr};
// Written by the start-up before the threads start; read by process_exit.
std::atomic<ProcessExitGate> exit_gate{nullptr};
}

void set_process_exit_handler(ProcessExitHandler handler) { exit_handler.store(handler); }

void set_process_exit_gate(ProcessExitGate gate) { exit_gate.store(gate); }

void process_exit(int status) {
  if (ProcessExitGate gate = exit_gate.load()) gate(status);
  if (ProcessExitHandler handler = exit_handler.load()) handler(status);
  std::exit(status);
}

}  // namespace facetor
