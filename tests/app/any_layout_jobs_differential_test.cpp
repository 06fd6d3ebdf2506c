// facetor-batch --any-layout on every job count against one job, as
// processes pinned to two cores (as CI machines have two): on files of a few
// megabytes (several windows of the parallel run) written by the fixture
// writer (build/dxfgen) in the real number mix with CR LF and LF line ends,
// with the groups writers put before the corners, cut short, and with a
// fault past the middle, on drawings written by the DXF library the tests
// use (python3-ezdxf: R2000 faces on eight layers with polyface meshes in
// blocks placed by INSERT arrays; R2010 with MESH entities), and through a
// pipe: the OBJ bytes, the exit status and
// standard error are those of the one-job run. Each run has a hang guard.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/process_run.h"
#include "tests/support/test_support.h"

namespace facetor::testing {
namespace {

// A drawing as a DXF library writes it: `python3 SCRIPT VERSION FACES OUT`.
constexpr char kLibraryScript[] = R"(
import random, sys
import ezdxf
version, faces, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
doc = ezdxf.new(version)
layers = ["faces-%d" % i for i in range(7)] + ["Faces 7"]
for i, name in enumerate(layers):
    doc.layers.add(name, color=i + 1)
rnd = random.Random(5)
block = doc.blocks.new("CELL", base_point=(1, 1, 0))
mesh = block.add_polyface()
mesh.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
mesh.append_face([(0, 0, 0), (1, 0, 0), (0.5, 0.5, 1)])
msp = doc.modelspace()
for i in range(faces):
    x, y, z = rnd.uniform(-2000, 2000), rnd.uniform(-2000, 2000), rnd.uniform(-50, 50)
    w = rnd.uniform(0.1, 3)
    msp.add_3dface([(x, y, z), (x + w, y, z), (x + w, y + w, z + 0.5), (x, y + w, z + 0.5)],
                   dxfattribs={"layer": layers[i % 8], "color": 256 if i % 5 else 3})
    if i % 500 == 0:
        msp.add_blockref("CELL", (x, y, z), dxfattribs={"rotation": i % 360, "layer": layers[i % 8]}).grid(
            size=(3, 4), spacing=(5, 7))
    if version != "R2000" and i % 700 == 0:
        m = msp.add_mesh(dxfattribs={"layer": "Faces 7"})
        with m.edit_data() as data:
            data.vertices = [(x, y, 0), (x + 1, y, 0), (x + 1, y + 1, 0), (x, y + 1, 1), (x + 0.5, y + 2, 2)]
            data.faces = [[0, 1, 2, 3], [3, 2, 4], [0, 1, 4, 3, 2]]
doc.saveas(out)
)";

std::string system_python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

const int kJobCounts[] = {2, 3, 4, 8, 0};  // 0: the default (no --jobs)

std::string jobs_name(int jobs) { return jobs == 0 ? std::string("the default jobs") : "-j " + std::to_string(jobs); }

struct Case {
  std::string name;
  std::string dxf;        // the file
  bool through_pipe = false;
  int faces_at_least = 0;  // of the one-job run, when it ends well
};

class AnyLayoutJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::string(FACETOR_BINARY_DIR) + "/facetor-batch";
    dxfgen_ = std::string(FACETOR_BINARY_DIR) + "/dxfgen";
  }

  ProcessResult run(const Case& c, int jobs, double timeout_s) {
    std::string jobs_option = jobs != 0 ? " -j " + std::to_string(jobs) : "";
    std::vector<std::string> args;
    const std::string obj = dir_.file("out.obj");
    std::remove(obj.c_str());
    if (c.through_pipe) {
      args = {"/bin/sh", "-c", "cat '" + c.dxf + "' | '" + program_ + "' --any-layout --quiet" + jobs_option + " - '" +
                                   obj + "'"};
    } else {
      args = {program_, "--any-layout", "--quiet"};
      if (jobs != 0) args.insert(args.end(), {"-j", std::to_string(jobs)});
      args.insert(args.end(), {c.dxf, obj});
    }
    return run_process(args, dir_.file("err.txt"), timeout_s, &two_cores_);
  }

  void compare(const Case& c) {
    SCOPED_TRACE(c.name);
    const ProcessResult one = run(c, 1, 60);
    ASSERT_FALSE(one.timed_out) << "-j 1 did not end within 60 s; its threads wait in" << one.waiting;
    const std::string one_obj = read_file(dir_.file("out.obj"));
    if (c.faces_at_least > 0) {
      ASSERT_EQ(one.status, 0) << one.err;
      const size_t counts = one_obj.rfind("\r\n# ", one_obj.rfind("\r\n# ") - 1);
      ASSERT_NE(counts, std::string::npos);
      EXPECT_GE(std::atoll(one_obj.c_str() + one_obj.rfind("\r\n# ") + 4), c.faces_at_least);
    }
    // A parallel run that takes many times the one-job time has stalled.
    const double guard = std::max(5.0, 25 * one.seconds);
    for (int jobs : kJobCounts) {
      SCOPED_TRACE(jobs_name(jobs));
      const ProcessResult many = run(c, jobs, guard);
      ASSERT_FALSE(many.timed_out) << "no end within " << guard << " s; its threads wait in" << many.waiting;
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.err, one.err);
      const std::string many_obj = read_file(dir_.file("out.obj"));
      EXPECT_EQ(many_obj.size(), one_obj.size());
      EXPECT_TRUE(many_obj == one_obj) << "the OBJ files differ, first at byte "
                                       << std::mismatch(many_obj.begin(), many_obj.end(), one_obj.begin(),
                                                        one_obj.end()).first - many_obj.begin();
    }
  }

  std::string dxfgen(const std::string& name, const std::vector<std::string>& options) {
    const std::string path = dir_.file(name);
    std::vector<std::string> args = {dxfgen_};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    const ProcessResult made = run_process(args, dir_.file("gen.txt"), 60);
    EXPECT_EQ(made.status, 0) << made.err;
    return path;
  }

  TempDir dir_;
  std::string program_;
  std::string dxfgen_;
  const cpu_set_t two_cores_ = first_cores(2);
};

