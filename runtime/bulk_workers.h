// The worker threads of the parallel bulk path: a small pool that runs the
// items of one batch of work on up to `jobs` threads, the calling thread
// among them, and returns when every item is done.
#pragma once

#include <cstddef>

namespace facetor {

// Runs run(context, i) once for every i in [0, count) (count below 2^24),
// spread over the calling thread and up to jobs - 1 workers, and returns
// when all have run.
// The workers are started the first time they are wanted and then wait for
// the next batch; where a thread cannot be started, fewer do the work (the
// calling thread alone at worst). The workers keep every signal blocked and
// run with the x87 unit set as the calling thread's program thread sets it.
// Program thread only.
void bulk_workers_run(int jobs, size_t count, void (*run)(void* context, size_t item), void* context);

// The same in two steps: start hands the items to the workers and returns
// at once (the calling thread goes on with other work); wait runs what the
// workers have not taken yet on the calling thread and returns when every
// item has run. One batch at a time: a start waits for the batch before.
void bulk_workers_start(int jobs, size_t count, void (*run)(void* context, size_t item), void* context);
void bulk_workers_wait();

// The threads started so far (tests).
int bulk_workers_started();

// One thread at a time uses the pool; a conversion that may run beside
// others in the process (the group reader's, several files at once) takes
// it first: false when another thread holds it (then it reads alone).
// give_back, after the last batch waited for, lets the next one take it.
bool bulk_workers_try_take();
void bulk_workers_give_back();

}  // namespace facetor
