#include "app/any_layout_run.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>

#include "app/termination_signals.h"
#include "converter/any_layout_reader.h"
#include "platform/plain_file.h"

namespace facetor {

namespace {

constexpr char kStandardStream[] = "-";
constexpr char kProgram[] = "facetor-batch: ";

class DescriptorSource : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  ptrdiff_t read(uint8_t* into, size_t n) override { return plain_read(fd_, into, n, &error_); }
  std::string problem() const override { return std::strerror(error_); }

 private:
  int fd_;
  int error_ = 0;
};

// Opens the OBJ file at the first bytes written to it.
class DeferredFileSink : public ByteSink {
 public:
  explicit DeferredFileSink(const std::string& name) : name_(name) {}
  ~DeferredFileSink() override {
    int ignored;
    if (fd_ > STDERR_FILENO) plain_close(fd_, &ignored);
  }
  bool write(const uint8_t* bytes, size_t n) override {
    if (fd_ < 0 && !open()) return false;
    return plain_write_all(fd_, bytes, n, &error_);
  }
  bool finish() override {
    if (fd_ < 0 && !open()) return false;
    if (fd_ == STDOUT_FILENO) return true;
    const int fd = fd_;
    fd_ = -1;
    return plain_close(fd, &error_);
  }
  std::string problem() const override { return std::strerror(error_); }

 private:
  bool open() {
    fd_ = name_ == kStandardStream ? STDOUT_FILENO : plain_open_write(name_, &error_);
    return fd_ >= 0;
  }
  std::string name_;
  int fd_ = -1;
  int error_ = 0;
};

// The cores this process may run on.
int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

void add_line(std::string& messages, const std::string& name, const std::string& what) {
  messages += kProgram + name + ": " + what + "\n";
}

}  // namespace

int run_any_layout(const AnyLayoutRun& run, std::string& messages) {
  // A reader of the OBJ that goes away is a failed write, as in the runtime.
  ignore_broken_pipes();
  // 1. The DXF file must be readable before anything is touched.
  int error = 0;
  const bool from_stdin = run.dxf_name == kStandardStream;
  const int dxf = from_stdin ? STDIN_FILENO : plain_open_read(run.dxf_name, &error);
  if (dxf < 0) {
    add_line(messages, run.dxf_name, std::strerror(error));
    return 2;
  }
  struct Closer {
    int fd;
    ~Closer() {
      int ignored;
      if (fd > STDERR_FILENO) plain_close(fd, &ignored);
    }
  } closer{from_stdin ? -1 : dxf};
  // 2. Writing the OBJ file would empty the drawing it is read from.
  if (run.obj_name != kStandardStream && plain_same_file(dxf, run.obj_name)) {
    add_line(messages, run.obj_name, "is the DXF file itself; it was left as it is");
    return 1;
  }
  // 3. The conversion.
  DescriptorSource source(dxf);
  DeferredFileSink sink(run.obj_name);
  AnyLayoutOptions options;
  options.quads = run.quads;
  options.jobs = run.jobs > 0 ? run.jobs : usable_cores();
  const AnyLayoutOutcome outcome = convert_any_layout(source, sink, options);
  switch (outcome.status) {
    case AnyLayoutOutcome::Status::kDone:
      if (outcome.faces == 0) {
        messages += std::string(kProgram) + "warning: " + run.dxf_name +
                    ": no face found (no 3DFACE entity or polyface mesh in the ENTITIES section, "
                    "nor in a block that an INSERT there places)\n";
      }
      return 0;
    case AnyLayoutOutcome::Status::kUnreadable:
      add_line(messages, run.dxf_name, outcome.problem);
      return 1;
    case AnyLayoutOutcome::Status::kOutputFailed:
      add_line(messages, run.obj_name, outcome.problem);
      return 1;
    case AnyLayoutOutcome::Status::kStopped:
      add_line(messages, run.dxf_name, "stopped before the end of the file");
      return 1;
  }
  return 1;
}

}  // namespace facetor
