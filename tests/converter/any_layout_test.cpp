// The conversion of DXF files read as groups: faces in every group layout,
// quads, polyface meshes, blocks placed by INSERTs, the faults it reports,
// and the same OBJ bytes as the fixed-layout routine where both read a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dxf_fixture.h"
#include "conversion_harness.h"
#include "converter/any_layout_reader.h"
#include "converter/obj_writer.h"

namespace facetor::testing {
namespace {

struct Converted {
  AnyLayoutOutcome outcome;
  std::string obj;
};

Converted convert(const std::vector<std::string>& lines, bool quads = false, const std::string& end = "\r\n") {
  MemorySource source(join_lines(lines, end));
  MemorySink sink;
  AnyLayoutOptions options;
  options.quads = quads;
  Converted c;
  c.outcome = convert_any_layout(source, sink, options);
  c.obj = sink.bytes();
  return c;
}

std::vector<std::string> entities(const std::vector<std::string>& body) {
  return concat(concat({"  0", "SECTION", "  2", "ENTITIES"}, body), {"  0", "ENDSEC", "  0", "EOF"});
}

// The OBJ file of triangles (3 vertex lines each) and quads (4), in order.
std::string expected_obj(const std::vector<std::vector<std::string>>& faces) {
  std::vector<std::string> lines = {kHeader};
  int vertices = 0;
  for (const auto& f : faces) {
    for (const auto& v : f) lines.push_back("v " + v);
    vertices += static_cast<int>(f.size());
  }
  lines.push_back("# " + std::to_string(vertices) + " vertices");
  lines.push_back("# 0 normals ");
  int first = 1;
  for (const auto& f : faces) {
    std::string line = "f";
    for (size_t k = 0; k < f.size(); ++k) line += " " + std::to_string(first + static_cast<int>(k));
    lines.push_back(line);
    first += static_cast<int>(f.size());
  }
  lines.push_back("# " + std::to_string(faces.size()) + " elements ");
  return obj_lines(lines);
}

const std::vector<std::vector<std::string>> kOneTriangle = {{"0 0 0", "1 0 0", "1 1 0"}};

// --- 3DFACE in every layout ----------------------------------------------

struct LayoutCase {
  const char* name;
  std::vector<std::string> face;  // the groups of one 3DFACE entity, "0" "3DFACE" first
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class FaceLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FaceLayouts, EveryLayoutGivesTheSameFace) {
  const Converted c = convert(entities(GetParam().face));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.outcome.faces, 1);
  EXPECT_EQ(c.obj, expected_obj(kOneTriangle));
}

const std::vector<std::string> kCorners = {" 10", "0.0", " 20", "0.0", " 30", "0.0", " 11", "1.0", " 21", "0.0",
                                           " 31", "0.0", " 12", "1.0", " 22", "1.0", " 32", "0.0", " 13", "1.0",
                                           " 23", "1.0", " 33", "0.0"};

INSTANTIATE_TEST_SUITE_P(
    Dxf, FaceLayouts,
    ::testing::Values(
        LayoutCase{"FixedLayout", concat({"  0", "3DFACE", "  8", "0"}, kCorners)},
        LayoutCase{"HandleBeforeTheLayer", concat({"  0", "3DFACE", "  5", "2F", "  8", "0"}, kCorners)},
        LayoutCase{"ColourAfterTheLayer", concat({"  0", "3DFACE", "  8", "walls", " 62", "5"}, kCorners)},
        LayoutCase{"SubclassMarkers",
                   concat({"  0", "3DFACE", "  5", "2F", "330", "1F", "100", "AcDbEntity", "  8", "0", "100",
                           "AcDbFace"},
                          kCorners)},
        LayoutCase{"FlagsBeforeCornersInReverseOrder",
                   {"0", "3DFACE", "8", "0", "70", "0", "13", "1", "23", "1", "33", "0", "12", "1", "22", "1", "32",
                    "0", "11", "1", "21", "0", "31", "0", "10", "0", "20", "0", "30", "0"}},
        LayoutCase{"CoordinatesGroupedByAxis",
                   {"0", "3DFACE", "10", "0", "11", "1", "12", "1", "13", "1", "20", "0", "21", "0", "22", "1", "23",
                    "1", "30", "0", "31", "0", "32", "0", "33", "0"}},
        LayoutCase{"MissingCoordinatesAreZero", {"0", "3DFACE", "11", "1", "12", "1", "22", "1"}},
        LayoutCase{"ExtendedDataAfterTheCorners",
                   concat(concat({"  0", "3DFACE", "  8", "0", "  6", "DASHED", " 39", "2.5"}, kCorners),
                          {"1001", "APP", "1000", "note", "1010", "5", "1020", "6", "1030", "7", "1040", "x"})},
        LayoutCase{"ApplicationGroupBeforeTheCorners",
                   concat({"  0", "3DFACE", "102", "{APP", " 10", "99", " 20", "not read", "102", "}", "  8", "0"},
                          kCorners)}));

TEST(AnyLayout, FacesOutsideTheEntitiesSectionAndOtherEntitiesAreNotConverted) {
  const std::vector<std::string> face = concat({"  0", "3DFACE", "  8", "0"}, kCorners);
  std::vector<std::string> file = concat({"  0", "SECTION", "  2", "HEADER"}, face);
  file = concat(file, {"  0", "ENDSEC", "  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  2", "UNPLACED"});
  file = concat(file, face);
  file = concat(file, {"  0", "ENDBLK", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES", "  0", "LINE",
                       " 10", "5", " 11", "6", "  0", "3DFACE", " 10", "1", " 11", "2", " 21", "2", " 12", "3"});
  file = concat(file, {"  0", "ENDSEC", "  0", "EOF", "  0", "3DFACE", " 10", "9"});
  const Converted c = convert(file);
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.obj, expected_obj({{"1 0 0", "2 2 0", "3 0 0"}}));
}

