// Linked only into facetor-batch-faults, the batch program with seams for
// the allocation-failure tests, armed from its environment:
//   FACETOR_FAULT_ALLOCATION=N  the Nth allocation (operator new) counted
//                               from the start of the runtime throws
//                               std::bad_alloc;
//   FACETOR_FAULT_ALLOCATION_FROM=N  the Nth and every later one throws, as
//                               when the memory is gone for good (what the
//                               ending itself allocates fails too);
//   FACETOR_FAULT_THREAD=N      the Nth thread creation fails with EAGAIN
//                               (std::thread throws std::system_error).
//   FACETOR_FAULT_REPORT=PATH   a file that gets "fired" when a fault fired.
// The allocations are those of the seam in tests/support/allocation_faults;
// they count only once the out-of-memory ending is installed (the
// routine's, or the group reader's process start), so the program's own
// argument parsing is left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "app/drawing_process.h"
#include "app/out_of_memory.h"
#include "tests/support/allocation_faults.h"

namespace {

uint64_t env_number(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::strtoull(v, nullptr, 10) : 0;
}

const char* report_path = nullptr;
uint64_t thread_fault = 0;
std::atomic<uint64_t> threads{0};

void report_fired() {
  if (report_path == nullptr) return;
  const int fd = ::open(report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, "fired\n", 6);
  (void)ignored;
  ::close(fd);
}

bool runtime_started() { return facetor::out_of_memory_ending_installed() || facetor::drawing_process_started(); }

// Armed before main: nothing counts before the runtime starts.
[[maybe_unused]] const bool armed = [] {
  using namespace facetor::testing;
  report_path = std::getenv("FACETOR_FAULT_REPORT");
  thread_fault = env_number("FACETOR_FAULT_THREAD");
  allocation_faults_on_fire(report_fired);
  allocation_fault_arm(env_number("FACETOR_FAULT_ALLOCATION"));
  allocation_fault_arm_from(env_number("FACETOR_FAULT_ALLOCATION_FROM"));
  allocation_faults_set_gate(runtime_started);
  return true;
}();

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                              void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (thread_fault != 0 && threads.fetch_add(1) + 1 == thread_fault) {
    report_fired();
    return EAGAIN;
  }
  return real(thread, attr, body, arg);
}
