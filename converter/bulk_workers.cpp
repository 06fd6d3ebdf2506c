#include "converter/bulk_workers.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <exception>
#include <thread>

#include "runtime/fpu.h"
#include "runtime/never_destroyed.h"
#include "runtime/output_flush.h"

namespace facetor {

namespace {

// One batch at a time. The mutex guards every field; the items themselves
// are handed out one by one under it (a batch has tens of items, each of
// tens of microseconds of work).
struct Pool {
  std::mutex mutex;
  std::condition_variable work;  // a batch is there (or more of it)
  std::condition_variable done;  // an item has finished
  uint64_t batch = 0;            // number of the current batch
  int wanted = 0;                // workers the current batch may use
  size_t count = 0;
  size_t next = 0;
  size_t finished = 0;
  void (*run)(void*, size_t) = nullptr;
  void* context = nullptr;
  int started = 0;

  // Takes and runs items of the current batch until none is left; called
  // with the lock held, returns with it held.
  void work_off(std::unique_lock<std::mutex>& lock) {
    while (next < count) {
      const size_t item = next++;
      lock.unlock();
      run(context, item);
      lock.lock();
      if (++finished == count) done.notify_all();
    }
  }

  void worker(int index) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    set_extended_precision();
    std::unique_lock<std::mutex> lock(mutex);
    uint64_t seen = 0;
    for (;;) {
      work.wait(lock, [&] { return batch != seen && index < wanted; });
      seen = batch;
      work_off(lock);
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
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.mutex);
  while (p.started < jobs - 1) {
    try {
      const int index = p.started;
      std::thread([&p, index] { p.worker(index); }).detach();
      ++p.started;
    } catch (const std::exception&) {
      break;  // fewer threads do the work
    }
  }
  ++p.batch;
  p.wanted = jobs - 1;
  p.count = count;
  p.next = 0;
  p.finished = 0;
  p.run = run;
  p.context = context;
  p.work.notify_all();
}

void bulk_workers_wait() {
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.mutex);
  if (p.run == nullptr) return;
  p.work_off(lock);
  {
    // Nothing of the runtime's is touched while waiting: a worker that ends
    // the process meanwhile (out of memory) writes the buffers out itself.
    const OutputFlushAside aside;
    p.done.wait(lock, [&] { return p.finished == p.count; });
  }
  p.run = nullptr;
  p.context = nullptr;
}

void bulk_workers_run(int jobs, size_t count, void (*run)(void*, size_t), void* context) {
  bulk_workers_start(jobs, count, run, context);
  bulk_workers_wait();
}

int bulk_workers_started() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.started;
}

}  // namespace facetor
