// facetor-batch (or one of its test builds) run as a child process: its
// standard streams, resource limits and signal dispositions as a case sets
// them, the wait for its end with a hang check, and what its files hold.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace facetor::testing {

struct BatchCommand {
  std::string program = std::string(FACETOR_BINARY_DIR) + "/facetor-batch";
  std::vector<std::string> args;
  int in_fd = -1;   // -1: /dev/null
  int out_fd = -1;  // -1: /dev/null
  int err_fd = -1;  // -1: /dev/null
  // Resource limits set in the child before the program starts (0: none).
  uint64_t file_size_limit = 0;     // RLIMIT_FSIZE, bytes
  uint64_t address_space_limit = 0;  // RLIMIT_AS, bytes
  std::vector<std::pair<std::string, std::string>> environment;
};

// Starts the program; its pid. Everything the child needs is made before
// the fork: after it, the child only makes system calls.
inline pid_t start_batch(const BatchCommand& c) {
  std::vector<std::string> words;
  for (char** e = environ; *e != nullptr; ++e) words.emplace_back(*e);
  for (const auto& [name, value] : c.environment) words.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& w : words) envp.push_back(w.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(c.program.c_str())};
  for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null_fd = ::open("/dev/null", O_RDWR);
  ::dup2(c.in_fd >= 0 ? c.in_fd : null_fd, 0);
  ::dup2(c.out_fd >= 0 ? c.out_fd : null_fd, 1);
  ::dup2(c.err_fd >= 0 ? c.err_fd : null_fd, 2);
  // The default dispositions whatever the test was started with (a
  // background job of a script inherits SIGINT ignored).
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (c.file_size_limit != 0) {
    const rlimit limit{c.file_size_limit, c.file_size_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (c.address_space_limit != 0) {
    const rlimit limit{c.address_space_limit, c.address_space_limit};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  ::execve(c.program.c_str(), argv.data(), envp.data());
  _exit(121);
}

// The exit status, 256 + the signal for a process killed by one, or -1
// when the process still runs after the limit (it is then killed). The
// limit is a hang check, far above the time the run takes.
inline int wait_batch(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 256 + WTERMSIG(wstatus);
}

// Runs the program to its end.
inline int run_batch_child(const BatchCommand& c, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return wait_batch(start_batch(c), limit);
}

// Polls until done() holds; false after the limit.
template <class Done>
bool poll_until(Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline int64_t file_size_of(const std::string& path) {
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