TEST_F(AnyLayoutJobs, FixtureWriterFilesGiveTheOneJobRun) {
  const std::string real = dxfgen("real.dxf", {"--mix", "real", "30000"});
  const std::string real_lf = dxfgen("real-lf.dxf", {"--mix", "real", "--lf", "30000"});
  const std::string headers = dxfgen("headers.dxf", {"--mix", "shortest", "--header-groups", "--lf", "30000"});
  compare({"real mix, CR LF", real, false, 30000});
  compare({"real mix, LF", real_lf, false, 30000});
  compare({"header groups, LF", headers, false, 30000});
  compare({"real mix through a pipe", real, true, 30000});
  // Cut short in the middle of a face, and a number that is none.
  std::string text = read_file(real);
  const std::string cut = dir_.file("cut.dxf");
  write_file(cut, text.substr(0, text.size() * 2 / 3 + 5));
  compare({"cut short", cut});
  const size_t at = text.find("\r\n 20\r\n", text.size() * 3 / 5);
  text.replace(at + 7, 1, "x");
  const std::string fault = dir_.file("fault.dxf");
  write_file(fault, text);
  compare({"a fault past the middle", fault});
}

TEST_F(AnyLayoutJobs, DrawingsOfADxfLibraryGiveTheOneJobRun) {
  const std::string script = dir_.file("write.py");
  write_file(script, kLibraryScript);
  for (const char* version : {"R2000", "R2010"}) {
    const std::string dxf = dir_.file(std::string(version) + ".dxf");
    const ProcessResult made =
        run_process({system_python(), script, version, "20000", dxf}, dir_.file("py.txt"), 120);
    ASSERT_EQ(made.status, 0) << "the DXF library (python3-ezdxf) could not write the drawing: " << made.err;
    compare({std::string("DXF library, ") + version, dxf, false, 20000});
  }
}

}  // namespace
}  // namespace facetor::testing