TEST(AnyLayout, NoFaceGivesTheEmptyObjFile) {
  for (const auto& file : {std::vector<std::string>{}, entities({}), std::vector<std::string>{"0", "EOF"}}) {
    const Converted c = convert(file);
    EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone);
    EXPECT_EQ(c.outcome.faces, 0);
    EXPECT_EQ(c.obj, obj_lines({kHeader, "# 0 vertices", "# 0 normals ", "# 0 elements "}));
  }
}

TEST(AnyLayout, NumbersInTheSingleTextForm) {
  const Converted c = convert(entities({"0", "3DFACE", "10", "0.5", "20", "-0.25", "30", "10000000", "11",
                                        "0.1", "21", "1e-05", "31", "12345678", "12", "-1.5E+3", "22", "+2.",
                                        "32", "0.00000015"}));
  EXPECT_EQ(c.obj, expected_obj({{".5 -.25 1E+07", ".1 .00001 1.234568E+07", "-1500 2 1.5E-07"}}));
}

// --- quads -----------------------------------------------------------------

std::vector<std::string> face_of(const std::vector<std::string>& xs) {
  // Four corners on the x axis: x of corners 1 to 4, y and z 0.
  return {"0", "3DFACE", "10", xs[0], "11", xs[1], "12", xs[2], "13", xs[3]};
}

TEST(AnyLayout, QuadsWhereTheFourthCornerDiffers) {
  std::vector<std::string> body = concat(concat(face_of({"1", "2", "3", "3"}), face_of({"1", "2", "3", "4"})),
                                         face_of({"5", "6", "7", "8"}));
  // A face with no fourth corner at all has it equal to the third.
  body = concat(body, {"0", "3DFACE", "10", "9", "11", "10", "12", "11"});
  const Converted quads = convert(entities(body), true);
  EXPECT_EQ(quads.obj, expected_obj({{"1 0 0", "2 0 0", "3 0 0"},
                                     {"1 0 0", "2 0 0", "3 0 0", "4 0 0"},
                                     {"5 0 0", "6 0 0", "7 0 0", "8 0 0"},
                                     {"9 0 0", "10 0 0", "11 0 0"}}));
  EXPECT_NE(quads.obj.find("f 4 5 6 7\r\nf 8 9 10 11\r\nf 12 13 14\r\n# 4 elements "), std::string::npos);
  const Converted triangles = convert(entities(body), false);
  EXPECT_EQ(triangles.obj, expected_obj({{"1 0 0", "2 0 0", "3 0 0"},
                                         {"1 0 0", "2 0 0", "3 0 0"},
                                         {"5 0 0", "6 0 0", "7 0 0"},
                                         {"9 0 0", "10 0 0", "11 0 0"}}));
}

// --- polyface meshes -------------------------------------------------------

std::vector<std::string> vertex(const std::string& x, const std::string& y, const std::string& z) {
  return {"0", "VERTEX", "8", "0", "10", x, "20", y, "30", z, "70", "192"};
}

