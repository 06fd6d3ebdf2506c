// The pieces of the group reader's runs that work in-process: the names made
// of the names given (the OBJ of a DXF with -t, the material library beside
// an OBJ), the OBJ sink that keeps its file at whole lines and counts the
// face lines, and the progress line's text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "app/batch_progress.h"
#include "app/drawing_files.h"
#include "app/output_names.h"
#include "tests/support/fs_faults.h"
#include "tests/support/test_support.h"

namespace facetor::testing {
namespace {

TEST(OutputNames, ObjOfADxfWithTargetDirectory) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"part.dxf", "part.obj"},
      {"drawings/part.dxf", "part.obj"},
      {"/abs/drawings/part.DXF", "part.obj"},
      {"SUB\\PART.DXF", "PART.obj"},  // a backslash ends the folder, as the window's names do
      {"a.b/part", "part.obj"},       // a dot in a folder is no extension
      {"part.v2.dxf", "part.v2.obj"},  // only the last extension goes
      {".hidden", ".hidden.obj"},      // a leading dot starts the name, not an extension
      {"dir/.hidden.dxf", ".hidden.obj"},
      {"noext", "noext.obj"},
  };
  for (const auto& [dxf, obj] : cases) EXPECT_EQ(many_obj_name(dxf), obj) << dxf;
  EXPECT_EQ(many_obj_path("objs", "a.obj"), "objs/a.obj");
  EXPECT_EQ(many_obj_path("objs/", "a.obj"), "objs/a.obj");
  EXPECT_EQ(many_obj_path("/", "a.obj"), "/a.obj");
}

TEST(OutputNames, MaterialLibraryBesideTheObj) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"out.obj", "out.mtl"},
      {"out", "out.mtl"},
      {"dir/out.OBJ", "dir/out.mtl"},
      {"a.b/out", "a.b/out.mtl"},
      {".obj", ".obj.mtl"},
      {"x.mtl", "x.mtl"},  // the command line refuses this one: the library would be the OBJ
  };
  for (const auto& [obj, mtl] : cases) EXPECT_EQ(materials_name_for(obj), mtl) << obj;
  EXPECT_EQ(file_name_of("dir/sub/out.mtl"), "out.mtl");
  EXPECT_EQ(file_name_of("out.mtl"), "out.mtl");
}

TEST(ProgressLine, BytesShareAndFaces) {
  EXPECT_EQ(BatchProgress::line(50, 200, 3), "50 of 200 bytes read (25%), 3 faces");
  EXPECT_EQ(BatchProgress::line(300, 200, 9), "200 of 200 bytes read (100%), 9 faces") << "never past the size";
  EXPECT_EQ(BatchProgress::line(0, 0, 0), "0 of 0 bytes read (100%), 0 faces");
  EXPECT_EQ(BatchProgress::line(12345678901, -1, 4000000000), "12345678901 bytes read, 4000000000 faces");
}

// Lines of an OBJ file, the face lines among them.
std::string obj_text(int lines) {
  std::string text = "# header\r\n";
  for (int i = 0; i < lines; ++i) {
    text += "v " + std::to_string(i) + " 0.5 -1\r\n";
    if (i % 3 == 2) text += "f " + std::to_string(i - 1) + " " + std::to_string(i) + " " + std::to_string(i + 1) + "\r\n";
  }
  return text;
}

class DrawingSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { fs_faults_reset(); }
  void TearDown() override { fs_faults_reset(); }
};

// Whatever the cuts between the writes, the count of face lines is the same.
TEST_F(DrawingSinkTest, CountsFaceLinesAcrossEveryCut) {
  TempDir dir;
  const std::string text = obj_text(40) + "f 1 2 3\r\nfoo\r\nxf 1\r\n f 2\r\nf\r\n";
  int64_t expected = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, 2, "f ") == 0) ++expected;
    if (text.find('\n', at) == std::string::npos) break;
  }
  ASSERT_EQ(expected, 14);
  for (size_t piece = 1; piece <= 12; ++piece) {
    std::atomic<int64_t> faces{0};
    DrawingSink sink(SinkTarget::kPath, dir.file("out.obj"));
    sink.count_faces(&faces);
    for (size_t at = 0; at < text.size(); at += piece)
      ASSERT_TRUE(sink.write(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(piece, text.size() - at)));
    ASSERT_TRUE(sink.finish());
    EXPECT_EQ(faces.load(), expected) << "pieces of " << piece;
    EXPECT_EQ(read_file(dir.file("out.obj")), text);
  }
}

