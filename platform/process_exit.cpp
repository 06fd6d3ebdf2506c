#include "platform/process_exit.h"

#include <atomic>
#include <cstdlib>

namespace facetor {

namespace {
std::atomic<ProcessExitHandler> exit_handler{nullptr};
}

void set_process_exit_handler(ProcessExitHandler handler) { exit_handler.store(handler); }

void process_exit(int status) {
  if (ProcessExitHandler handler = exit_handler.load()) handler(status);
  std::exit(status);
}

}  // namespace facetor