std::vector<std::string> face_record(const std::vector<std::string>& numbers) {
  std::vector<std::string> out = {"0", "VERTEX", "8", "0", "10", "0", "20", "0", "30", "0", "70", "128"};
  for (size_t k = 0; k < numbers.size(); ++k) {
    out.push_back(std::to_string(71 + k));
    out.push_back(numbers[k]);
  }
  return out;
}

std::vector<std::string> square_mesh(const std::vector<std::vector<std::string>>& faces) {
  std::vector<std::string> mesh = {"0", "POLYLINE", "8", "0", "66", "1", "10", "0", "20", "0", "30", "0",
                                   "70", "64", "71", "4", "72", "2"};
  mesh = concat(mesh, vertex("0", "0", "0"));
  mesh = concat(mesh, vertex("1", "0", "0"));
  mesh = concat(mesh, vertex("1", "1", "0"));
  mesh = concat(mesh, vertex("0", "1", "2"));
  for (const auto& f : faces) mesh = concat(mesh, face_record(f));
  return concat(mesh, {"0", "SEQEND", "8", "0"});
}

TEST(AnyLayout, PolyfaceMeshFacesWithInvisibleEdges) {
  // Negative numbers mark invisible edges; a record of two numbers is an
  // edge and no face.
  const auto body = square_mesh({{"1", "-2", "3"}, {"-1", "3", "4", "-2"}, {"2", "3"}, {"1", "3", "4", "0"}});
  const Converted c = convert(entities(concat(body, face_of({"7", "8", "9", "9"}))), true);
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.obj, expected_obj({{"0 0 0", "1 0 0", "1 1 0"},
                                 {"0 0 0", "1 1 0", "0 1 2", "1 0 0"},
                                 {"0 0 0", "1 1 0", "0 1 2"},
                                 {"7 0 0", "8 0 0", "9 0 0"}}));
  // Other polylines and the vertices after the SEQEND are not faces.
  const Converted plain =
      convert(entities({"0", "POLYLINE", "70", "8", "0", "VERTEX", "10", "1", "70", "128", "71", "1", "72", "1",
                        "73", "1", "0", "SEQEND"}));
  EXPECT_EQ(plain.outcome.faces, 0);
}

TEST(AnyLayout, MeshFaceNamingAMissingVertexIsAFault) {
  std::vector<std::string> body = square_mesh({{"1", "2", "5"}});
  const Converted c = convert(entities(body));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
  // The file starts with 4 lines, the POLYLINE takes 18, the 4 vertices 48,
  // and the 73 group of the face record stands at lines 87 and 88.
  EXPECT_EQ(c.outcome.problem, "line 88: the face names vertex 5 of a polyface mesh that has 4 vertices before it");
}

// --- blocks and INSERTs ----------------------------------------------------

std::vector<std::string> block(const std::string& name, const std::string& bx, const std::string& by,
                               const std::vector<std::string>& body) {
  return concat(concat({"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", bx, "20", by, "30", "0", "3", name},
                       body),
                {"0", "ENDBLK", "8", "0"});
}

std::vector<std::string> insert(const std::string& name, const std::vector<std::string>& groups) {
  return concat({"0", "INSERT", "8", "0", "2", name}, groups);
}

std::vector<std::string> drawing(const std::vector<std::string>& blocks, const std::vector<std::string>& body) {
  return concat(concat(concat({"0", "SECTION", "2", "BLOCKS"}, blocks), {"0", "ENDSEC"}), entities(body));
}

// One face of the block "A": (1,1,0) (2,1,0) (2,2,5).
const std::vector<std::string> kBlockFace = {"0", "3DFACE", "10", "1", "20", "1", "11", "2", "21", "1",
                                             "12", "2", "22", "2", "32", "5"};

struct PlacementCase {
  const char* name;
  std::vector<std::string> groups;               // of the INSERT of "A" (base point 1,1)
  std::vector<std::vector<std::string>> faces;  // expected
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class Placements : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placements, BlockFacesWhereTheInsertPutsThem) {
  const Converted c = convert(drawing(block("A", "1", "1", kBlockFace), insert("a", GetParam().groups)));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.obj, expected_obj(GetParam().faces));
}

