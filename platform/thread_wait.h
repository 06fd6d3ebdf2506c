// Blocking waits on one shared 32-bit word, for threads that would otherwise
// poll it with short sleeps: a waiter sleeps in the kernel until the word's
// owner wakes it (or a time limit passes), so an idle thread costs nothing.
//
// This is how a thread here waits for another: on the word the other writes
// (or on the process flags' change counters, runtime/process_flags.h, when
// it waits for flags), with a time limit where it must look again anyway.
// The writer changes the word, then wakes. Locks only serialise; a fixed
// pause (the bell, a yield) stays a sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace facetor {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Blocks while word still holds expected, at most timeout (a negative timeout
// waits without limit). May return early (a wake, a signal, a spurious
// return): callers look at what they wait for again.
void word_wait(const std::atomic<uint32_t>& word, uint32_t expected,
               std::chrono::nanoseconds timeout);

// Wakes every thread blocked in word_wait on word. Safe in a signal handler:
// it is a single system call.
void word_wake_all(std::atomic<uint32_t>& word);

}  // namespace facetor
