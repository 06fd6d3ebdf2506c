// Out of memory anywhere in the runtime ends the process the one way the
// critical error "Out of memory" ends it: the critical box (in the batch
// program its line on standard error and status 3), then the process end,
// whose exit handlers write every buffered byte to its file.
//
// The runtime reports failures by error numbers, never by exceptions, so an
// allocation that fails (std::bad_alloc) or a thread that cannot be made
// (std::system_error while starting the threads) has no handler on the way
// up: it reaches std::terminate, whose handler installed here turns it into
// the critical error on the thread where it happened. Anything else that
// reaches std::terminate aborts as before.
#pragma once

namespace facetor {

// Start-up, first step (idempotent).
void out_of_memory_ending_install();
// True once installed (the allocation-fault tests count from here).
bool out_of_memory_ending_installed();

}  // namespace facetor
