// What one wake from a sleep costs on this machine: sleeps 16 ms at a time
// for about two seconds and prints the processor time used per wake in
// microseconds. The idle figures of the window depend on it, since the
// window's timings fix how often its threads wake.
#include <time.h>

#include <cstdio>

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
  constexpr int kWakes = 125;
  const timespec pause{0, 16 * 1000 * 1000};
  const double start = cpu_seconds();
  for (int i = 0; i < kWakes; ++i) nanosleep(&pause, nullptr);
  std::printf("%.1f\n", (cpu_seconds() - start) * 1e6 / kWakes);
  return 0;
}
