// The process life of the group reader's runs (one file, or many with -t),
// which run without the runtime: the stop signals set up as the runtime sets
// them up, the work on threads whose blocked calls a stop interrupts, the
// calling thread watching them, and running out of memory as a line and
// status 3 wherever it happens.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace facetor {

// Start-up, before any thread: SIGINT, SIGTERM and SIGHUP ask for the stop
// (a signal ignored at start stays ignored), SIGPIPE is ignored (a reader
// that goes away is a failed write), and so is SIGXFSZ (a write past the
// file-size limit fails with EFBIG and is reported as a failed write,
// instead of killing the process).
void drawing_process_start();

// Runs work(i) for i = 0 .. count - 1, work(0) on the calling thread and
// each other on a thread of its own, and returns when all have ended. A
// watcher thread meanwhile waits and, after every wake (a thread ended, news,
// a stop), calls on_wake; once a stop is asked it interrupts the workers'
// blocked calls every round until they have ended. Returns how many
// workers ran: fewer than count when no more threads could be made (0: not
// even the watcher, and nothing ran). news, when given, is a count the
// workers bump (then process_flags_notify) when on_wake has something to
// show.
int run_watched(int count, const std::function<void(int)>& work, const std::function<void()>& on_wake,
                const std::atomic<int>* news = nullptr);

// The cores this process may run on (the default of --jobs).
int usable_cores();

// For a thread the run does not make itself (the OBJ writer's), which the
// conversion's own handler cannot reach: when it runs out of memory, the
// process reports it for each drawing being converted and ends with status
// 3. slot: the worker's index of run_watched; name: the DXF name it
// converts (it must stay alive), nullptr when none.
void drawing_process_note_job(int slot, const std::string* name);

// Writes "facetor-batch: NAME: out of memory" to standard error without
// allocating anything.
void report_out_of_memory(std::string_view name);

// Writes text to standard error; false when it could not be written.
bool write_standard_error(std::string_view text);

// Whether drawing_process_start has run (the allocation-fault tests count
// from there).
bool drawing_process_started();

// The signal that stopped the run, 0 when none did.
int drawing_process_stop_signal();

}  // namespace facetor
