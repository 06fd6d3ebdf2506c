// facetor-batch started as a child process for the process tests of the
// group reader's runs: its arguments, folder, standard streams, a resource
// limit and extra environment, then its exit status and what it wrote to
// standard output and error. Every run has a hang guard: a child still
// running after a minute is killed and the run fails.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/dxf_fixture.h"
#include "converter/any_layout_reader.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace facetor::testing {

inline const std::string kBatchProgram = std::string(FACETOR_BINARY_DIR) + "/facetor-batch";
inline const std::string kBatchFaultProgram = std::string(FACETOR_BINARY_DIR) + "/facetor-batch-faults";

struct BatchRun {
  std::vector<std::string> args;
  std::string folder;    // "": the test's own
  int stdin_fd = -1;     // -1: /dev/null
  int stdout_fd = -1;    // -1: a pipe, read into BatchExit::out
  int stderr_fd = -1;    // -1: a pipe, read into BatchExit::err
  int resource = -1;     // a setrlimit resource for the child (-1: none)
  rlim_t limit = 0;
  std::vector<int> ignored;  // signals the child starts with ignored
  std::vector<std::string> environment;  // extra "NAME=value" entries
  std::string program = kBatchProgram;
};

struct BatchExit {
  int status = -1;  // the exit status, 256 + the signal that killed it, -1: hung and killed
  std::string out;
  std::string err;
};

// A child started and not yet waited for.
class BatchChild {
 public:
  explicit BatchChild(const BatchRun& run) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (run.stdout_fd < 0 && pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    if (run.stderr_fd < 0 && pipe2(err, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    // Made before the fork: the child of a process with other threads may
    // not allocate.
    std::vector<char*> argv{const_cast<char*>(run.program.c_str())};
    for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The run's own entries first: they win over the same names inherited.
    std::vector<char*> envp;
    for (const std::string& e : run.environment) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(run.stdin_fd >= 0 ? run.stdin_fd : null_fd, 0);
      dup2(run.stdout_fd >= 0 ? run.stdout_fd : out[1], 1);
      dup2(run.stderr_fd >= 0 ? run.stderr_fd : err[1], 2);
      // The defaults whatever the test program runs with, then what the run ignores.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
      for (int sig : run.ignored) signal(sig, SIG_IGN);
      if (run.resource >= 0) {
        const rlimit l{run.limit, run.limit};
        if (setrlimit(run.resource, &l) != 0) _exit(122);
      }
      if (!run.folder.empty() && chdir(run.folder.c_str()) != 0) _exit(120);
      execve(run.program.c_str(), argv.data(), envp.data());
      _exit(121);
    }
    close(null_fd);
    if (out[1] >= 0) close(out[1]);
    if (err[1] >= 0) close(err[1]);
    if (out[0] >= 0) out_reader_ = std::thread([this, fd = out[0]] { out_ = drain(fd); });
    if (err[0] >= 0) err_reader_ = std::thread([this, fd = err[0]] { err_ = drain(fd); });
  }
  ~BatchChild() {
    if (pid_ > 0 && !waited_) finish();
  }
  BatchChild(const BatchChild&) = delete;
  BatchChild& operator=(const BatchChild&) = delete;

  pid_t pid() const { return pid_; }

  // True while it runs.
  bool running() {
    if (waited_) return false;
    int wstatus = 0;
    const pid_t r = waitpid(pid_, &wstatus, WNOHANG);
    if (r != pid_) return true;
    record(wstatus);
    return false;
  }

  // Waits for the end (the hang guard kills it after `limit`).
  BatchExit finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        int wstatus = 0;
        waitpid(pid_, &wstatus, 0);
        waited_ = true;
        status_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
    EXPECT_NE(status_, -1) << "the run hung and was killed";
    return BatchExit{status_, out_, err_};
  }

 private:
  static std::string drain(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) s.append(buf, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
    close(fd);
    return s;
  }
  void record(int wstatus) {
    waited_ = true;
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 256 + WTERMSIG(wstatus);
  }

  pid_t pid_ = -1;
  bool waited_ = false;
  int status_ = -1;
  std::string out_;
  std::string err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

inline BatchExit run_batch_program(const BatchRun& run) { return BatchChild(run).finish(); }

// Generated faces, from the one fixture writer, for drawings written a
// face at a time (into a pipe) or as a whole file.
class GeneratedFaces {
 public:
  void head(std::string& out) const { writer_.append_head(out); }
  void face(std::string& out) { writer_.append_face(out); }
  void tail(std::string& out) const { writer_.append_tail(out); }

 private:
  DxfFaceWriter writer_;
};
inline bool write_generated_dxf(const std::string& path, uint64_t faces) { return write_dxf(path.c_str(), faces); }

// Polls until done() holds; false after the limit.
template <class Done>
bool wait_until(Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline int64_t size_of_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// What the group reader makes of the bytes in this process: the OBJ file,
// and the material library when materials_name is given.
struct Converted {
  std::string obj;
  std::string mtl;
  AnyLayoutOutcome outcome;
};
inline Converted convert_here(const std::string& dxf, bool quads = false, bool y_up = false,
                              const std::string& materials_name = "") {
  MemorySource source(dxf);
  MemorySink obj;
  MemorySink mtl;
  AnyLayoutOptions options;
  options.quads = quads;
  options.y_up = y_up;
  if (!materials_name.empty()) {
    options.materials = &mtl;
    options.materials_name = materials_name;
  }
  Converted c;
  c.outcome = convert_any_layout(source, obj, options);
  c.obj = obj.bytes();
  c.mtl = mtl.bytes();
  return c;
}

// An OBJ file cut short by a stop or a failed write: not empty, ending at a
// line end, and the start of what the whole conversion writes.
inline ::testing::AssertionResult whole_lines_of(const std::string& part, const std::string& whole) {
  if (part.empty()) return ::testing::AssertionFailure() << "nothing was written";
  if (part.back() != '\n') return ::testing::AssertionFailure() << "the file ends inside a line";
  if (whole.compare(0, part.size(), part) != 0) {
    size_t at = 0;
    while (at < part.size() && at < whole.size() && part[at] == whole[at]) ++at;
    return ::testing::AssertionFailure() << "not the start of the whole conversion: they differ at byte " << at
                                         << " of " << part.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace facetor::testing
