// The one way the tests run a program as a child process: facetor-batch
// (or its faults build, a script, a tool) with its arguments, folder,
// standard streams, a resource limit, signals it starts with ignored, extra
// environment and the cores it may use; then its exit status, how long it
// ran and what it wrote to standard output and error. Every run has a hang
// guard: a child still running after its limit is killed, and the run tells
// where its threads waited.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace facetor::testing {

inline const std::string kBatchProgram = std::string(FACETOR_BINARY_DIR) + "/facetor-batch";
inline const std::string kBatchFaultProgram = std::string(FACETOR_BINARY_DIR) + "/facetor-batch-faults";

// What a standard stream of the child is, besides a descriptor of the test's.
inline constexpr int kCaptured = -1;   // a pipe, read into ProcessExit::out or err
inline constexpr int kNullDevice = -2;  // /dev/null

struct ProcessRun {
  std::string program = kBatchProgram;
  std::vector<std::string> args;  // after the program's name
  std::string folder;             // "": the test's own
  int stdin_fd = kNullDevice;     // a descriptor, or kNullDevice
  int stdout_fd = kCaptured;      // a descriptor, kCaptured or kNullDevice
  int stderr_fd = kCaptured;
  int resource = -1;  // a setrlimit resource for the child (-1: none)
  rlim_t limit = 0;
  std::vector<int> ignored;              // signals the child starts with ignored
  std::vector<std::string> environment;  // extra "NAME=value" entries, before the inherited ones
  const cpu_set_t* cores = nullptr;      // the cores it may run on (nullptr: the test's)
  // Whether a run that outlasts its limit fails the test by itself (else
  // the caller looks at ProcessExit::timed_out).
  bool hang_fails = true;
};

struct ProcessExit {
  int status = -1;  // the exit status, 256 + the signal that killed it, -1: hung and killed
  bool timed_out = false;
  double seconds = 0;   // from the start to the end (or the kill)
  std::string out;      // what it wrote to a captured standard output
  std::string err;      // what it wrote to a captured standard error
  std::string waiting;  // of a run that hung: each thread and its wait channel
};

