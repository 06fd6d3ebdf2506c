// libFuzzer target of the whole conversion routine with one injected fault
// (make fuzz; tests/fuzz/tests.cmake).
//
// An input is a fault plan followed by the DXF file's bytes:
//   byte 0  what fails (low four bits): 0 nothing, 1 open, 2 read, 3 write,
//           4 seek, 5 stat, 6 close, 7 an allocation of the program thread,
//           8 a write-out torn part way (the Nth write moves a few bytes,
//           the next fails: a disk that fills up), 9 the same with the cut
//           back to a line end failing too
//   byte 1  which call of that kind fails (1 to 256)
//   byte 2  the errno it fails with
//   byte 3  bit 0: the error dialogs are answered Yes (else No)
//           bit 1: the parallel mode (below)
//           bits 2-3: its jobs less 2 (2 to 5)
//           bits 4-7: its piece size, an index into kPieceSizes
// The routine runs in-process on a program thread of its own with the two
// names typed and the end key pressed, once without the fault (the
// reference) and once with it, the dialogs answered alike. Whatever the
// fault, the run must end (no hang), nothing may crash (ASan, UBSan), and
// nothing may fail silently:
// - the same boxes as the reference (no fault fired, or one the runtime
//   absorbed): the same OBJ bytes as the reference;
// - other boxes, answered No (the run stops at the first): the OBJ bytes
//   are a prefix of the reference's, since both runs wrote the same bytes
//   until the fault;
// - a torn write-out, whatever the answers: the same run as when that
//   write-out fails whole (the torn part is cut back and written again, or
//   kept when the cut fails: no byte lost, none twice).
// The parallel mode runs the scan on more jobs, with windows read however
// short the rest of the file (the inputs are far below the length where a
// run would otherwise take them) and split into pieces of 1 byte to 4 KiB
// or the default size, and compares it with the one-job runs:
// - without the fault: the same OBJ bytes, boxes and end as the reference;
// - with a fault of the opens, writes, seeks or closes, which the windows
//   never make: the same OBJ bytes, boxes and end as the one-job run with
//   the same fault;
// - with a fault of the reads, length queries or allocations, which the
//   windows make too (so the Nth call is another one): the rules above
//   against the reference, and with the reference's boxes its end too:
//   the error reported, or the whole file converted.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/start_runtime.h"
#include "console/input_statement.h"
#include "console/keyboard.h"
#include "converter/fast_path/bulk_scan.h"
#include "converter/routine/conversion_routine.h"
#include "files/channels.h"
#include "platform/process_exit.h"
#include "runtime/errors.h"
#include "runtime/process_flags.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/fs_faults.h"
#include "tests/support/message_box_scripted.h"

