// The one allocation fault seam of the tests: a replacement of the global
// operator new (every form) that counts the allocations its gate lets
// through and makes an armed one fail: std::bad_alloc, or null from the
// nothrow forms. It is linked only into the programs built to fail
// allocations (facetor-batch-faults, the fuzz targets), never into the test
// programs or the real ones.
//
// Its state is constant-initialised and atomic: operator new runs before
// any static initialiser, and on every thread.
#pragma once

#include <cstdint>

namespace facetor::testing {

// Which allocations count: those made while the gate answers true; none
// while no gate is set. The gate must not allocate.
using AllocationGate = bool (*)();
void allocation_faults_set_gate(AllocationGate gate);

// Called on the failing allocation's thread just before it fails (to leave
// a mark a test can see); must not allocate.
using AllocationFaultHook = void (*)();
void allocation_faults_on_fire(AllocationFaultHook hook);

// Clears the count and what is armed; the gate and the hook stay.
void allocation_faults_reset();
// The nth allocation counted from now on fails (n >= 1); 0 arms none.
void allocation_fault_arm(uint64_t n);
// The nth and every later one fail, as when the memory is gone for good
// (what the ending itself allocates fails too); 0 arms none.
void allocation_fault_arm_from(uint64_t n);

uint64_t allocations_counted();
bool allocation_fault_fired();

}  // namespace facetor::testing
