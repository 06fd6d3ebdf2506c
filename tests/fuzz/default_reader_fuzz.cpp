// libFuzzer target of the default reader, the group reader of
// convert_any_layout, fed from memory with one injected fault (make fuzz;
// tests/fuzz/tests.cmake).
//
// An input is a fault plan followed by the DXF file's bytes:
//   byte 0  bits 0-2: what fails: 0 nothing, 1 a read, 2 a read reports a
//           stop, 3 a write, 4 a write torn part way (its first bytes
//           reach the file, then the disk is full), 5 an allocation of the
//           converting thread (std::bad_alloc, which the program ends as
//           its critical error);
//           bit 3: every face whole (quads); bit 4: Y up; bit 5: a material
//           library too; bit 6: the write faults hit the library instead
//   byte 1  which read, write or allocation fails (1 to 256)
//   byte 2  the size of the pieces the file is read in, an index into
//           kPieceSizes
//   byte 3  how many bytes of a torn write reach the file
// The file is converted whole without the fault (the reference), then in
// the plan's pieces with it. Whatever the input, nothing may crash (ASan,
// UBSan), hang or fail silently, and what check_run says holds of both
// runs. Besides:
// - without a fault, or with one that never fired, the pieces change
//   nothing: the same outcome, problem, warnings, counts and bytes;
// - with one that fired, the run ends as that fault ends it (unreadable,
//   stopped, output failed, out of memory; a failed write may come after
//   the drawing's own problem, which then ends it), and the bytes that
//   reached the OBJ file are the start of the reference's.
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/group_reader_fuzz.h"
#include "tests/support/allocation_faults.h"

namespace {

using namespace facetor;
using namespace facetor::testing;
using Status = AnyLayoutOutcome::Status;

// From 1 byte, where every line is cut everywhere, to whole reads.
constexpr size_t kPieceSizes[] = {SIZE_MAX, 1, 2, 3, 5, 7, 11, 16, 64, 100, 511, 4096};

struct Plan {
  int fault = 0;
  bool library_faults = false;
  AnyLayoutOptions options;
  bool materials = false;
  uint64_t n = 0;  // which call fails
  size_t piece = SIZE_MAX;
  size_t torn_bytes = 0;
};

GroupReaderRun run(std::string_view dxf, const Plan& plan, bool with_fault, FiredFaults* fired) {
  const int fault = with_fault ? plan.fault : 0;
  using SourceFault = PlannedSource::Fault;
  using SinkFault = PlannedSink::Fault;
  const SourceFault source_fault = fault == 1 ? SourceFault::kReadFails : fault == 2 ? SourceFault::kStop
                                                                                     : SourceFault::kNone;
  const SinkFault sink_fault = fault == 3 ? SinkFault::kWriteFails : fault == 4 ? SinkFault::kTornWrite
                                                                                : SinkFault::kNone;
  PlannedSource source(dxf, with_fault ? plan.piece : SIZE_MAX, source_fault, plan.n);
  PlannedSink obj(plan.library_faults ? SinkFault::kNone : sink_fault, plan.n, plan.torn_bytes);
  PlannedSink mtl(plan.library_faults ? sink_fault : SinkFault::kNone, plan.n, plan.torn_bytes);
  allocation_faults_reset();
  if (fault == 5) allocation_fault_arm(plan.n);
  GroupReaderRun r = convert_planned(source, obj, plan.materials ? &mtl : nullptr, plan.options);
  fired->allocation = allocation_fault_fired();
  allocation_faults_reset();
  fired->read = fault == 1 && source.fired();
  fired->stop = fault == 2 && source.fired();
  fired->output = obj.fired() || mtl.fired();
  if (r.out_of_memory) must(fired->allocation, "out of memory without a failed allocation");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  allocation_faults_set_gate(counts_allocation);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Plan plan;
  plan.fault = data[0] & 7;
  if (plan.fault > 5) return 0;
  plan.options.quads = (data[0] & 8) != 0;
  plan.options.y_up = (data[0] & 16) != 0;
  plan.materials = (data[0] & 32) != 0;
  plan.library_faults = (data[0] & 64) != 0 && plan.materials;
  plan.n = static_cast<uint64_t>(data[1]) + 1;
  plan.piece = kPieceSizes[data[2] % (sizeof kPieceSizes / sizeof kPieceSizes[0])];
  plan.torn_bytes = data[3];
  const std::string_view dxf(reinterpret_cast<const char*>(data) + 4, size - 4);

  shown_runs[0] = shown_runs[1] = shown_runs[2] = nullptr;
  FiredFaults none;
  const GroupReaderRun reference = run(dxf, plan, false, &none);
  shown_runs[0] = &reference;
  check_run(reference, plan.options.quads, none);
  must(!reference.out_of_memory, "out of memory with no fault armed");

  FiredFaults fired;
  const GroupReaderRun faulty = run(dxf, plan, true, &fired);
  shown_runs[1] = &faulty;
  check_run(faulty, plan.options.quads, fired);
  if (reference.long_run || faulty.long_run) return 0;
  if (!fired.read && !fired.stop && !fired.output && !fired.allocation) {
    // The pieces, and a fault that never fired, change nothing.
    must(same_runs(faulty, reference), "the pieces or an unfired fault changed the run");
    return 0;
  }
  must(starts_with(reference.obj, faulty.obj), "the OBJ bytes of a fault are not the start of the reference's");
  if (faulty.out_of_memory) return 0;
  const Status s = faulty.outcome.status;
  if (fired.read) must(s == Status::kUnreadable, "a failed read that does not end the run as unreadable");
  if (fired.stop) must(s == Status::kStopped, "a stop that does not end the run as stopped");
  // A failed write ends the run as failed, unless the drawing's own problem
  // (the reference's) ended it first.
  if (fired.output) {
    must(s == Status::kOutputFailed ||
             (s == Status::kUnreadable && reference.outcome.status == Status::kUnreadable &&
              faulty.outcome.problem == reference.outcome.problem),
         "a failed write that does not end the run as failed");
  }
  if (fired.allocation && s == Status::kDone) {
    must(same_runs(faulty, reference), "a failed allocation taken in the reader's stride changed the run");
  }
  return 0;
}