INSTANTIATE_TEST_SUITE_P(
    Dxf, Placements,
    ::testing::Values(
        PlacementCase{"AtTheOriginFromTheBasePoint", {}, {{"0 0 0", "1 0 0", "1 1 5"}}},
        PlacementCase{"Moved", {"10", "10", "20", "20", "30", "30"}, {{"10 20 30", "11 20 30", "11 21 35"}}},
        PlacementCase{"Scaled", {"41", "2", "42", "3", "43", "-1"}, {{"0 0 0", "2 0 0", "2 3 -5"}}},
        PlacementCase{"QuarterTurn", {"50", "90"}, {{"0 0 0", "0 1 0", "-1 1 5"}}},
        PlacementCase{"ThirtyDegrees", {"50", "30"}, {{"0 0 0", ".8660254 .5 0", ".3660254 1.366025 5"}}},
        PlacementCase{"TurnsAddUpToWholeTurns", {"50", "-270"}, {{"0 0 0", "0 1 0", "-1 1 5"}}},
        PlacementCase{"ScaledThenTurnedThenMoved",
                      {"10", "5", "41", "2", "50", "180"},
                      {{"5 0 0", "3 0 0", "3 -1 5"}}},
        PlacementCase{"ArrayOfTwoColumnsAndTwoRows",
                      {"70", "2", "71", "2", "44", "10", "45", "100"},
                      {{"0 0 0", "1 0 0", "1 1 5"},
                       {"10 0 0", "11 0 0", "11 1 5"},
                       {"0 100 0", "1 100 0", "1 101 5"},
                       {"10 100 0", "11 100 0", "11 101 5"}}},
        PlacementCase{"ArrayStepsTurnWithTheBlock",
                      {"70", "2", "44", "10", "50", "90"},
                      {{"0 0 0", "0 1 0", "-1 1 5"}, {"0 10 0", "0 11 0", "-1 11 5"}}},
        // Extrusion (0,0,-1): the object x axis is -x, y stays, z is -z.
        PlacementCase{"ExtrusionDown",
                      {"10", "3", "210", "0", "220", "0", "230", "-1"},
                      {{"-3 0 0", "-4 0 0", "-4 1 -5"}}},
        // Extrusion (1,0,0): object x, y, z are world y, z, x.
        PlacementCase{"ExtrusionAlongX",
                      {"10", "3", "210", "2", "220", "0", "230", "0"},
                      {{"0 3 0", "0 4 0", "5 4 1"}}}));

TEST(AnyLayout, NestedBlocksAndMeshesInBlocks) {
  std::vector<std::string> blocks = block("A", "1", "1", kBlockFace);
  // B: A moved by (100,0), then its own mesh.
  blocks = concat(blocks, block("B", "0", "0", concat(insert("A", {"10", "100"}), square_mesh({{"1", "2", "3"}}))));
  const Converted c = convert(drawing(blocks, insert("B", {"20", "1000", "41", "2", "42", "2", "43", "2"})));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.obj, expected_obj({{"200 1000 0", "202 1000 0", "202 1002 10"}, {"0 1000 0", "2 1000 0", "2 1002 0"}}));
}

TEST(AnyLayout, ArraysOfBlocksWithoutFacesAreNotWalked) {
  // 32767 x 32767 copies of 32767 x 32767 copies of nothing, beside a face.
  const std::vector<std::string> huge = {"70", "32767", "71", "32767", "44", "1", "45", "1"};
  std::vector<std::string> blocks = concat(block("EMPTY", "0", "0", {"0", "LINE", "10", "1"}),
                                           block("GRID", "0", "0", insert("EMPTY", huge)));
  const Converted c = convert(drawing(blocks, concat(insert("GRID", huge), face_of({"1", "2", "3", "3"}))));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.obj, expected_obj({{"1 0 0", "2 0 0", "3 0 0"}}));
}

TEST(AnyLayout, DeepNestingNeedsNoCallStack) {
  // Block Bk inserts B(k+1); the last one holds the face.
  constexpr int kDepth = 100000;
  std::vector<std::string> blocks;
  for (int k = 0; k < kDepth; ++k) {
    const auto one = block("B" + std::to_string(k), "0", "0", insert("B" + std::to_string(k + 1), {"10", "1"}));
    blocks.insert(blocks.end(), one.begin(), one.end());
  }
  const auto last = block("B" + std::to_string(kDepth), "0", "0", kBlockFace);
  blocks.insert(blocks.end(), last.begin(), last.end());
  const Converted c = convert(drawing(blocks, insert("B0", {})));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.obj, expected_obj({{"100001 1 0", "100002 1 0", "100002 2 5"}}));
}

struct FaultCase {
  const char* name;
  std::vector<std::string> lines;
  std::string problem;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, OneClearLineAndNothingWrittenBeforeTheFirstFace) {
  const Converted c = convert(GetParam().lines);
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
  EXPECT_EQ(c.outcome.problem, GetParam().problem);
  EXPECT_EQ(c.obj, "");
}

