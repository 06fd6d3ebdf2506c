// facetor-batch --fixed-layout on every job count against one job, as
// processes pinned to two cores (as CI machines have two): for every number
// mix, in LF and CR LF files of a few megabytes (well past the size from
// which the parallel windows are used), the OBJ bytes, the exit status and
// standard error are those of the one-job run. Each run has a hang guard
// and the whole test a time budget, so that a parallel run that stalls
// fails the test with the run named instead of holding the suite up.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/dxf_fixture.h"
#include "tests/support/process_run.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_support.h"

namespace facetor::testing {
namespace {

// About 2-5 MB a file: many windows of the parallel run.
constexpr int kFaces = 14000;
// No run of the whole table is made once this much time is spent (a
// sanitized build converts several times slower, and the stall guard of
// each run scales with its one-job time anyway).
constexpr double kBudgetSeconds = kAddressSanitized || kThreadSanitized ? 120 : 20;

struct MixFile {
  const char* name;
  NumberMix mix;
  bool lf;
  bool header_groups;
};

const MixFile kFiles[] = {
    {"plain", NumberMix::kPlain, false, false},       {"plain", NumberMix::kPlain, true, false},
    {"shortest", NumberMix::kShortest, false, false}, {"shortest", NumberMix::kShortest, true, false},
    {"cad", NumberMix::kCad, false, false},           {"cad", NumberMix::kCad, true, false},
    {"integers", NumberMix::kIntegers, false, false}, {"integers", NumberMix::kIntegers, true, false},
    {"real", NumberMix::kReal, false, false},         {"real", NumberMix::kReal, true, false},
    {"legacy", NumberMix::kLegacy, false, false},     {"legacy", NumberMix::kLegacy, true, false},
    // Every face outside the fixed layout: none is converted, each is
    // handed to the statements.
    {"real with header groups", NumberMix::kReal, false, true},
};

// The job counts compared with one job; 0 is the default (no --jobs).
const int kJobCounts[] = {2, 3, 4, 8, 0};

std::string jobs_name(int jobs) { return jobs == 0 ? std::string("the default jobs") : "-j " + std::to_string(jobs); }

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

TEST(JobCountDifferential, EveryMixGivesTheOneJobRunOnEveryJobCount) {
  TempDir dir;
  const std::string program = std::string(FACETOR_BINARY_DIR) + "/facetor-batch";
  const cpu_set_t two_cores = first_cores(2);
  const auto start = std::chrono::steady_clock::now();
  const auto spent = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<std::string> made;  // every run with its time, for the message of a spent budget
  std::vector<std::string> not_run;
  for (const MixFile& f : kFiles) {
    const std::string name = std::string(f.name) + (f.lf ? ", LF" : ", CR LF");
    SCOPED_TRACE(name);
    DxfStyle style;
    style.mix = f.mix;
    style.line_end = f.lf ? "\n" : "\r\n";
    style.header_groups = f.header_groups;
    const std::string dxf = dir.file("in.dxf");
    const std::string obj = dir.file("out.obj");
    ASSERT_TRUE(write_dxf(dxf.c_str(), kFaces, style));
    const auto run = [&](int jobs, double timeout_s) {
      std::vector<std::string> args = {program, "--fixed-layout", "--quiet"};
      if (jobs != 0) args.insert(args.end(), {"-j", std::to_string(jobs)});
      args.insert(args.end(), {dxf, obj});
      std::remove(obj.c_str());
      return run_process(args, dir.file("err.txt"), timeout_s, &two_cores);
    };

    // One job: the run the others must give, a whole conversion.
    const ProcessResult one = run(1, 60);
    ASSERT_FALSE(one.timed_out) << "-j 1 did not end within 60 s; its threads wait in" << one.waiting;
    made.push_back(name + " -j 1: " + seconds(one.seconds));
    const std::string one_obj = read_file(obj);
    ASSERT_EQ(one.status, 0) << one.err;
    const int faces = f.header_groups ? 0 : kFaces;
    ASSERT_NE(one_obj.find("\r\n# " + std::to_string(faces) + " elements \r\n"), std::string::npos)
        << "the one-job run did not convert the " << faces << " faces";
    EXPECT_EQ(one.err.empty(), !f.header_groups) << one.err;

    // A parallel run that takes many times the one-job time has stalled.
    const double guard = std::max(2.0, 25 * one.seconds);
    for (int jobs : kJobCounts) {
      if (spent() > kBudgetSeconds) {
        not_run.push_back(name + " " + jobs_name(jobs));
        continue;
      }
      SCOPED_TRACE(jobs_name(jobs));
      const ProcessResult many = run(jobs, guard);
      made.push_back(name + " " + jobs_name(jobs) + ": " + (many.timed_out ? "stopped after " : "") +
                     seconds(many.seconds));
      if (many.timed_out) {
        ADD_FAILURE() << name << ", " << jobs_name(jobs) << ": no end within " << seconds(guard) << " (-j 1 took "
                      << seconds(one.seconds) << "): the parallel run stalls; its threads wait in" << many.waiting;
        continue;
      }
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.err, one.err);
      const std::string many_obj = read_file(obj);
      EXPECT_EQ(many_obj.size(), one_obj.size());
      EXPECT_TRUE(many_obj == one_obj) << "the OBJ files differ, first at byte "
                                       << std::mismatch(many_obj.begin(), many_obj.end(), one_obj.begin(),
                                                        one_obj.end()).first - many_obj.begin();
    }
  }
  if (!not_run.empty()) {
    std::string runs;
    for (const auto& m : made) runs += "\n  " + m;
    std::string list;
    for (const auto& n : not_run) list += "\n  " + n;
    ADD_FAILURE() << "the test's " << seconds(kBudgetSeconds) << " were spent on parallel runs many times slower "
                  << "than one job:" << runs << "\n" << not_run.size() << " runs were not made:" << list;
  }
}

}  // namespace
}  // namespace facetor::testing
