// Out of memory anywhere in the runtime ends the process the one way the
// critical error "Out of memory" ends it: the critical box (in the batch
// program its line on standard error and status 3), then the process end,
// whose exit handlers write every buffered byte to its file.
//
// The runtime reports failures by error numbers, never by exceptions, so an
// allocation that fails (std::bad_alloc) or a thread that cannot be made
// (std::system_error while starting the threads) has no handler on the way
// up: it reaches std::terminate, whose handler installed here turns it into
// the critical error on the thread where it happened. That ending allocates
// nothing of its own, and memory held back from the start is given back
// before it begins, so it reaches its end however little is left. Threads
// that run out while it runs wait for it; anything else that reaches
// std::terminate aborts, as it would without the handler.
//
// Code that catches std::bad_alloc itself ends the process the same way
// with end_out_of_memory() (runtime/errors.h), from any thread.
#pragma once

namespace facetor {

// The program entries, before anything allocates: the reserve and the
// handlers (idempotent).
void out_of_memory_handlers_install();
// The runtime's start-up, first step: the handlers if not yet there, and the
// start of the runtime's own allocations (idempotent).
void out_of_memory_ending_install();
// True once installed (the allocation-fault tests count from here).
bool out_of_memory_ending_installed();

}  // namespace facetor
