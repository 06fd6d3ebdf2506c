// Linked only into facetor-batch-faults, the batch program with seams for
// the allocation-failure tests:
//   FACETOR_FAULT_ALLOCATION=N  the Nth allocation (operator new) counted
//                               from the start of the runtime throws
//                               std::bad_alloc;
//   FACETOR_FAULT_ALLOCATION_FROM=N  the Nth and every later one throws, as
//                               when the memory is gone for good (what the
//                               ending itself allocates fails too);
//   FACETOR_FAULT_THREAD=N      the Nth thread creation fails with EAGAIN
//                               (std::thread throws std::system_error).
//   FACETOR_FAULT_REPORT=PATH   a file that gets "fired" when a fault fired.
// The replacement operator new counts only once the out-of-memory ending is
// installed (the routine's, or the group reader's process start), so the
// program's own argument parsing is left alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "app/drawing_process.h"
#include "app/out_of_memory.h"

namespace {

uint64_t env_number(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::strtoull(v, nullptr, 10) : 0;
}

struct Armed {
  uint64_t allocation = env_number("FACETOR_FAULT_ALLOCATION");
  uint64_t allocation_from = env_number("FACETOR_FAULT_ALLOCATION_FROM");
  uint64_t thread = env_number("FACETOR_FAULT_THREAD");
  const char* report = std::getenv("FACETOR_FAULT_REPORT");
};
// Read on first use: operator new runs before static initialisers are done.
Armed& armed() {
  static Armed a;
  return a;
}

std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> threads{0};
thread_local bool inside = false;

void report_fired() {
  if (armed().report == nullptr) return;
  const int fd = ::open(armed().report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, "fired\n", 6);
  (void)ignored;
  ::close(fd);
}

void* allocate(std::size_t size) {
  if (!inside && (facetor::out_of_memory_ending_installed() || facetor::drawing_process_started())) {
    inside = true;
    const uint64_t count = allocations.fetch_add(1) + 1;
    const uint64_t n = armed().allocation;
    const uint64_t from = armed().allocation_from;
    const bool fail = (n != 0 && count == n) || (from != 0 && count >= from);
    inside = false;
    if (fail) {
      report_fired();
      throw std::bad_alloc();
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                              void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const uint64_t n = armed().thread;
  if (n != 0 && threads.fetch_add(1) + 1 == n) {
    report_fired();
    return EAGAIN;
  }
  return real(thread, attr, body, arg);
}
