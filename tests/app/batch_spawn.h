// Kept for test files written against its names: the process tests of the
// group reader now use the one process-run helper (tests/support/
// process_run.h) and the group reader's fixture (tests/support/
// group_reader_fixture.h), which this header includes, under the names it
// gave them. New tests include those two instead.
#pragma once

#include "tests/support/group_reader_fixture.h"
#include "tests/support/process_run.h"

namespace facetor::testing {

using BatchRun = ProcessRun;
using BatchChild = ChildProcess;
using BatchExit = ProcessExit;
inline ProcessExit run_batch_program(const ProcessRun& run) { return run_process(run); }

}  // namespace facetor::testing
