/*
 * Routes the global operator new forms through one check and then to malloc, so that a chosen
 * allocation can fail on demand. The check asks the gate, numbers the allocation and compares that
 * number with the armed ones. A match records the firing and runs the hook before the caller gets
 * bad_alloc or null. Reset comes before arming, since it also disarms.
 */
#include "tests/support/allocation_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace facetor::testing {
namespace {

std::atomic<AllocationGate> gate{nullptr};
std::atomic<AllocationFaultHook> hook{nullptr};
std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> fail_at{0};    // 0: none
std::atomic<uint64_t> fail_from{0};  // 0: none
std::atomic<bool> fired{false};
// Set while this thread asks the gate and counts, so that whatever they
// call is not counted again.
thread_local bool inside = false;

// True when this allocation is one that must fail.
bool fails() {
  const AllocationGate g = gate.load(std::memory_order_acquire);
  if (g == nullptr || inside) return false;
  inside = true;
  bool fail = false;
  if (g()) {
    // fetch_add returns the old count, so numbering starts at 1 and threads never share a number;
    // 0 stays free to mean unarmed.
    const uint64_t n = counted.fetch_add(1) + 1;
    const uint64_t at = fail_at.load();
    const uint64_t from = fail_from.load();
    fail = (at != 0 && n == at) || (from != 0 && n >= from);
  }
  if (fail) {
    fired.store(true);
    if (const AllocationFaultHook h = hook.load()) h();
  }
  inside = false;
  return fail;
}

void* allocate(std::size_t size) {
  if (fails()) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhaustion here, so an empty request takes one
  // byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
  if (fails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void allocation_faults_set_gate(AllocationGate g) { gate.store(g, std::memory_order_release); }
void allocation_faults_on_fire(AllocationFaultHook h) { hook.store(h); }

void allocation_faults_reset() {
  // Disarmed before the count restarts, so that the new numbering cannot reach an old armed
  // number.
  fail_at.store(0);
  fail_from.store(0);
  counted.store(0);
  fired.store(false);
}

// Turns n into an absolute number: with 10 counted, arming 3 stores 13.
void allocation_fault_arm(uint64_t n) { fail_at.store(n == 0 ? 0 : counted.load() + n); }
void allocation_fault_arm_from(uint64_t n) { fail_from.store(n == 0 ? 0 : counted.load() + n); }

uint64_t allocations_counted() { return counted.load(); }
bool allocation_fault_fired() { return fired.load(); }

}  // namespace facetor::testing

void* operator new(std::size_t size) { return facetor::testing::allocate(size); }
void* operator new[](std::size_t size) { return facetor::testing::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return facetor::testing::allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return facetor::testing::allocate_or_null(size);
}
// free matches the malloc behind each form of new; deleting leaves the count alone.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