INSTANTIATE_TEST_SUITE_P(
    Dxf, Faults,
    ::testing::Values(
        FaultCase{"CoordinateNotANumber", entities({"0", "3DFACE", "8", "0", "10", "1.O"}),
                  "line 10: the value of group 10, \"1.O\", is not a number"},
        FaultCase{"CodeNotAWholeNumber", entities({"0", "3DFACE", "x10", "1"}),
                  "line 7: the group code \"x10\" is not a whole number"},
        FaultCase{"MeshFlagsNotAWholeNumber", entities({"0", "POLYLINE", "70", "sixty-four"}),
                  "line 8: the value of group 70, \"sixty-four\", is not a whole number"},
        FaultCase{"BlockInsertsItself", drawing(block("A", "0", "0", insert("A", {})), insert("A", {})),
                  "line 26: the block \"A\" inserts itself: \"A\" -> \"A\""},
        FaultCase{"UndefinedBlock", entities(insert("NONE", {})),
                  "line 10: the INSERT names the block \"NONE\", which is not defined before it"},
        FaultCase{"BlockDefinedTwice", drawing(concat(block("A", "0", "0", {}), block("a", "0", "0", {})), {}),
                  "line 30: the block \"a\" is defined a second time"}));

TEST(AnyLayout, BlocksInsertingEachOtherName) {
  std::vector<std::string> blocks = concat(block("A", "0", "0", concat(kBlockFace, insert("B", {}))),
                                           block("B", "0", "0", insert("C", {})));
  blocks = concat(blocks, block("C", "0", "0", insert("a", {})));
  const Converted c = convert(drawing(blocks, insert("A", {})));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
  EXPECT_NE(c.outcome.problem.find("the block \"A\" inserts itself: \"A\" -> \"B\" -> \"C\" -> \"A\""),
            std::string::npos)
      << c.outcome.problem;
}

TEST(AnyLayout, FaultAfterAFaceLeavesTheFacesWrittenWithoutTheCounts) {
  const Converted c = convert(entities(concat(face_of({"1", "2", "3", "3"}), {"0", "3DFACE", "10", "?"})));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
  EXPECT_EQ(c.obj, obj_lines({kHeader, "v 1 0 0", "v 2 0 0", "v 3 0 0"}));
}

// Takes `room` bytes, then fails every write.
class FillingSink : public ByteSink {
 public:
  explicit FillingSink(size_t room) : room_(room) {}
  bool write(const uint8_t*, size_t n) override {
    if (n > room_) return false;
    room_ -= n;
    return true;
  }
  std::string problem() const override { return "No space left on device"; }

 private:
  size_t room_;
};

// Faces on the x axis, every third one a quad.
std::vector<std::string> many_faces(int count, std::vector<std::vector<std::string>>* expected) {
  std::vector<std::string> body;
  for (int i = 0; i < count; ++i) {
    const std::string a = std::to_string(i), b = std::to_string(i + 1), c = std::to_string(i + 2);
    const std::string d = i % 3 == 0 ? std::to_string(i + 3) : c;
    const auto face = face_of({a, b, c, d});
    body.insert(body.end(), face.begin(), face.end());
    if (expected != nullptr) {
      std::vector<std::string> corners = {a + " 0 0", b + " 0 0", c + " 0 0"};
      if (d != c) corners.push_back(d + " 0 0");
      expected->push_back(corners);
    }
  }
  return entities(body);
}

TEST(AnyLayout, OutputFailureIsReportedWheneverItComes) {
  // Before the first batch is full, and while batches are being written.
  const std::string dxf = join_lines(many_faces(30000, nullptr), "\n");
  for (size_t room : {size_t{0}, size_t{100}, size_t{300000}, size_t{700000}}) {
    MemorySource source(dxf);
    FillingSink sink(room);
    const AnyLayoutOutcome o = convert_any_layout(source, sink, {});
    EXPECT_EQ(o.status, AnyLayoutOutcome::Status::kOutputFailed) << room;
    EXPECT_EQ(o.problem, "No space left on device") << room;
  }
}

TEST(AnyLayout, ManyBatchesOfTrianglesAndQuadsInOrder) {
  std::vector<std::vector<std::string>> expected;
  const auto dxf = many_faces(3 * static_cast<int>(ObjWriter::kBatchFaces) + 17, &expected);
  const Converted c = convert(dxf, true);
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_TRUE(c.obj == expected_obj(expected)) << "the OBJ files differ";
}

