#include "app/out_of_memory.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "runtime/errors.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

// The first thread that takes the terminate path for the memory. Another
// thread that runs out while it ends the process waits for that end (workers
// that run out together are reported once); a second failure on the ending
// thread itself, or anything else that reaches std::terminate, aborts.
std::atomic<bool> ending{false};
std::atomic<std::thread::id> ending_thread{};
std::atomic<bool> installed{false};

// Memory held back from the start, given back when the memory has run out:
// the critical error's way to its end (its line, the exit handlers, the
// window's box) then has what little it needs, even where the process may
// not grow (ulimit -v). Large enough to be mapped on its own, so that giving
// it back returns its pages and its address space.
constexpr size_t kReserveSize = 256 * 1024;
std::atomic<void*> reserve{nullptr};

void give_back_reserve() { std::free(reserve.exchange(nullptr)); }

// Whether the exception that ended up here means the memory or the threads
// ran out.
bool out_of_memory(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::system_error& s) {
    return s.code() == std::errc::resource_unavailable_try_again ||
           s.code() == std::errc::not_enough_memory;
  } catch (...) {
    return false;
  }
}

// Set on a thread whose allocation failed (the new handler was called):
// when so little is left that even the bad_alloc cannot be made, the
// terminate handler is reached without an exception, and this tells it why.
thread_local bool allocation_failed = false;

// The first failed allocation gives the reserve back and is tried again;
// the next one throws as usual.
void on_allocation_failure() {
  allocation_failed = true;
  if (reserve.load() != nullptr) {
    give_back_reserve();
    return;
  }
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

[[noreturn]] void on_terminate() {
  const std::exception_ptr e = std::current_exception();
  const bool memory = out_of_memory(e) || (!e && allocation_failed);
  if (memory && !ending.exchange(true)) {
    ending_thread.store(std::this_thread::get_id());
    give_back_reserve();
    end_out_of_memory();
  }
  if (ending.load() && ending_thread.load() != std::this_thread::get_id()) block_forever();
  std::abort();
}

}  // namespace

void out_of_memory_handlers_install() {
  if (reserve.load() == nullptr) {
    void* held = std::malloc(kReserveSize);
    // Touched, so that its pages are the process's and not only promised.
    if (held != nullptr) static_cast<volatile char*>(held)[0] = 0;
    void* none = nullptr;
    if (!reserve.compare_exchange_strong(none, held)) std::free(held);
  }
  std::set_terminate(on_terminate);
  std::set_new_handler(on_allocation_failure);
}

void out_of_memory_ending_install() {
  out_of_memory_handlers_install();
  installed.store(true, std::memory_order_release);
}

bool out_of_memory_ending_installed() { return installed.load(std::memory_order_acquire); }

}  // namespace facetor
