/*
 * Runs the whole DXF to OBJ conversion on small files in a temporary folder and compares what it
 * leaves behind: the bytes of the OBJ file, the dialogs raised and the rows of the screen. A table
 * of input texts covers runs that raise no dialog; separate tests cover missing, empty, cut and
 * clashing files, quoted names, early keys and shutdown. A test that answers Yes pushes its
 * answers before the run starts. Many of the texts derive from one triangle, so a differing result
 * points to the line that was changed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/conversion_harness.h"

namespace facetor::testing {
namespace {

// Positions in this list count from 0: 1 is the entity name, 4 the code of the first x, 11 the x
// of corner 2 and 20 the code of the last z. Tests below change or cut lines by these positions,
// so they depend on the layout face_lines returns.
const std::vector<std::string> kOneFace =
    concat(face_lines("0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "1.0", "0.0"), {"  0", "EOF"});

// The whole file is compared, so the blank after "normals" and "elements" matters too.
const std::vector<std::string> kOneFaceObj = {kHeader,        "v 0 0 0",      "v 1 0 0", "v 1 1 0",
                                              "# 3 vertices", "# 0 normals ", "f 1 2 3", "# 1 elements "};

// The name also becomes part of the test's name, for which GoogleTest takes only letters, digits
// and underscores, and no name twice in a suite.
struct ConversionCase {
  const char* name;
  std::string dxf;
  std::vector<std::string> obj;
};

// GoogleTest finds this overload by the argument's type; without it a failure would dump the raw
// bytes of the struct.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ConversionCases : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionCases, WritesTheExpectedObjFile) {
  const ConversionCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("in.dxf"), c.dxf);
  ConversionRun run;
  run.run(dir.file("in.dxf"), dir.file("out.obj"));
  // The routine ends by parking, after a full run just as after an answer of No or a shutdown.
  EXPECT_TRUE(run.parked);
  EXPECT_EQ(run.boxer.call_count(), 0u) << (run.boxer.call_count() ? run.boxer.calls()[0].caption : "");
  EXPECT_EQ(read_file(dir.file("out.obj")), obj_lines(c.obj));
  EXPECT_EQ(read_file(dir.file("in.dxf")), c.dxf) << "the DXF file is never written";
}

// Takes the lines by value, so the shared list stays unchanged and calls can be nested to change
// two lines. The index is not checked and must lie inside the list.
std::vector<std::string> with_line(std::vector<std::string> lines, size_t index, const std::string& line) {
  lines[index] = line;
  return lines;
}

// Runs that reach their end without a complete face give this text, whether or not a dialog was
// answered Yes on the way.
const std::vector<std::string> kNoFaceObj = {kHeader, "# 0 vertices", "# 0 normals ", "# 0 elements "};

// A face takes 20 lines after its name, ten codes each followed by a value, and the corner codes
// must stand in their places. ExtraGroupBeforeCorners adds one group in front, so 8 stands where
// 10 is due and the face is dropped. Codes compare as numbers: 10.0 is 10 and 2E1 is 20. The
// fourth corner lies after those 20 lines, so its 9.0 values change nothing. Coordinates come out
// with at most seven significant digits: 123456789 becomes 1.234568E+08, and 0.1 loses its leading
// zero.
INSTANTIATE_TEST_SUITE_P(
    Dxf, ConversionCases,
    ::testing::Values(
        ConversionCase{"OneFaceLf", join_lines(kOneFace, "\n"), kOneFaceObj},
        ConversionCase{"OneFaceCrLf", join_lines(kOneFace, "\r\n"), kOneFaceObj},
        ConversionCase{"OneFaceNoFinalLineEnd", join_lines(kOneFace, "\n").substr(0, join_lines(kOneFace, "\n").size() - 1),
                       kOneFaceObj},
        ConversionCase{"TwoFaces",
                       join_lines(concat(concat(face_lines("0", "0", "0", "1", "0", "0", "1", "1", "0"),
                                                face_lines("2", "2", "2", "3", "2", "2", "3", "3", "2")),
                                         {"  0", "EOF"}),
                                  "\r\n"),
                       {kHeader, "v 0 0 0", "v 1 0 0", "v 1 1 0", "v 2 2 2", "v 3 2 2", "v 3 3 2", "# 6 vertices",
                        "# 0 normals ", "f 1 2 3", "f 4 5 6", "# 2 elements "}},
        ConversionCase{"NoFace", join_lines({"  0", "SECTION", "  2", "ENTITIES", "  0", "ENDSEC", "  0", "EOF"}, "\n"),
                       kNoFaceObj},
        ConversionCase{"SpacesAroundNameAndCodes",
                       join_lines(with_line(with_line(kOneFace, 1, "  3DFACE  "), 4, "   10   "), "\n"), kOneFaceObj},
        ConversionCase{"TabAfterNameStartsNoFace", join_lines(with_line(kOneFace, 1, "3DFACE\t"), "\n"), kNoFaceObj},
        ConversionCase{"LowerCaseNameStartsNoFace", join_lines(with_line(kOneFace, 1, "3dface"), "\n"), kNoFaceObj},
        // A layer called 3DFACE on another entity starts a face there: its
        // 20 lines swallow the real face, whose corner tests then fail.
        ConversionCase{"LayerNamed3dface",
                       join_lines(concat({"  0", "LINE", "  8", "3DFACE", " 10", "0", " 20", "0", " 30", "0", " 11",
                                          "1", " 21", "1", " 31", "1"},
                                         kOneFace),
                                  "\n"),
                       kNoFaceObj},
        ConversionCase{"ExtraGroupBeforeCorners",
                       join_lines(concat({"  0", "3DFACE", "  5", "2F", "  8", "0"},
                                         std::vector<std::string>(kOneFace.begin() + 4, kOneFace.end())),
                                  "\n"),
                       kNoFaceObj},
        ConversionCase{"CodesWrittenAsNumbers",
                       join_lines(with_line(with_line(kOneFace, 4, "10.0"), 6, "2E1"), "\n"), kOneFaceObj},
        ConversionCase{"FourthCornerDropped",
                       join_lines(with_line(with_line(kOneFace, 23, "9.0"), 25, "9.0"), "\n"), kOneFaceObj},
        ConversionCase{"CoordinateTexts",
                       join_lines(concat(face_lines(".5", "-.25", "1E+07", "0.1", "10000000", "-0.5", "3.25",
                                                    "123456789", "1e-3"),
                                         {"  0", "EOF"}),
                                  "\n"),
                       {kHeader, "v .5 -.25 1E+07", "v .1 1E+07 -.5", "v 3.25 1.234568E+08 .001", "# 3 vertices",
                        "# 0 normals ", "f 1 2 3", "# 1 elements "}},
        ConversionCase{"LongLineKeepsEighty",
                       join_lines(concat({"  999", std::string(200, 'x')}, kOneFace), "\n"), kOneFaceObj},
        ConversionCase{"ByteTwentySixEndsTheText",
                       join_lines(kOneFace, "\n") + "\x1a" + join_lines(kOneFace, "\n"), kOneFaceObj}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(Conversion, ScreenAfterAWholeRun) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kOneFace, "\n"));
  ConversionRun run;
  run.run(dir.file("in.dxf"), dir.file("out.obj"));
  const std::vector<std::string> expected = {
      "",  // " " with its trailing blank cut
      std::string("Software by ") + FACETOR_AUTHOR,
      "Input files and output files must be 8 character prefix and",
      "3 character suffix (DOS standard).",
      " Beta software use at your own risk.",
      "",
      "",
      " Convert AutoCAD (.DXF) file to Wavefront Object file (.OBJ).",
      "",
      " ENTER AutoCAD (.DXF) file:",
      "? " + dir.file("in.dxf"),
      " ENTER Wavefront Object file (.OBJ):",
      "? " + dir.file("out.obj"),
      "",
      "",
      " Done !",
  };
  // Rows count from 1 and the list from 0: entry 10, the first answer, belongs to row 11.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ConversionRun::row(static_cast<int>(i) + 1), expected[i]) << "row " << i + 1;
  for (int r = 17; r <= 24; ++r) EXPECT_EQ(ConversionRun::row(r), "") << "row " << r;
  EXPECT_EQ(ConversionRun::row(25), "Press any key to continue");
}

TEST(Conversion, MissingDxfFileAnsweredNoLeavesAnEmptyObjFile) {
  TempDir dir;
  write_file(dir.file("out.obj"), "old contents");
  ConversionRun run;
  run.run(dir.file("missing.dxf"), dir.file("out.obj"), false);
  ASSERT_EQ(run.boxer.call_count(), 1u);
  BoxCall call = run.boxer.calls()[0];
  EXPECT_EQ(call.caption, "Unhandled Error #53");
  EXPECT_EQ(call.text, "Line:71\nFile not found\nContinue?");
  EXPECT_EQ(call.buttons, BoxButtons::YesNo);
  EXPECT_TRUE(run.parked);
  EXPECT_EQ(process_flags().stop_request.load(), 1);
  EXPECT_EQ(read_file(dir.file("out.obj")), "");
  EXPECT_EQ(ConversionRun::row(25), "") << "no closing prompt after No";
}

// Yes carries on after the failed open with the channel still unopened, so the statements at 85
// and 175 report it as bad. The OBJ file has its own channel and still gets the text for no face.
TEST(Conversion, MissingDxfFileAnsweredYesGoesOnWithBadChannelErrors) {
  TempDir dir;
  ConversionRun run;
  for (int i = 0; i < 3; ++i) run.boxer.push_answer(BoxAnswer::Yes);
  run.run(dir.file("missing.dxf"), dir.file("out.obj"));
  std::vector<BoxCall> calls = run.boxer.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].text, "Line:71\nFile not found\nContinue?");
  EXPECT_EQ(calls[1].caption, "Unhandled Error #52");
  EXPECT_EQ(calls[1].text, "Line:85\nBad file name or number\nContinue?");
  EXPECT_EQ(calls[2].text, "Line:175\nBad file name or number\nContinue?");
  EXPECT_EQ(read_file(dir.file("out.obj")), obj_lines(kNoFaceObj));
  EXPECT_EQ(ConversionRun::row(25), "Press any key to continue");
}

TEST(Conversion, EmptyDxfFileReportsInputPastEnd) {
  TempDir dir;
  write_file(dir.file("in.dxf"), "");
  ConversionRun run;
  run.boxer.push_answer(BoxAnswer::Yes);
  run.run(dir.file("in.dxf"), dir.file("out.obj"));
  ASSERT_EQ(run.boxer.call_count(), 1u);
  EXPECT_EQ(run.boxer.calls()[0].text, "Line:85\nInput past end of file\nContinue?");
  EXPECT_EQ(read_file(dir.file("out.obj")), obj_lines(kNoFaceObj));
}

TEST(Conversion, FileEndingInsideAFaceWritesNoFace) {
  TempDir dir;
  // Positions 0 to 11 remain, while the face reads 2 to 21, so the ten reads for 12 to 21 find
  // nothing.
  std::vector<std::string> cut(kOneFace.begin(), kOneFace.begin() + 12);  // through x of corner 2
  write_file(dir.file("in.dxf"), join_lines(cut, "\n"));
  ConversionRun run;
  // More answers than the ten needed, so that surplus dialogs show up in the count instead of
  // ending the run early.
  for (int i = 0; i < 20; ++i) run.boxer.push_answer(BoxAnswer::Yes);
  run.run(dir.file("in.dxf"), dir.file("out.obj"));
  // Ten reads past the end, each its own dialog at its own statement.
  std::vector<BoxCall> calls = run.boxer.calls();
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[0].text, "Line:120\nInput past end of file\nContinue?");
  EXPECT_EQ(calls[9].text, "Line:151\nInput past end of file\nContinue?");
  EXPECT_EQ(read_file(dir.file("out.obj")), obj_lines(kNoFaceObj));
}

TEST(Conversion, FileEndingAfterTheLastCodeStillWritesTheFace) {
  TempDir dir;
  // Only position 21, the z of corner 3, is missing. After the failed read it is written as 0,
  // which is also its value in the full text, so the expected file is the same.
  std::vector<std::string> cut(kOneFace.begin(), kOneFace.begin() + 21);  // through " 32"
  write_file(dir.file("in.dxf"), join_lines(cut, "\n"));
  ConversionRun run;
  run.boxer.push_answer(BoxAnswer::Yes);
  run.run(dir.file("in.dxf"), dir.file("out.obj"));
  ASSERT_EQ(run.boxer.call_count(), 1u);
  EXPECT_EQ(run.boxer.calls()[0].text, "Line:151\nInput past end of file\nContinue?");
  EXPECT_EQ(read_file(dir.file("out.obj")), obj_lines(kOneFaceObj));
}

TEST(Conversion, ObjNameNamingTheDxfFileIsRefusedAndTheDxfKept) {
  TempDir dir;
  const std::string dxf = join_lines(kOneFace, "\n");
  write_file(dir.file("Scene.dxf"), dxf);
  ConversionRun run;
  // The name differs in case and contains an extra "/./", yet it is recognized as the input. Had
  // the file been emptied first, the last comparison would fail.
  run.run(dir.file("Scene.dxf"), dir.path() + "/./SCENE.DXF", false);
  ASSERT_EQ(run.boxer.call_count(), 1u);
  EXPECT_EQ(run.boxer.calls()[0].caption, "Unhandled Error #70");
  EXPECT_EQ(run.boxer.calls()[0].text, "Line:70\nPermission denied\nContinue?");
  EXPECT_EQ(read_file(dir.file("Scene.dxf")), dxf);
}

TEST(Conversion, QuotedNameWithCommaArrivesWhole) {
  TempDir dir;
  write_file(dir.file("a,b.dxf"), join_lines(kOneFace, "\n"));
  ConversionRun run;
  // Inside the quotes the comma belongs to the name instead of ending the answer, and the quotes
  // themselves are taken off.
  run.run("\"" + dir.file("a,b.dxf") + "\"", dir.file("out.obj"));
  EXPECT_EQ(run.boxer.call_count(), 0u);
  EXPECT_EQ(read_file(dir.file("out.obj")), obj_lines(kOneFaceObj));
}

TEST(Conversion, KeysPressedBeforeTheClosingPromptAreDiscarded) {
  TempDir dir;
  // The DXF is a FIFO whose writer comes only after the last three keys are
  // typed: the routine waits in its open meanwhile, so those keys are in
  // the key buffer before the end statement, however fast it gets there.
  ASSERT_EQ(::mkfifo(dir.file("in.dxf").c_str(), 0600), 0);
  ConversionRun run;
  run.start();
  run.type(dir.file("in.dxf") + "\r" + dir.file("out.obj") + "\rabc");
  const std::string dxf = join_lines(kOneFace, "\n");
  const int fd = ::open(dir.file("in.dxf").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, dxf.data(), dxf.size()), static_cast<ssize_t>(dxf.size()));
  ::close(fd);
  while (!routine_state().end_wait_started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Gives a key that was wrongly kept the time to end the wait; without this pause the check below
  // could pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(run.finished) << "a key pressed before the prompt ended the wait";
  EXPECT_EQ(ConversionRun::row(25), "Press any key to continue");
  run.type("x");
  run.wait();
  EXPECT_TRUE(run.parked);
  EXPECT_EQ(process_flags().stop_request.load(), 1);
}

TEST(Conversion, ShutdownAtThePromptParksWithoutPrintingMore) {
  ConversionRun run;
  run.start();
  while (ConversionRun::row(11) != "?") std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // As the shutdown does: the flag, then the wake of the waiting threads.
  process_flags().shutdown_flag.store(1);
  // The flag must be set before the wake: a thread woken earlier would find nothing changed and
  // could go back to waiting.
  process_flags_notify();
  run.wait();
  EXPECT_TRUE(run.parked);
  // In a full run row 12 asks for the OBJ file, so an empty row shows that the routine did not go
  // on to its next question.
  EXPECT_EQ(ConversionRun::row(12), "");
}

}  // namespace
}  // namespace facetor::testing
