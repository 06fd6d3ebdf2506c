// A program run as a child process for process-level tests: standard input
// and output on /dev/null, standard error into a file, optionally pinned to
// some of the cores, and ended with SIGKILL when it outlasts its time (a
// hang guard, which tells where the threads of the hung run waited).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace facetor::testing {

struct ProcessResult {
  int status = -1;  // the exit status, 128 + the signal number when one ended it
  bool timed_out = false;
  double seconds = 0;   // wall time from the start to the end (or the kill)
  std::string err;      // what it wrote to standard error
  std::string waiting;  // for a run that timed out: each thread and its wait channel
};

// The first `count` cores of those this process may run on (fewer when it
// may use fewer), as `taskset -c 0,1` picks two on a machine that allows
// them all.
inline cpu_set_t first_cores(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      --count;
    }
  }
  return chosen;
}

// Runs the program with its arguments (argv[0] is the program's path);
// standard error goes to err_path, which is read back. cores, when given,
// is the set the child runs on.
inline ProcessResult run_process(const std::vector<std::string>& args, const std::string& err_path,
                                 double timeout_s, const cpu_set_t* cores = nullptr) {
  ProcessResult r;
  // Made before the fork: the child of a process with other threads may
  // not allocate (another thread may hold the allocator's lock).
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return r;
  }
  if (pid == 0) {
    if (cores != nullptr && sched_setaffinity(0, sizeof *cores, cores) != 0) _exit(122);
    const int null_fd = open("/dev/null", O_RDWR);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null_fd < 0 || err_fd < 0) _exit(123);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(err_fd, 2);
    execv(argv[0], argv.data());
    _exit(121);
  }
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(timeout_s));
  int wstatus = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &wstatus, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      r.timed_out = true;
      const std::string proc = "/proc/" + std::to_string(pid);
      if (DIR* d = opendir((proc + "/task").c_str())) {
        while (const dirent* e = readdir(d)) {
          if (e->d_name[0] != '.') r.waiting += std::string(" ") + e->d_name + ":" + read_file(proc + "/task/" + e->d_name + "/wchan");
        }
        closedir(d);
      }
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.err = read_file(err_path);
  return r;
}

}  // namespace facetor::testing