// A write that fails part way (a full disk) leaves the file cut back to its
// last whole line: every whole line written before is there, nothing of the
// torn one.
TEST_F(DrawingSinkTest, AFailedWriteCutsTheFileBackToItsLastWholeLine) {
  TempDir dir;
  const std::string text = obj_text(3000);
  ASSERT_GT(text.size(), 40000u);
  struct Case {
    size_t short_bytes;  // what the failing write moves before the failure
    int write_call;      // which write call fails
  };
  for (const Case c : {Case{5, 1}, Case{2345, 1}, Case{1, 2}, Case{777, 3}}) {
    fs_faults_reset();
    // The write call moves part of its bytes, the next one fails.
    fs_fault_arm_short(FsCall::kWrite, c.write_call, c.short_bytes);
    fs_fault_arm(FsCall::kWrite, c.write_call + 1, ENOSPC, 100);
    DrawingSink sink(SinkTarget::kPath, dir.file("out.obj"));
    bool ok = true;
    for (size_t at = 0; at < text.size() && ok; at += 10000)
      ok = sink.write(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min<size_t>(10000, text.size() - at));
    ASSERT_FALSE(ok);
    EXPECT_TRUE(sink.failed());
    EXPECT_EQ(sink.problem(), "No space left on device");
    EXPECT_FALSE(sink.finish());
    sink.discard();  // kPath: leaves the file
    const std::string got = read_file(dir.file("out.obj"));
    const size_t reached = 10000 * (c.write_call - 1) + c.short_bytes;
    const size_t whole = text.rfind('\n', reached - 1) + 1;
    const std::string expected = text.substr(0, reached == 0 ? 0 : whole);
    EXPECT_EQ(got.size(), expected.size()) << c.short_bytes << " " << c.write_call;
    EXPECT_TRUE(got == expected) << c.short_bytes << " " << c.write_call;
  }
}

// Into a pipe the bytes go in pieces that end at line ends: what a reader
// finds there at any time is whole lines, and the end of the last one comes
// with finish.
TEST_F(DrawingSinkTest, APipeGetsWholeLines) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string text = obj_text(300);
  {
    DrawingSink sink(SinkTarget::kDescriptor, std::string(), p[1]);
    std::string got;
    char buffer[65536];
    for (size_t at = 0; at < text.size(); at += 1000) {
      ASSERT_TRUE(sink.write(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min<size_t>(1000, text.size() - at)));
      for (ssize_t n; (n = read(p[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
      ASSERT_TRUE(got.empty() || got.back() == '\n') << "a piece ends inside a line";
      ASSERT_EQ(text.compare(0, got.size(), got), 0);
    }
    ASSERT_TRUE(sink.finish());
    for (ssize_t n; (n = read(p[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(got, text);
  }
  close(p[0]);
  close(p[1]);
}

// A temporary file gets its name only by commit; discard leaves nothing.
TEST_F(DrawingSinkTest, TemporaryFileIsNamedOnlyWhenCommitted) {
  TempDir dir;
  const std::string text = obj_text(5);
  write_file(dir.file("kept.obj"), "older\n");
  {
    DrawingSink sink(SinkTarget::kTemporary, dir.path());
    ASSERT_TRUE(sink.write(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(read_file(dir.file("kept.obj")), "older\n");
    ASSERT_TRUE(sink.finish());
    ASSERT_TRUE(sink.commit(dir.file("kept.obj")));
  }
  EXPECT_EQ(read_file(dir.file("kept.obj")), text);
  {
    DrawingSink sink(SinkTarget::kTemporary, dir.path());
    ASSERT_TRUE(sink.write(reinterpret_cast<const uint8_t*>(text.data()), 7));
    sink.discard();
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"kept.obj"});
}

}  // namespace
}  // namespace facetor::testing
