// measure [--timeout SECONDS] RUNS COMMAND [ARGS...]: runs the command RUNS
// times, one after the other, with standard output and error on /dev/null,
// and prints the best wall time in milliseconds, the largest peak resident
// memory of the runs in KiB, the last exit status and the median wall time:
// "12.345 7890 0 12.900". With --timeout, a run still going after SECONDS is
// killed with everything it started (its process group), no further run is
// made, and the status printed is "timeout" (the times are then the
// timeout's).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Waits for the child until the deadline; false when it is still running.
bool wait_until(pid_t pid, const std::chrono::steady_clock::time_point* deadline, int* wstatus, rusage* usage) {
  for (;;) {
    const pid_t got = wait4(pid, wstatus, deadline != nullptr ? WNOHANG : 0, usage);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return true;
    if (got < 0) continue;
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    // A SIGCHLD (blocked, so that it waits here) ends the wait at once.
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec wait_for{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    sigtimedwait(&child, nullptr, &wait_for);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  double timeout_s = 0;
  if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
    timeout_s = std::atof(argv[2]);
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: measure [--timeout SECONDS] RUNS COMMAND [ARGS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[first]);
  char** command = argv + first + 1;
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, nullptr);
  std::vector<double> times;
  long peak = 0;
  std::string status = "-1";
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      setpgid(0, 0);
      sigprocmask(SIG_UNBLOCK, &child, nullptr);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      execvp(command[0], command);
      _exit(127);
    }
    int wstatus = 0;
    rusage usage{};
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(timeout_s));
    if (!wait_until(pid, timeout_s > 0 ? &deadline : nullptr, &wstatus, &usage)) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      wait_until(pid, nullptr, &wstatus, &usage);
      peak = std::max(peak, usage.ru_maxrss);
      std::printf("%.3f %ld timeout %.3f\n", timeout_s * 1000, peak, timeout_s * 1000);
      return 0;
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    peak = std::max(peak, usage.ru_maxrss);
    status = std::to_string(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus));
  }
  std::sort(times.begin(), times.end());
  const double best = times.empty() ? -1 : times.front();
  const double median = times.empty() ? -1 : times[times.size() / 2];
  std::printf("%.3f %ld %s %.3f\n", best, peak, status.c_str(), median);
  return 0;
}