// A child started and not yet waited for; the destructor waits for it.
class ChildProcess {
 public:
  explicit ChildProcess(const ProcessRun& run) : hang_fails_(run.hang_fails) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (run.stdout_fd == kCaptured && ::pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    if (run.stderr_fd == kCaptured && ::pipe2(err, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    // Made before the fork: the child of a process with other threads may
    // not allocate (another thread may hold the allocator's lock).
    std::vector<char*> argv{const_cast<char*>(run.program.c_str())};
    for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The run's own entries first: they win over the same names inherited.
    std::vector<char*> envp;
    for (const std::string& e : run.environment) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const auto stream = [null_fd](int given, int pipe_end) {
      return given == kCaptured ? pipe_end : given == kNullDevice ? null_fd : given;
    };
    const int in_fd = stream(run.stdin_fd, null_fd);
    const int out_fd = stream(run.stdout_fd, out[1]);
    const int err_fd = stream(run.stderr_fd, err[1]);
    start_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (run.cores != nullptr && ::sched_setaffinity(0, sizeof *run.cores, run.cores) != 0) _exit(122);
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      // The defaults whatever the test program runs with (a background job
      // of a script inherits SIGINT ignored), then what the run ignores.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(sig, SIG_DFL);
      for (int sig : run.ignored) ::signal(sig, SIG_IGN);
      if (run.resource >= 0) {
        const rlimit l{run.limit, run.limit};
        if (::setrlimit(run.resource, &l) != 0) _exit(122);
      }
      if (!run.folder.empty() && ::chdir(run.folder.c_str()) != 0) _exit(120);
      ::execve(run.program.c_str(), argv.data(), envp.data());
      _exit(121);
    }
    if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(null_fd);
    if (out[1] >= 0) ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    if (out[0] >= 0) out_reader_ = std::thread([this, fd = out[0]] { exit_.out = drain(fd); });
    if (err[0] >= 0) err_reader_ = std::thread([this, fd = err[0]] { exit_.err = drain(fd); });
  }
  ~ChildProcess() {
    if (pid_ > 0 && !waited_) finish();
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // True while it runs.
  bool running() {
    if (waited_ || pid_ <= 0) return false;
    int wstatus = 0;
    const pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return true;
    record(r == pid_ ? wstatus : -1);
    return false;
  }

  // Waits for the end; the hang guard kills it when it still runs `limit`
  // from now.
  ProcessExit finish(std::chrono::duration<double> limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
    while (running()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        exit_.timed_out = true;
        exit_.waiting = thread_waits();
        ::kill(pid_, SIGKILL);
        int wstatus = 0;
        ::waitpid(pid_, &wstatus, 0);
        waited_ = true;
        exit_.status = -1;
        exit_.seconds = elapsed();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
    if (hang_fails_) {
      EXPECT_FALSE(exit_.timed_out) << "the run hung and was killed; its threads wait in" << exit_.waiting;
    }
    return exit_;
  }

 private:
  static std::string drain(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) s.append(buf, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
    ::close(fd);
    return s;
  }
  // Each thread of the child and the kernel function it waits in.
  std::string thread_waits() const {
    std::string waits;
    const std::string proc = "/proc/" + std::to_string(pid_);
    if (DIR* d = ::opendir((proc + "/task").c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') waits += std::string(" ") + e->d_name + ":" + read_file(proc + "/task/" + e->d_name + "/wchan");
      }
      ::closedir(d);
    }
    return waits;
  }
  double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  void record(int wstatus) {
    waited_ = true;
    exit_.seconds = elapsed();
    exit_.status = wstatus < 0 ? -1 : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 256 + WTERMSIG(wstatus);
  }

  bool hang_fails_;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::chrono::steady_clock::time_point start_;
  ProcessExit exit_;
  std::thread out_reader_;
  std::thread err_reader_;
};

// Runs the program to its end.
inline ProcessExit run_process(const ProcessRun& run,
                               std::chrono::duration<double> limit = std::chrono::seconds(60)) {
  return ChildProcess(run).finish(limit);
}

// The same for a command line whose first word is the program, standard
// output on /dev/null and standard error into err_path (read back into
// ProcessExit::err); a run that outlasts timeout_s is told by timed_out.
using ProcessResult = ProcessExit;
inline ProcessExit run_process(const std::vector<std::string>& command, const std::string& err_path,
                               double timeout_s, const cpu_set_t* cores = nullptr) {
  ProcessRun run;
  run.program = command.at(0);
  run.args.assign(command.begin() + 1, command.end());
  run.stdout_fd = kNullDevice;
  run.stderr_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (run.stderr_fd < 0) ADD_FAILURE() << err_path << ": " << std::strerror(errno);
  run.cores = cores;
  run.hang_fails = false;
  ProcessExit e = ChildProcess(run).finish(std::chrono::duration<double>(timeout_s));
  if (run.stderr_fd >= 0) ::close(run.stderr_fd);
  e.err = read_file(err_path);
  return e;
}

// The first `count` cores of those this process may run on (fewer when it
// may use fewer), as `taskset -c 0,1` picks two on a machine that allows
// them all.
inline cpu_set_t first_cores(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      --count;
    }
  }
  return chosen;
}

// Polls until done() holds; false after the limit.
template <class Done>
bool wait_until(Done done, std::chrono::duration<double> limit = std::chrono::seconds(30)) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether a process has a handler of its own for the signal (its SigCgt
// mask): before that, the signal's default action would end it.
inline bool catches_signal(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (sig - 1) & 1) != 0;
  }
  return false;
}

// The bytes waiting in a pipe or FIFO to be read, -1 when unknown.
inline int unread_bytes(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// The size of a file, -1 when there is none.
inline int64_t size_of_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// How many bytes a process has read so far (its rchar), -1 when unknown.
inline int64_t bytes_read_by(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// A descriptor that writes into a new file (for a child's standard streams).
inline int create_file(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

}  // namespace facetor::testing