// Damaged drawings: lines replaced by tokens that matter to the reader,
// dropped or doubled. Every run ends, with the OBJ file complete or one
// problem told; the sink takes at most 4 MB, so a damage that multiplies the
// faces ends as a failed write.
TEST(AnyLayout, DamagedDrawingsEndWithAnOutcome) {
  std::vector<std::string> blocks = block("A", "1", "1", concat(kBlockFace, square_mesh({{"1", "-2", "3", "4"}})));
  blocks = concat(blocks, block("B", "0", "0", insert("A", {"70", "2", "44", "3", "50", "30"})));
  const std::vector<std::string> base = drawing(
      blocks, concat(concat(concat(face_of({"1", "2", "3", "4"}), insert("B", {"10", "5", "71", "2", "45", "1"})),
                            square_mesh({{"1", "2", "3"}, {"2", "3", "4", "-1"}})),
                     insert("A", {"210", "0", "220", "1", "230", "1"})));
  const char* const values[] = {"0",      "-5",     "32767",  "1e30",   "abc",    "",       "3DFACE", "INSERT",
                                "BLOCK",  "ENDBLK", "SEQEND", "VERTEX", "POLYLINE", "A",    "B",      "128",
                                "64",     "192",    "ENDSEC", "SECTION", "ENTITIES", "BLOCKS", "EOF", "{APP", "}"};
  const char* const codes[] = {"0", "2", "8", "10", "13", "23", "33", "41", "44", "50", "70", "71", "72", "74",
                               "102", "210", "230", "1001", "-1", "x"};
  uint64_t state = 99;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (int run = 0; run < 3000; ++run) {
    std::vector<std::string> lines = base;
    const int edits = 1 + static_cast<int>(next() % 3);
    for (int e = 0; e < edits && lines.size() >= 2; ++e) {
      // Most edits keep codes and values on their lines: a group's value or
      // code replaced, a group dropped or doubled; some cut a line out.
      const size_t at = (next() % (lines.size() / 2)) * 2;
      const auto pair = lines.begin() + static_cast<std::ptrdiff_t>(at);
      switch (next() % 5) {
        case 0: lines[at + 1] = values[next() % std::size(values)]; break;
        case 1: lines[at] = codes[next() % std::size(codes)]; break;
        case 2: lines.erase(pair, pair + 2); break;
        case 3: lines.insert(pair, {lines[at], lines[at + 1]}); break;
        default: lines.erase(pair); break;
      }
    }
    MemorySource source(join_lines(lines, "\n"));
    class CappedSink : public MemorySink {
     public:
      bool write(const uint8_t* bytes, size_t n) override {
        return bytes_kept() + n <= (4u << 20) && MemorySink::write(bytes, n);
      }
      size_t bytes_kept() const { return bytes().size(); }
    } sink;
    AnyLayoutOptions options;
    options.quads = run % 2 == 1;
    const AnyLayoutOutcome o = convert_any_layout(source, sink, options);
    switch (o.status) {
      case AnyLayoutOutcome::Status::kDone:
        ASSERT_TRUE(sink.bytes().ends_with(" elements \r\n")) << "run " << run;
        break;
      case AnyLayoutOutcome::Status::kUnreadable:
      case AnyLayoutOutcome::Status::kOutputFailed:
        ASSERT_FALSE(o.problem.empty()) << "run " << run;
        break;
      case AnyLayoutOutcome::Status::kStopped:
        FAIL() << "run " << run << ": a memory source never asks to stop";
    }
  }
}

// Where the fixed layout reads a file, both conversions write the same bytes.
TEST(AnyLayout, SameBytesAsTheFixedLayoutRoutine) {
  TempDir dir;
  const std::string dxf = dir.file("in.dxf");
  ASSERT_TRUE(write_dxf(dxf.c_str(), 20000));
  ConversionRun run;
  run.run(dxf, dir.file("fixed.obj"));
  ASSERT_TRUE(run.parked);
  const std::string fixed = read_file(dir.file("fixed.obj"));
  ASSERT_NE(fixed.find("# 20000 elements "), std::string::npos);
  MemorySource source(read_file(dxf), 4093);
  MemorySink sink;
  const AnyLayoutOutcome o = convert_any_layout(source, sink, {});
  EXPECT_EQ(o.faces, 20000);
  EXPECT_TRUE(sink.bytes() == fixed) << "the two OBJ files differ";
}

}  // namespace
}  // namespace facetor::testing
