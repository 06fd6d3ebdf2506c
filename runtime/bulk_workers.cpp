#include "runtime/bulk_workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "platform/blocking_calls.h"
#include "platform/thread_wait.h"
#include "runtime/fpu.h"
#include "runtime/never_destroyed.h"
#include "runtime/output_flush.h"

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
// the count and wakes the caller. Workers wait on a word of their own and
// the caller on `finished` in the kernel (word_wait): an idle pool costs
// nothing.
//
// Waking: a batch is told to each worker it wants through that worker's
// seat; the caller wakes the first two seats and every worker woken wakes
// two more (worker i the seats 2i + 2 and 2i + 3), so that the caller's
// start costs two wakes whatever the job count (a wake of many threads at
// once keeps its caller in the kernel for as long as they all take to be
// woken).
struct Pool {
  static constexpr int kNumberBits = 16;
  static constexpr int kMostSeats = 1024;
  static constexpr int kCountBits = 24;
  static constexpr uint64_t kItemMask = (uint64_t{1} << kCountBits) - 1;

  struct Job {
    void (*run)(void*, size_t) = nullptr;
    void* context = nullptr;
  };
  Job jobs[2];
  std::atomic<uint64_t> cursor{0};
  std::atomic<uint32_t> batch{0};     // the number of the last batch started (the caller's)
  // Seat k: the number of the last batch worker k is wanted in. Written by
  // the caller (release) when a batch starts, read by worker k (acquire),
  // which waits on it.
  struct alignas(64) Seat {
    std::atomic<uint32_t> batch{0};
  };
  Seat seats[kMostSeats];
  uint32_t wanted = 0;                // the calling thread's: workers of the batch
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

  // Wakes the seat's worker when it is wanted in the batch.
  void wake(uint32_t seat, uint32_t number) {
    if (seat < kMostSeats && seats[seat].batch.load(std::memory_order_relaxed) == number) {
      word_wake_all(seats[seat].batch);
    }
  }

  void worker(uint32_t index) {
    // Every signal goes to another thread, but the one that wakes a call
    // this worker blocks in (a write to a pipe nobody reads) once the run
    // is stopping.
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, kCallInterruptSignal);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    set_extended_precision();
    Seat& seat = seats[index];
    uint32_t seen = 0;
    for (;;) {
      const uint32_t now = seat.batch.load(std::memory_order_acquire);
      if (now == seen) {
        word_wait(seat.batch, seen, std::chrono::nanoseconds(-1));
        continue;
      }
      seen = now;
      wake(2 * index + 2, now);
      wake(2 * index + 3, now);
      work_off();
    }
  }
};

// Never destroyed: the workers wait on it until the process ends.
Pool& pool() {
  static NeverDestroyed<Pool> p;
  return *p;
}

// A worker's items read text and build records, with no deep calls: a
// small stack, so that a run under an address-space limit (ulimit -v)
// keeps its room for the conversion instead of reserving 8 MiB a worker.
constexpr size_t kWorkerStack = 1 << 20;

void* run_worker(void* index) {
  pool().worker(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(index)));
  return nullptr;
}

// Starts the worker of a seat, detached; false when no thread can be made.
bool start_worker(uint32_t index) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kWorkerStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int made = pthread_create(&thread, &attr, run_worker, reinterpret_cast<void*>(static_cast<uintptr_t>(index)));
  pthread_attr_destroy(&attr);
  return made == 0;
}

}  // namespace

void bulk_workers_start(int jobs, size_t count, void (*run)(void*, size_t), void* context) {
  bulk_workers_wait();
  if (count == 0) return;
  if (count > Pool::kItemMask) std::abort();  // more items than the cursor counts: a caller's fault
  Pool& p = pool();
  // Workers only for items the calling thread would not reach at once.
  const int wanted =
      static_cast<int>(std::min<size_t>({static_cast<size_t>(std::max(jobs, 1) - 1), count - 1, Pool::kMostSeats}));
  while (p.started < wanted) {
    if (!start_worker(static_cast<uint32_t>(p.started))) break;  // fewer threads do the work
    ++p.started;
  }
  const uint32_t number = p.batch.load(std::memory_order_relaxed) + 1;
  p.jobs[number % 2] = Pool::Job{run, context};
  p.count = static_cast<uint32_t>(count);
  p.finished.store(0, std::memory_order_relaxed);
  p.wanted = static_cast<uint32_t>(std::min(wanted, p.started));
  p.cursor.store(Pool::cursor_of(number, p.count, 0), std::memory_order_release);
  p.batch.store(number, std::memory_order_relaxed);
  // The last seats first: a worker that sees its own seat's number (acquire)
  // sees those of the seats after it, which it wakes.
  for (uint32_t k = p.wanted; k-- > 0;) p.seats[k].batch.store(number, std::memory_order_release);
  p.pending = true;
  p.wake(0, number);
  p.wake(1, number);
}

void bulk_workers_wait() {
  Pool& p = pool();
  if (!p.pending) return;
  p.work_off();
  {
    // Nothing of the runtime's is touched while waiting: a worker that ends
    // the process meanwhile (out of memory) writes the buffers out itself.
    const OutputFlushAside aside;
    for (;;) {
      const uint32_t done = p.finished.load(std::memory_order_acquire);
      if (done == p.count) break;
      word_wait(p.finished, done, std::chrono::nanoseconds(-1));
    }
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
