// The worker pool of the parallel conversion: every item of a batch runs
// exactly once, whatever the number of jobs and items, in one step or two.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "runtime/bulk_workers.h"

namespace facetor {
namespace {

struct Tally {
  std::vector<std::atomic<int>> runs;
  explicit Tally(size_t n) : runs(n) {}
  static void run(void* context, size_t item) { ++static_cast<Tally*>(context)->runs[item]; }
};

TEST(BulkWorkers, EveryItemRunsOnceForEveryJobCount) {
  for (int jobs : {1, 2, 3, 8, 16}) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{64}, size_t{1000}}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + ", items " + std::to_string(count));
      Tally tally(count);
      bulk_workers_run(jobs, count, Tally::run, &tally);
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(tally.runs[i].load(), 1) << "item " << i;
    }
  }
  EXPECT_LE(bulk_workers_started(), 15);
}

TEST(BulkWorkers, StartReturnsAndWaitFinishesTheBatch) {
  for (int jobs : {1, 4}) {
    Tally tally(200);
    bulk_workers_start(jobs, 200, Tally::run, &tally);
    // The calling thread is free here; a second start waits for this batch.
    Tally next(10);
    bulk_workers_start(jobs, 10, Tally::run, &next);
    bulk_workers_wait();
    for (const auto& r : tally.runs) EXPECT_EQ(r.load(), 1);
    for (const auto& r : next.runs) EXPECT_EQ(r.load(), 1);
    bulk_workers_wait();  // nothing left: returns at once
  }
}

}  // namespace
}  // namespace facetor
