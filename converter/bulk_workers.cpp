#include "converter/bulk_workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "platform/thread_wait.h"
#include "runtime/fpu.h"
#include "runtime/never_destroyed.h"

namespace facetor {

namespace {

// One batch at a time, handed out without a lock.
//
// `cursor` holds the batch's number, its item count and its next item; a
// worker takes an item by moving the next item on with one compare-and-swap
// of the whole word, so a worker still looking at the batch before takes
// nothing of this one. A batch's function and context stand in the slot of
// its number's parity, written before the cursor names the batch (release)
// and read after an item of it was taken (acquire): a batch starts only
// when every item of the one before is done, so a slot is not written again
// while an item of its batch runs. The last item done moves `finished` to
// the count and wakes the caller. Workers wait on `batch` and the caller on
// `finished` in the kernel (word_wait): an idle pool costs nothing.
struct Pool {
  static constexpr int kNumberBits = 16;
  static constexpr int kCountBits = 24;
  static constexpr uint64_t kItemMask = (uint64_t{1} << kCountBits) - 1;

  struct Job {
    void (*run)(void*, size_t) = nullptr;
    void* context = nullptr;
  };
  Job jobs[2];
  std::atomic<uint64_t> cursor{0};
  std::atomic<uint32_t> batch{0};     // moves on when a batch starts (workers wait on it)
  std::atomic<uint32_t> wanted{0};    // workers the batch may use
  std::atomic<uint32_t> finished{0};  // items of the batch done (the caller waits on it)
  uint32_t count = 0;     // the calling thread's: the batch's items
  bool pending = false;   // the calling thread's: a batch started and not yet waited for
  int started = 0;        // the calling thread's

  static uint64_t cursor_of(uint32_t number, uint64_t count, uint64_t next) {
    return (static_cast<uint64_t>(number) << (2 * kCountBits)) | (count << kCountBits) | next;
  }

  // Takes the next item of the batch the cursor names; false when none is left.
  bool take(uint32_t* number, uint32_t* item, uint32_t* count) {
    uint64_t c = cursor.load(std::memory_order_acquire);
    for (;;) {
      const uint64_t next = c & kItemMask;
      const uint64_t total = (c >> kCountBits) & kItemMask;
      if (next >= total) return false;
      if (cursor.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
        *number = static_cast<uint32_t>(c >> (2 * kCountBits));
        *item = static_cast<uint32_t>(next);
        *count = static_cast<uint32_t>(total);
        return true;
      }
    }
  }

  // Runs items until none is left.
  void work_off() {
    uint32_t number;
    uint32_t item;
    uint32_t total;
    while (take(&number, &item, &total)) {
      const Job& job = jobs[number % 2];
      job.run(job.context, item);
      if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == total) word_wake_all(finished);
    }
  }

  void worker(uint32_t index) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    set_extended_precision();
    uint32_t seen = 0;
    for (;;) {
      const uint32_t now = batch.load(std::memory_order_acquire);
      if (now == seen) {
        word_wait(batch, seen, std::chrono::nanoseconds(-1));
        continue;
      }
      seen = now;
      if (index < wanted.load(std::memory_order_relaxed)) work_off();
    }
  }
};

// Never destroyed: the workers wait on it until the process ends.
Pool& pool() {
  static NeverDestroyed<Pool> p;
  return *p;
}

}  // namespace

void bulk_workers_start(int jobs, size_t count, void (*run)(void*, size_t), void* context) {
  bulk_workers_wait();
  if (count == 0) return;
  if (count > Pool::kItemMask) std::abort();  // more items than the cursor counts: a caller's fault
  Pool& p = pool();
  // Workers only for items the calling thread would not reach at once.
  const int wanted = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(jobs, 1) - 1), count - 1));
  while (p.started < wanted) {
    try {
      const uint32_t index = static_cast<uint32_t>(p.started);
      std::thread([&p, index] { p.worker(index); }).detach();
      ++p.started;
    } catch (const std::exception&) {
      break;  // fewer threads do the work
    }
  }
  const uint32_t number = p.batch.load(std::memory_order_relaxed) + 1;
  p.jobs[number % 2] = Pool::Job{run, context};
  p.count = static_cast<uint32_t>(count);
  p.finished.store(0, std::memory_order_relaxed);
  p.wanted.store(static_cast<uint32_t>(wanted), std::memory_order_relaxed);
  p.cursor.store(Pool::cursor_of(number, p.count, 0), std::memory_order_release);
  p.batch.store(number, std::memory_order_release);
  p.pending = true;
  if (wanted > 0) word_wake_all(p.batch);
}

void bulk_workers_wait() {
  Pool& p = pool();
  if (!p.pending) return;
  p.work_off();
  for (;;) {
    const uint32_t done = p.finished.load(std::memory_order_acquire);
    if (done == p.count) break;
    word_wait(p.finished, done, std::chrono::nanoseconds(-1));
  }
  p.pending = false;
}

void bulk_workers_run(int jobs, size_t count, void (*run)(void*, size_t), void* context) {
  bulk_workers_start(jobs, count, run, context);
  bulk_workers_wait();
}

int bulk_workers_started() { return pool().started; }

namespace {
// Who uses the pool: set by the thread that takes it (acquire, so that it
// sees the pool as the last user left it), cleared by the same thread when
// it gives it back (release).
std::atomic<bool> pool_taken{false};
}  // namespace

bool bulk_workers_try_take() {
  bool expected = false;
  return pool_taken.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed);
}

void bulk_workers_give_back() { pool_taken.store(false, std::memory_order_release); }

}  // namespace facetor
