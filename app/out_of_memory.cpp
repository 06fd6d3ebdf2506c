#include "app/out_of_memory.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

#include "runtime/errors.h"

namespace facetor {

namespace {

// Set by the first thread that takes the terminate path; a second one (or a
// second failure while the critical box is shown) aborts instead of
// reporting again.
std::atomic<bool> ending{false};
std::atomic<bool> installed{false};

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

[[noreturn]] void on_terminate() {
  if (!ending.exchange(true) && out_of_memory(std::current_exception())) {
    raise_error(kErrOutOfMemoryGeneral);
  }
  std::abort();
}

}  // namespace

void out_of_memory_ending_install() {
  std::set_terminate(on_terminate);
  installed.store(true, std::memory_order_release);
}

bool out_of_memory_ending_installed() { return installed.load(std::memory_order_acquire); }

}  // namespace facetor
