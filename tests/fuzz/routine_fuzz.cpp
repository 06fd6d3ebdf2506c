// libFuzzer target of the whole conversion routine with one injected fault,
// built and run by tests/fuzz/tests.cmake.
//
// An input is a fault plan followed by the DXF file's bytes:
//   byte 0  what fails: 0 nothing, 1 open, 2 read, 3 write, 4 seek, 5 stat,
//           6 close, 7 an allocation of the program thread
//   byte 1  which call of that kind fails (1 to 256)
//   byte 2  the errno it fails with
//   byte 3  bit 0: the error dialogs are answered Yes (else No)
// The routine runs in-process on a program thread of its own with the two
// names typed and the end key pressed, once without the fault (the
// reference) and once with it, the dialogs answered alike. Whatever the
// fault, the run must end (no hang), nothing may crash (ASan, UBSan), and
// nothing may fail silently:
// - the same boxes as the reference (no fault fired, or one the runtime
//   absorbed): the same OBJ bytes as the reference;
// - other boxes, answered No (the run stops at the first): the OBJ bytes
//   are a prefix of the reference's, since both runs wrote the same bytes
//   until the fault.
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
#include "converter/conversion_routine.h"
#include "files/channels.h"
#include "platform/fs_faults.h"
#include "platform/message_box_scripted.h"
#include "platform/process_exit.h"
#include "runtime/errors.h"
#include "runtime/process_flags.h"

namespace {

// --- the allocation fault: the Nth operator new of the program thread ---

thread_local bool on_program_thread = false;
std::atomic<uint64_t> allocation_fail_at{0};  // 0: none armed
std::atomic<uint64_t> allocations{0};

void* allocate(std::size_t size) {
  if (on_program_thread && allocation_fail_at.load(std::memory_order_relaxed) != 0) {
    if (allocations.fetch_add(1) + 1 == allocation_fail_at.load()) {
      allocation_fail_at.store(0);
      throw std::bad_alloc();
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace facetor;

struct Parked {};
struct Exited {};
[[noreturn]] void throw_parked() { throw Parked{}; }
[[noreturn]] void throw_exited(int) { throw Exited{}; }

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
Outcome run(int fault, uint64_t n, int err, bool answer_yes) {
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
  allocations.store(0);
  if (fault >= 1 && fault <= 6) fs_fault_arm(static_cast<FsCall>(fault - 1), n, err);
  if (fault == 7) allocation_fail_at.store(n);

  keys = folder + "/in.dxf\r" + obj + "\r ";
  next_key = 0;
  set_key_script(type_next_key);
  std::atomic<bool> finished{false};
  std::thread program([&] {
    on_program_thread = true;
    try {
      try {
        run_conversion();
      } catch (const std::bad_alloc&) {
        // What the terminate handler of the programs does with it.
        raise_error(kErrOutOfMemoryGeneral);
      }
    } catch (const Parked&) {
    } catch (const Exited&) {
    }
    on_program_thread = false;
    finished = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!finished && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  if (!finished) __builtin_trap();  // the run hangs
  program.join();
  allocation_fail_at.store(0);

  Outcome o;
  fs_faults_reset();
  // What the process end would write: the buffered bytes of open files.
  files_flush_all();
  o.obj = read_all(obj);
  for (const BoxCall& call : boxer.calls()) o.boxes.push_back(call.caption + "|" + call.text);
  files_reset();
  set_key_script(nullptr);
  set_message_boxer(nullptr);
  set_park_handler(nullptr);
  set_process_exit_handler(nullptr);
  return o;
}

constexpr int kErrnos[] = {EIO, ENOSPC, EACCES, EPERM, EINTR, EPIPE, ENOENT, EMFILE};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/facetor-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) __builtin_trap();
  folder = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int fault = data[0] & 7;
  const uint64_t n = static_cast<uint64_t>(data[1]) + 1;
  const int err = kErrnos[data[2] % (sizeof kErrnos / sizeof kErrnos[0])];
  const bool answer_yes = (data[3] & 1) != 0;
  if (!write_all(folder + "/in.dxf", data + 4, size - 4)) __builtin_trap();

  const Outcome reference = run(0, 0, 0, answer_yes);
  const Outcome faulty = run(fault, n, err, answer_yes);
  if (faulty.boxes == reference.boxes) {
    if (faulty.obj != reference.obj) __builtin_trap();  // a silent change of the output
  } else if (!answer_yes) {
    if (reference.obj.compare(0, faulty.obj.size(), faulty.obj) != 0) __builtin_trap();
  }
  return 0;
}
