#include "runtime/never_destroyed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace facetor {
namespace {

// Counts its destructions; the count is what the tests check.
int destroyed = 0;
struct Counted {
  std::string name;
  explicit Counted(std::string n) : name(std::move(n)) {}
  ~Counted() { ++destroyed; }
};

TEST(NeverDestroyedTest, HoldsTheValueAndNeverRunsItsDestructor) {
  destroyed = 0;
  {
    NeverDestroyed<Counted> record("keys");
    EXPECT_EQ(record->name, "keys");
    (*record).name += " and frames";
    EXPECT_EQ(record.get().name, "keys and frames");
  }
  EXPECT_EQ(destroyed, 0) << "leaving the scope must not destroy the value";
}

// Made on first use: every thread that asks at once gets the same record.
Counted& shared_record() {
  static NeverDestroyed<Counted> record("shared");
  return *record;
}

TEST(NeverDestroyedTest, FunctionLocalRecordIsOneForAllThreads) {
  std::vector<Counted*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &shared_record(); });
  for (std::thread& t : threads) t.join();
  for (Counted* p : seen) EXPECT_EQ(p, &shared_record());
}

// The value is still whole in the exit handlers, after every static object
// with a destructor has gone.
bool exit_record_destroyed = false;
struct ExitWatched {
  int value = 41;
  ~ExitWatched() { exit_record_destroyed = true; }
};
ExitWatched& exit_record() {
  static NeverDestroyed<ExitWatched> record;
  return *record;
}

TEST(NeverDestroyedDeathTest, OutlivesTheExitOfTheProcess) {
  EXPECT_EXIT(
      {
        // Registered before the record is made, so it runs after the
        // record's destruction would have.
        std::atexit([] { std::_Exit(!exit_record_destroyed && exit_record().value == 42 ? 7 : 8); });
        exit_record().value = 42;
        std::exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

// Constant-initialised at namespace scope: usable before main.
struct Table {
  int slots = 3;
};
constinit NeverDestroyed<Table> g_table;

TEST(NeverDestroyedTest, NamespaceScopeRecordIsConstantInitialised) { EXPECT_EQ(g_table->slots, 3); }

}  // namespace
}  // namespace facetor
