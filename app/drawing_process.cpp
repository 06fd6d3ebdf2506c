#include "app/drawing_process.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "app/call_interrupts.h"
#include "app/termination_signals.h"
#include "platform/fs.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The names of the drawings being converted, one slot per worker of
// run_watched. Written by those threads, read by the terminate handler on
// whichever thread runs out.
constexpr int kSlots = 1024;
std::atomic<const std::string*> job_names[kSlots];
std::atomic<bool> started{false};

// The stop's watcher interrupts the threads' blocked calls this often.
constexpr auto kRound = milliseconds(16);

bool out_of_memory(const std::exception_ptr& e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::system_error& s) {
    return s.code() == std::errc::resource_unavailable_try_again || s.code() == std::errc::not_enough_memory;
  } catch (...) {
    return false;
  }
}

// Allocates nothing: the lines were made beforehand.
[[noreturn]] void on_terminate() {
  static std::atomic<bool> ending{false};
  if (!ending.exchange(true) && out_of_memory(std::current_exception())) {
    bool named = false;
    for (std::atomic<const std::string*>& slot : job_names) {
      const std::string* name = slot.load(std::memory_order_acquire);
      if (name == nullptr) continue;
      named = true;
      report_out_of_memory(*name);
    }
    if (!named) (void)write_standard_error("facetor-batch: out of memory\n");
    ::_exit(3);
  }
  std::abort();
}

bool stop_asked() { return process_flags().stop_request.load(std::memory_order_relaxed) != 0; }

}  // namespace

void drawing_process_start() {
  install_termination_signals();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  std::set_terminate(on_terminate);
  started.store(true, std::memory_order_release);
}

bool drawing_process_started() { return started.load(std::memory_order_acquire); }

void drawing_process_note_job(int slot, const std::string* name) {
  if (slot >= 0 && slot < kSlots) job_names[slot].store(name, std::memory_order_release);
}

void report_out_of_memory(std::string_view name) {
  constexpr std::string_view kHead = "facetor-batch: ";
  constexpr std::string_view kTail = ": out of memory\n";
  // One write when the line fits here, so that no other line comes between.
  char line[1024];
  if (kHead.size() + name.size() + kTail.size() <= sizeof line) {
    char* at = line;
    for (std::string_view part : {kHead, name, kTail}) {
      std::memcpy(at, part.data(), part.size());
      at += part.size();
    }
    (void)write_standard_error(std::string_view(line, static_cast<size_t>(at - line)));
    return;
  }
  (void)write_standard_error(kHead);
  (void)write_standard_error(name);
  (void)write_standard_error(kTail);
}

namespace {

// What the watcher of run_watched looks at.
struct Watch {
  const std::function<void()>* on_wake;
  const std::atomic<int>* news;
  std::atomic<int> ended{0};
  int started = 0;  // written before the workers start, read by the watcher
  std::atomic<bool> all_started{false};
};

// The watcher: waits for news, threads that end, or a stop; after a stop,
// interrupts the blocked calls every round until every thread has ended.
void* watch(void* arg) {
  Watch& w = *static_cast<Watch*>(arg);
  int seen = 0;
  int news_seen = 0;
  const auto fresh = [&] {
    return !w.all_started.load(std::memory_order_acquire) || w.ended.load(std::memory_order_acquire) != seen ||
           (w.news != nullptr && w.news->load(std::memory_order_acquire) != news_seen);
  };
  bool stopping = false;
  for (;;) {
    if (!stopping) {
      process_flags_wait([&] { return fresh() || stop_asked(); }, nanoseconds(-1));
    } else {
      interrupt_blocked_calls();
      process_flags_wait(fresh, kRound);
    }
    const bool all = w.all_started.load(std::memory_order_acquire);
    seen = w.ended.load(std::memory_order_acquire);
    if (w.news != nullptr) news_seen = w.news->load(std::memory_order_acquire);
    stopping = stopping || stop_asked();
    (*w.on_wake)();
    if (all && seen == w.started) return nullptr;
    if (!all) {
      // Not all threads are made yet: look again soon.
      process_flags_wait([&] { return w.all_started.load(std::memory_order_acquire); }, kRound);
    }
  }
}

// The watcher does little and needs little: a small stack, so that a run
// under a tight address-space limit keeps its room for the conversion.
constexpr size_t kWatcherStack = 256 * 1024;

}  // namespace

int run_watched(int count, const std::function<void(int)>& work, const std::function<void()>& on_wake,
                const std::atomic<int>* news) {
  Watch w;
  w.on_wake = &on_wake;
  w.news = news;
  // The watcher keeps the interrupt signal blocked (it is blocked here); the
  // workers let it in.
  pthread_t watcher;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  pthread_attr_setstacksize(&attr, kWatcherStack);
  const int made = pthread_create(&watcher, &attr, watch, &w);
  pthread_attr_destroy(&attr);
  if (made != 0) return 0;

  // Each thread counts itself out (release: what it wrote is seen by the
  // watcher after its acquire) and wakes the watcher. Worker 0 is this
  // thread.
  const auto body = [&work, &w](int i) {
    allow_call_interrupts();
    work(i);
    w.ended.fetch_add(1, std::memory_order_release);
    process_flags_notify();
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(static_cast<size_t>(count > 0 ? count - 1 : 0));
    for (int i = 1; i < count; ++i) threads.emplace_back(body, i);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
    // No more threads: those made do the work.
  }
  w.started = count > 0 ? static_cast<int>(threads.size()) + 1 : 0;
  w.all_started.store(true, std::memory_order_release);
  process_flags_notify();
  if (count > 0) body(0);
  for (std::thread& t : threads) t.join();
  pthread_join(watcher, nullptr);
  return w.started;
}

bool write_standard_error(std::string_view text) {
  size_t moved = 0;
  return fs_write_fully(STDERR_FILENO, reinterpret_cast<const uint8_t*>(text.data()), text.size(), -1, &moved) &&
         moved == text.size();
}

int drawing_process_stop_signal() { return termination_signal(); }

int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

}  // namespace facetor