namespace {

using namespace facetor;
using namespace facetor::testing;

// The allocation fault: the Nth operator new of the program thread.
thread_local bool on_program_thread = false;
bool counts_allocation() { return on_program_thread; }

struct Parked {};
struct Exited {
  int status;
};
[[noreturn]] void throw_parked() { throw Parked{}; }
[[noreturn]] void throw_exited(int status) { throw Exited{status}; }

std::string folder;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_all(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == size;
}

struct Outcome {
  std::string obj;
  std::vector<std::string> boxes;  // caption and text of each box shown
  std::string end;                 // how the routine ended: returned, parked or the exit status
};

bool same_run(const Outcome& a, const Outcome& b) {
  return a.obj == b.obj && a.boxes == b.boxes && a.end == b.end;
}

// The scan's threads and the size of its pieces; jobs 1 is the sequential
// run.
struct Jobs {
  int jobs = 1;
  size_t piece = 0;
};

// What a user types: the two names, each with Enter, then the end key. The
// routine's key polls ask for them one at a time (program thread).
std::string keys;
size_t next_key = 0;
bool type_next_key() {
  if (next_key >= keys.size()) return false;
  const auto c = static_cast<unsigned char>(keys[next_key++]);
  on_char_down(c, 0, 0);
  on_char_up(c, 0, 0);
  return true;
}

// One whole run of the routine; fault 0 arms nothing.
Outcome run(int fault, uint64_t n, int err, bool answer_yes, Jobs jobs) {
  ScriptedMessageBoxer boxer;
  for (int i = 0; i < 64; ++i) boxer.push_answer(answer_yes ? BoxAnswer::Yes : BoxAnswer::No);
  set_message_boxer(&boxer);
  set_park_handler(throw_parked);
  set_process_exit_handler(throw_exited);
  char program_name[] = "facetor-fuzz";
  char* argv[] = {program_name, nullptr};
  StartOptions options;
  options.change_directory = false;
  options.take_clock_base = false;
  prepare_runtime(1, argv, options);
  const std::string obj = folder + "/out.obj";
  ::unlink(obj.c_str());

  fs_faults_reset();
  allocation_faults_reset();
  if (fault >= 1 && fault <= 6) fs_fault_arm(static_cast<FsCall>(fault - 1), n, err);
  if (fault == 7) allocation_fault_arm(n);
  if (fault == 8 || fault == 9) {
    // A few bytes of the Nth write reach the file (how many follows n), the
    // write after it finds the disk full.
    fs_fault_arm_short(FsCall::kWrite, n, 1 + n % 97);
    fs_fault_arm(FsCall::kWrite, n + 1, ENOSPC);
    if (fault == 9) fs_fault_arm(FsCall::kTruncate, 1, EIO);
  }
  BulkPathOptions bulk;
  bulk.jobs = jobs.jobs;
  bulk.piece_size = jobs.piece;
  bulk.window_from = jobs.jobs > 1 ? 1 : 0;

  keys = folder + "/in.dxf\r" + obj + "\r ";
  next_key = 0;
  set_key_script(type_next_key);
  std::atomic<bool> finished{false};
  std::string end = "returned";
  std::thread program([&] {
    on_program_thread = true;
    try {
      try {
        run_conversion(bulk);
      } catch (const std::bad_alloc&) {
        // What the terminate handler of the programs does with it.
        raise_error(kErrOutOfMemoryGeneral);
      }
    } catch (const Parked&) {
      end = "parked";
    } catch (const Exited& e) {
      end = "exit " + std::to_string(e.status);
    }
    on_program_thread = false;
    finished = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!finished && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  if (!finished) __builtin_trap();  // the run hangs
  program.join();
  allocation_faults_reset();

  Outcome o;
  fs_faults_reset();
  // What the process end would write: the buffered bytes of open files.
  files_flush_all();
  o.obj = read_all(obj);
  for (const BoxCall& call : boxer.calls()) o.boxes.push_back(call.caption + "|" + call.text);
  o.end = end;
  files_reset();
  set_key_script(nullptr);
  set_message_boxer(nullptr);
  set_park_handler(nullptr);
  set_process_exit_handler(nullptr);
  return o;
}

constexpr int kErrnos[] = {EIO, ENOSPC, EACCES, EPERM, EINTR, EPIPE, ENOENT, EMFILE};
// From 1 byte, where nearly every start is guessed wrong and run again, to
// the default; 0 is the default.
constexpr size_t kPieceSizes[] = {0, 1, 2, 3, 5, 7, 11, 16, 24, 40, 64, 100, 200, 500, 1000, 4096};

// The fault run against the fault-free reference: the rules of the
// sequential runs.
void check_against_reference(const Outcome& faulty, const Outcome& reference, bool answer_yes) {
  if (faulty.boxes == reference.boxes) {
    if (faulty.obj != reference.obj) __builtin_trap();  // a silent change of the output
  } else if (!answer_yes) {
    if (reference.obj.compare(0, faulty.obj.size(), faulty.obj) != 0) __builtin_trap();
  }
}

// The kinds of call the windows of more jobs never make, so that the Nth
// one is the same call whatever the jobs: open, write, seek, close (and a
// torn write-out: writes and the truncate of its cut).
bool windows_never_make(int fault) {
  return fault == 1 || fault == 3 || fault == 4 || fault == 6 || fault == 8 || fault == 9;
}

// A torn write-out gives the run of a write-out that fails whole.
void check_torn_write(int fault, uint64_t n, const Outcome& faulty, bool answer_yes, Jobs jobs) {
  if (fault != 8 && fault != 9) return;
  if (!same_run(faulty, run(3, n, ENOSPC, answer_yes, jobs))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  allocation_faults_set_gate(counts_allocation);
  char pattern[] = "/tmp/facetor-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) __builtin_trap();
  folder = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int fault = data[0] & 15;
  if (fault > 9) return 0;
  const uint64_t n = static_cast<uint64_t>(data[1]) + 1;
  const int err = kErrnos[data[2] % (sizeof kErrnos / sizeof kErrnos[0])];
  const bool answer_yes = (data[3] & 1) != 0;
  if (!write_all(folder + "/in.dxf", data + 4, size - 4)) __builtin_trap();

  const Outcome reference = run(0, 0, 0, answer_yes, Jobs{});
  if ((data[3] & 2) == 0) {
    const Outcome faulty = run(fault, n, err, answer_yes, Jobs{});
    check_against_reference(faulty, reference, answer_yes);
    check_torn_write(fault, n, faulty, answer_yes, Jobs{});
    return 0;
  }
  const Jobs more{2 + ((data[3] >> 2) & 3), kPieceSizes[data[3] >> 4]};
  if (!same_run(run(0, 0, 0, answer_yes, more), reference)) __builtin_trap();
  if (fault == 0) return 0;
  const Outcome faulty = run(fault, n, err, answer_yes, more);
  check_against_reference(faulty, reference, answer_yes);
  check_torn_write(fault, n, faulty, answer_yes, more);
  if (windows_never_make(fault)) {
    if (!same_run(faulty, run(fault, n, err, answer_yes, Jobs{}))) __builtin_trap();
  } else if (faulty.boxes == reference.boxes && faulty.end != reference.end) {
    __builtin_trap();  // no error reported, yet the run did not end as the whole file's
  }
  return 0;
}
