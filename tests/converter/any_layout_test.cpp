// The conversion of DXF files read as groups: faces in every group layout,
// four-cornered faces and n-gons, polyface and polygon meshes, MESH
// entities, blocks placed by INSERTs, layers and colours, Y up, what is not
// converted, drawings cut short, stop requests, the limits of an OBJ file,
// and the faults it reports.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "converter/drawing/any_layout_reader.h"
#include "converter/drawing/insert_transform.h"
#include "runtime/number_text.h"
#include "tests/support/conversion_harness.h"
#include "tests/support/dxf_fixture.h"
#include "tests/support/stopping_source.h"

namespace facetor::testing {
namespace {

struct Converted {
  // The outcome, the OBJ text and the material library of one run are kept together, so that a
  // test can check what was written even when the status tells of a fault or a failed write.
  AnyLayoutOutcome outcome;
  std::string obj;
  std::string mtl;
};

AnyLayoutOptions quads_option() {
  // With quads set, a face of more than three corners stays one "f" line. Left unset, a face of n
  // corners comes out as n - 2 triangles, so a pentagon gives 3 and a four-cornered face 2.
  AnyLayoutOptions options;
  options.quads = true;
  return options;
}

Converted convert(const std::vector<std::string>& lines, AnyLayoutOptions options = {},
                  const std::string& end = "\r\n") {
  // The sources and sinks live only for this call; the texts are copied into the result before
  // they go. The line end is a parameter because drawings come with CR LF as well as LF, while the
  // OBJ text expected is the same.
  MemorySource source(join_lines(lines, end));
  MemorySink sink;
  MemorySink mtl;
  // A non-null materials pointer works here only as a switch: it is replaced by the local sink, so
  // the sink the caller passed is never written to. With a null pointer no library is asked for
  // and mtl stays empty.
  if (options.materials != nullptr) options.materials = &mtl;
  Converted c;
  c.outcome = convert_any_layout(source, sink, options);
  c.obj = sink.bytes();
  c.mtl = mtl.bytes();
  return c;
}

std::vector<std::string> entities(const std::vector<std::string>& body) {
  return concat(concat({"  0", "SECTION", "  2", "ENTITIES"}, body), {"  0", "ENDSEC", "  0", "EOF"});
}

// What one entity (or one placed copy of one) writes: its vertices, then
// its faces naming them from 1, in the group of its layer.
struct Piece {
  // Coordinates as the converter should spell them, without the leading "v ". They are compared as
  // text, so "1.0" in place of "1" would fail a test.
  std::vector<std::string> vertices;
  // Corner numbers count from 1 inside the piece. obj_of() adds the number of vertices of the
  // pieces before, so the same piece can stand at any place in the expected file.
  std::vector<std::vector<int>> faces;
  std::string group = "0";
};

// The OBJ file of the pieces, in order: a "g" line where the group of the
// faces changes, the count lines at the end.
std::string obj_of(const std::vector<Piece>& pieces) {
  std::vector<std::string> lines = {kHeader};
  // Vertices of the pieces already written. A triangle that follows another one has base 3, so its
  // face {1, 2, 3} becomes "f 4 5 6".
  int base = 0;
  int faces = 0;
  std::string group;
  for (const Piece& p : pieces) {
    for (const auto& v : p.vertices) lines.push_back("v " + v);
    // A piece without faces starts no group, and a run of pieces on one layer shares a single "g"
    // line. The group starts out empty, so the first piece with faces gets its line even on layer
    // 0.
    if (!p.faces.empty() && p.group != group) {
      lines.push_back("g " + p.group);
      group = p.group;
    }
    for (const auto& f : p.faces) {
      std::string line = "f";
      for (int n : f) line += " " + std::to_string(base + n);
      lines.push_back(line);
      ++faces;
    }
    // Moves on only after the faces of the piece are written, as those still count from the old
    // base. At the end base is also the number for the "vertices" line.
    base += static_cast<int>(p.vertices.size());
  }
  lines.push_back("# " + std::to_string(base) + " vertices");
  lines.push_back("# 0 normals ");
  lines.push_back("# " + std::to_string(faces) + " elements ");
  return obj_lines(lines);
}

Piece triangle(const std::string& a, const std::string& b, const std::string& c) { return {{a, b, c}, {{1, 2, 3}}}; }
// The split is a fan from the first corner: 1 2 3, then 1 3 4. The order matters, since a split
// along the other diagonal would cover the same corners but give other "f" lines.
Piece quad_as_triangles(const std::vector<std::string>& v) { return {v, {{1, 2, 3}, {1, 3, 4}}}; }
Piece quad_whole(const std::vector<std::string>& v) { return {v, {{1, 2, 3, 4}}}; }

// The OBJ file read back: vertices as numbers, faces as their vertex
// numbers, and the group of each face.
struct ParsedObj {
  // Kept in file order, so the vertex that an "f" line calls n is vertices[n - 1].
  std::vector<Point3> vertices;
  std::vector<std::vector<int64_t>> faces;
  // Runs parallel to faces, as does materials: entry k holds the group in force when face k was
  // read. An empty material means that no "usemtl" line came before the face.
  std::vector<std::string> groups;
  std::vector<std::string> materials;
};

// Reads the lines it knows by their first word and passes over the rest, such as the header and
// the count lines. Each line, the last one too, has to end in CR LF, because the position moves on
// from where that pair is found.
ParsedObj parsed(const std::string& obj) {
  ParsedObj out;
  std::string group, material;
  size_t at = 0;
  while (at < obj.size()) {
    const size_t end = obj.find("\r\n", at);
    const std::string line = obj.substr(at, end - at);
    at = end + 2;
    if (line.starts_with("v ")) {
      Point3 p;
      const char* s = line.c_str() + 2;
      for (double& c : p) {
        char* next;
        // strtod leaves next just behind the number it read and skips leading blanks itself, so
        // the three coordinates are taken one after another without looking for the spaces between
        // them.
        c = std::strtod(s, &next);
        s = next;
      }
      out.vertices.push_back(p);
    } else if (line.starts_with("g ")) {
      group = line.substr(2);
    } else if (line.starts_with("usemtl ")) {
      material = line.substr(7);
    } else if (line.starts_with("f ")) {
      std::vector<int64_t> f;
      // Starts at the blank behind the "f", which strtoll skips along with the blanks between the
      // numbers.
      const char* s = line.c_str() + 1;
      char* next;
      // The loop ends when strtoll finds no further number and leaves next where it began. That
      // way triangles, four-cornered faces and n-gons are read alike, without a count of corners.
      for (int64_t n; (n = std::strtoll(s, &next, 10)), next != s; s = next) f.push_back(n);
      out.faces.push_back(f);
      out.groups.push_back(group);
      out.materials.push_back(material);
    }
  }
  return out;
}

// Takes `room` bytes, then fails every write.
class FillingSink : public ByteSink {
 public:
  explicit FillingSink(size_t room) : room_(room) {}
  bool write(const uint8_t*, size_t n) override {
    // A write that does not fit is refused whole and takes nothing from room_. The room is
    // therefore an upper bound of the bytes accepted, not the exact place of the failure.
    if (n > room_) return false;
    room_ -= n;
    return true;
  }
  // The converter is expected to hand this text on as the problem of its outcome; for the material
  // library it stands behind the prefix "the material library: ".
  std::string problem() const override { return "No space left on device"; }

 private:
  size_t room_;
};

// The one result all the layouts below must give, compared byte for byte. Their fourth corner
// equals the third or is missing, so each gives one triangle and not two.
const std::vector<Piece> kOneTriangle = {triangle("0 0 0", "1 0 0", "1 1 0")};

// --- 3DFACE in every layout ----------------------------------------------

struct LayoutCase {
  const char* name;
  std::vector<std::string> face;  // the groups of one 3DFACE entity, "0" "3DFACE" first
};

// GoogleTest finds this overload by the type of its argument, so it has to stay in the same
// namespace as the struct. Without it the bytes of the struct would be printed as the name of a
// failing parameter.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class FaceLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FaceLayouts, EveryLayoutGivesTheSameFace) {
  const Converted c = convert(entities(GetParam().face));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  // No warning is allowed either: extended data, application groups and subclass markers are
  // ordinary parts of a drawing and must be passed over silently.
  EXPECT_TRUE(c.outcome.warnings.empty());
  EXPECT_EQ(c.outcome.faces, 1);
  EXPECT_EQ(c.obj, obj_of(kOneTriangle));
}

// The tens digit of the code tells the axis and the units digit the corner: 10, 20, 30 are x, y, z
// of the first corner and 13, 23, 33 those of the fourth. Here the fourth repeats the third, which
// makes the face a triangle.
const std::vector<std::string> kCorners = {" 10", "0.0", " 20", "0.0", " 30", "0.0", " 11", "1.0", " 21", "0.0",
                                           " 31", "0.0", " 12", "1.0", " 22", "1.0", " 32", "0.0", " 13", "1.0",
                                           " 23", "1.0", " 33", "0.0"};

// Some cases hold values that would be faults if they were read as coordinates: "not read" under
// code 20 inside the application group, and "x" under code 1040 in the extended data. In
// MissingCoordinatesAreZero only 11, 12 and 22 are given; the first corner becomes 0 0 0, the
// second 1 0 0, the third 1 1 0, and the absent fourth counts as the third.
INSTANTIATE_TEST_SUITE_P(
    Dxf, FaceLayouts,
    ::testing::Values(
        LayoutCase{"FixedLayout", concat({"  0", "3DFACE", "  8", "0"}, kCorners)},
        LayoutCase{"HandleBeforeTheLayer", concat({"  0", "3DFACE", "  5", "2F", "  8", "0"}, kCorners)},
        LayoutCase{"ColourAfterTheLayer", concat({"  0", "3DFACE", "  8", "0", " 62", "5"}, kCorners)},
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
                          kCorners)},
        // The layer of the first subclass only: a group 8 after another
        // subclass marker is that subclass's.
        LayoutCase{"LayerGroupOfAnotherSubclass",
                   concat({"  0", "3DFACE", "100", "AcDbEntity", "  8", "0", "100", "AcDbFace", "  8", "OTHER"},
                          kCorners)}));

TEST(AnyLayout, FacesOutsideTheEntitiesSectionAndOtherEntitiesAreNotConverted) {
  const std::vector<std::string> face = concat({"  0", "3DFACE", "  8", "0"}, kCorners);
  // A face in the HEADER section is neither converted nor counted in the warning; the one face
  // that the warning tells of is that of the block.
  std::vector<std::string> file = concat({"  0", "SECTION", "  2", "HEADER"}, face);
  file = concat(file, {"  0", "ENDSEC", "  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  2", "UNPLACED"});
  file = concat(file, face);
  // The LINE uses codes 10 and 11 too, and its 5 and 6 must not leak into the next face. That face
  // gives no 20, 12 is its last group, and it must come out as 1 0 0, 2 2 0, 3 0 0.
  file = concat(file, {"  0", "ENDBLK", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES", "  0", "LINE",
                       " 10", "5", " 11", "6", "  0", "3DFACE", " 10", "1", " 11", "2", " 21", "2", " 12", "3"});
  // What stands behind the EOF group is not read: a face there with x 9 would otherwise show up in
  // the OBJ text.
  file = concat(file, {"  0", "ENDSEC", "  0", "EOF", "  0", "3DFACE", " 10", "9"});
  const Converted c = convert(file);
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.obj, obj_of({triangle("1 0 0", "2 2 0", "3 0 0")}));
  EXPECT_EQ(c.outcome.warnings, std::vector<std::string>{"not converted: 1 face in 1 block that no INSERT places"});
}

TEST(AnyLayout, NoFaceGivesTheEmptyObjFileAndAWarning) {
  // The second file has no section at all, only its EOF group. It still counts as a drawing that
  // ends properly, so truncated must stay false, unlike for a file without any group.
  for (const auto& file : {entities({"0", "LINE", "10", "1"}), std::vector<std::string>{"0", "EOF"}}) {
    const Converted c = convert(file);
    EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone);
    EXPECT_EQ(c.outcome.faces, 0);
    EXPECT_FALSE(c.outcome.truncated);
    ASSERT_EQ(c.outcome.warnings.size(), 1u);
    EXPECT_TRUE(c.outcome.warnings[0].starts_with("no face found")) << c.outcome.warnings[0];
    // The file is complete although it is empty: header and the three count lines with zeros. This
    // is how a drawing without faces differs from a fault, which leaves out the counts.
    EXPECT_EQ(c.obj, obj_lines({kHeader, "# 0 vertices", "# 0 normals ", "# 0 elements "}));
  }
}

TEST(AnyLayout, AFileWithoutGroupsIsNoDrawing) {
  // The first text has no bytes and the second only blank lines; each gets its own problem. In
  // both cases the sink must stay untouched, without even the header.
  for (const std::string text : {"", "\r\n\r\n  \n"}) {
    MemorySource source(text);
    MemorySink sink;
    const AnyLayoutOutcome o = convert_any_layout(source, sink, {});
    EXPECT_EQ(o.status, AnyLayoutOutcome::Status::kUnreadable);
    EXPECT_EQ(o.problem, text.empty() ? "the file is empty" : "the file holds no DXF groups");
    EXPECT_EQ(sink.bytes(), "");
  }
}

// Each coordinate is the double nearest to its text, written as the
// shortest text that reads back to it, with a digit before the point.
TEST(AnyLayout, NumbersInTheShortestTextForm) {
  // The shorter of the plain and the exponent form is wanted: 10000000 becomes 1e+07, while
  // 12345678 stays as it is. A sign or a bare point is accepted on input ("+2." gives 2), "-0.0"
  // is written as 0, and 1e-320, below the normal range of a double, is a number and not a fault.
  // 123456789012345678 has no double of its own; the shortest text of the nearest one is
  // 123456789012345680.
  const Converted c = convert(entities(
      {"0", "3DFACE", "10", "0.5", "20", "-0.25", "30", "10000000", "11", "0.1", "21", "1e-05", "31", "12345678",
       "12", "-1.5E+3", "22", "+2.", "32", "0.00000015", "0", "3DFACE", "10", "4123456.789", "20",
       "156.17205473264644", "30", "-0.0", "11", "123456789012345678", "21", "1e-320", "31", ".000123456", "12",
       "3.0e12", "22", "-1E20", "32", "0.66666666666666663"}));
  EXPECT_EQ(c.obj, obj_of({triangle("0.5 -0.25 1e+07", "0.1 1e-05 12345678", "-1500 2 1.5e-07"),
                           triangle("4123456.789 156.17205473264644 0", "123456789012345680 1e-320 0.000123456",
                                    "3e+12 -1e+20 0.6666666666666666")}));
}

// --- four-cornered faces ---------------------------------------------------

std::vector<std::string> face_of(const std::vector<std::string>& xs) {
  // Four corners on the x axis: x of corners 1 to 4, y and z 0.
  return {"0", "3DFACE", "10", xs[0], "11", xs[1], "12", xs[2], "13", xs[3]};
}

TEST(AnyLayout, FourCornersAsTwoTrianglesOrWhole) {
  // The first face repeats x 3 as its fourth corner and stays a triangle with three vertices, also
  // with quads on. The two after it have four different corners.
  std::vector<std::string> body = concat(concat(face_of({"1", "2", "3", "3"}), face_of({"1", "2", "3", "4"})),
                                         face_of({"5", "6", "7", "8"}));
  // A face with no fourth corner at all has it equal to the third.
  body = concat(body, {"0", "3DFACE", "10", "9", "11", "10", "12", "11"});
  const Piece first = triangle("1 0 0", "2 0 0", "3 0 0");
  const Piece last = triangle("9 0 0", "10 0 0", "11 0 0");
  const Converted quads = convert(entities(body), quads_option());
  EXPECT_EQ(quads.obj, obj_of({first, quad_whole({"1 0 0", "2 0 0", "3 0 0", "4 0 0"}),
                               quad_whole({"5 0 0", "6 0 0", "7 0 0", "8 0 0"}), last}));
  EXPECT_EQ(quads.outcome.faces, 4);
  const Converted triangles = convert(entities(body));
  EXPECT_EQ(triangles.obj, obj_of({first, quad_as_triangles({"1 0 0", "2 0 0", "3 0 0", "4 0 0"}),
                                   quad_as_triangles({"5 0 0", "6 0 0", "7 0 0", "8 0 0"}), last}));
  // One triangle from the first face, two from each of the next two and one from the last make 6
  // faces. Their vertices are 3 + 4 + 4 + 3 = 14: splitting a face repeats no vertex.
  EXPECT_EQ(triangles.outcome.faces, 6);
  EXPECT_EQ(triangles.outcome.vertices, 14);
}

// --- polyface meshes -------------------------------------------------------

std::vector<std::string> vertex(const std::string& x, const std::string& y, const std::string& z) {
  // Flags 192 (128 + 64) mark a vertex that gives a position, while 128 alone marks a face record.
  // The vertex takes 12 lines, which the line numbers in the expected messages count on.
  return {"0", "VERTEX", "8", "0", "10", x, "20", y, "30", z, "70", "192"};
}

std::vector<std::string> face_record(const std::vector<std::string>& numbers, const std::string& colour = "") {
  // The record carries a position of 0 0 0 like a vertex does. It must not be taken for one, or
  // the vertex numbers of the faces would shift.
  std::vector<std::string> out = {"0", "VERTEX", "8", "0", "10", "0", "20", "0", "30", "0", "70", "128"};
  if (!colour.empty()) out = concat(out, {"62", colour});
  for (size_t k = 0; k < numbers.size(); ++k) {
    // The corners go under codes 71, 72, 73 and 74 in turn, so numbers may hold up to four
    // entries. With fewer, the codes left over are absent and not zero, and the converter has to
    // accept both.
    out.push_back(std::to_string(71 + k));
    out.push_back(numbers[k]);
  }
  return out;
}

std::vector<std::string> square_mesh(const std::vector<std::vector<std::string>>& faces,
                                     const std::string& layer = "0") {
  // Flags 64 make the POLYLINE a polyface mesh. The 72 group stays at 2 however many records are
  // passed, and the tests with one or five records still expect all of them, so the faces cannot
  // be ended by that count.
  std::vector<std::string> mesh = {"0", "POLYLINE", "8", layer, "66", "1", "10", "0", "20", "0", "30", "0",
                                   "70", "64", "71", "4", "72", "2"};
  mesh = concat(mesh, vertex("0", "0", "0"));
  mesh = concat(mesh, vertex("1", "0", "0"));
  mesh = concat(mesh, vertex("1", "1", "0"));
  mesh = concat(mesh, vertex("0", "1", "2"));
  for (const auto& f : faces) mesh = concat(mesh, face_record(f));
  // The SEQEND is the last four lines. The materials test relies on that when it inserts another
  // face record at end() - 4.
  return concat(mesh, {"0", "SEQEND", "8", "0"});
}

const std::vector<std::string> kSquare = {"0 0 0", "1 0 0", "1 1 0", "0 1 2"};

TEST(AnyLayout, PolyfaceMeshesShareTheirVertices) {
  // Negative numbers mark invisible edges; a record of two numbers is an
  // edge and no face; one whose fourth vertex is its third is a triangle.
  const auto body = square_mesh({{"1", "-2", "3"}, {"-1", "3", "4", "-2"}, {"2", "3"}, {"1", "3", "4", "0"},
                                 {"1", "2", "4", "4"}});
  // The face behind the mesh checks the numbering after shared vertices: the mesh writes its four
  // vertices once for all its records, so this face must name 5, 6 and 7.
  const std::vector<std::string> file = entities(concat(body, face_of({"7", "8", "9", "9"})));
  const Converted c = convert(file);
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  const Piece after = triangle("7 0 0", "8 0 0", "9 0 0");
  // The record {-1, 3, 4, -2} gives 1 3 4 and 1 4 2: the signs are dropped and the fan starts at
  // the first corner. A fourth number of 0 means no fourth corner, so {1, 3, 4, 0} gives a single
  // triangle.
  EXPECT_EQ(c.obj, obj_of({{kSquare, {{1, 2, 3}, {1, 3, 4}, {1, 4, 2}, {1, 3, 4}, {1, 2, 4}}}, after}));
  const Converted quads = convert(file, quads_option());
  EXPECT_EQ(quads.obj, obj_of({{kSquare, {{1, 2, 3}, {1, 3, 4, 2}, {1, 3, 4}, {1, 2, 4}}}, after}));
  // Other polylines and the vertices after the SEQEND are not faces.
  const Converted plain =
      convert(entities({"0", "POLYLINE", "70", "8", "0", "VERTEX", "10", "1", "70", "128", "71", "1", "72", "1",
                        "73", "1", "0", "SEQEND"}));
  EXPECT_EQ(plain.outcome.faces, 0);
}

TEST(AnyLayout, MeshFaceNamingAMissingVertexIsAFault) {
  std::vector<std::string> body = square_mesh({{"1", "2", "5"}});
  // The mesh has vertices 1 to 4 and the record names 5. An OBJ file with such a number would
  // point at a vertex of a later entity or at none, so the conversion has to end with a fault.
  const Converted c = convert(entities(body));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
  // The file starts with 4 lines, the POLYLINE takes 18, the 4 vertices 48,
  // and the 73 group of the face record stands at lines 87 and 88.
  EXPECT_EQ(c.outcome.problem, "line 88: the face names vertex 5 of a polyface mesh that has 4 vertices before it");
}

// --- polygon meshes ----------------------------------------------------------

// A polygon mesh of 3 x 2 vertices, (m, n) at (m, n, m + n): vertex
// number m * 2 + n + 1.
std::vector<std::string> polygon_mesh(const std::string& flags) {
  // Groups 71 and 72 give the size as M = 3 and N = 2. The size in N is element 11 of this list,
  // which the test of a mesh with too few vertices overwrites by its index.
  std::vector<std::string> mesh = {"0", "POLYLINE", "8", "0", "66", "1", "70", flags, "71", "3", "72", "2"};
  // The vertices run with n fastest, as the cells in the cases below assume: (1, 0) is the third
  // vertex written and (1, 1) the fourth.
  for (int m = 0; m < 3; ++m) {
    for (int n = 0; n < 2; ++n) {
      mesh = concat(mesh, {"0", "VERTEX", "10", std::to_string(m), "20", std::to_string(n), "30",
                           std::to_string(m + n), "70", "64"});
    }
  }
  return concat(mesh, {"0", "SEQEND"});
}

const std::vector<std::string> kGrid = {"0 0 0", "0 1 1", "1 0 1", "1 1 2", "2 0 2", "2 1 3"};

struct PolygonMeshCase {
  const char* name;
  // The value of group 70: 16 marks a polygon mesh, 1 more closes it in M and 32 more in N. So 17
  // is closed in M, 48 in N and 49 in both.
  const char* flags;
  // The cell at (0, 0) has the corners (0,0), (1,0), (1,1) and (0,1), which are vertices 1, 3, 4
  // and 2. In a closed direction the last cell wraps to index 0: at m = 2 it is 5, 1, 2, 6.
  std::vector<std::vector<int>> cells;  // in order, each (m,n) (m+1,n) (m+1,n+1) (m,n+1)
};

void PrintTo(const PolygonMeshCase& c, std::ostream* os) { *os << c.name; }

class PolygonMeshes : public ::testing::TestWithParam<PolygonMeshCase> {};

TEST_P(PolygonMeshes, OneFourCorneredFacePerCell) {
  const Converted quads = convert(entities(polygon_mesh(GetParam().flags)), quads_option());
  EXPECT_EQ(quads.outcome.status, AnyLayoutOutcome::Status::kDone) << quads.outcome.problem;
  // The six vertices are written once, also for a closed mesh: a wrapping cell names the first row
  // or column again instead of copying its vertices.
  EXPECT_EQ(quads.obj, obj_of({{kGrid, GetParam().cells}}));
  std::vector<std::vector<int>> triangles;
  for (const auto& q : GetParam().cells) {
    // Each cell is split from its first corner, so {1, 3, 4, 2} becomes 1 3 4 and 1 4 2, the same
    // rule as for a 3DFACE and a face record.
    triangles.push_back({q[0], q[1], q[2]});
    triangles.push_back({q[0], q[2], q[3]});
  }
  EXPECT_EQ(convert(entities(polygon_mesh(GetParam().flags))).obj, obj_of({{kGrid, triangles}}));
}

INSTANTIATE_TEST_SUITE_P(
    Dxf, PolygonMeshes,
    ::testing::Values(PolygonMeshCase{"Open", "16", {{1, 3, 4, 2}, {3, 5, 6, 4}}},
                      PolygonMeshCase{"ClosedInM", "17", {{1, 3, 4, 2}, {3, 5, 6, 4}, {5, 1, 2, 6}}},
                      PolygonMeshCase{"ClosedInN", "48", {{1, 3, 4, 2}, {2, 4, 3, 1}, {3, 5, 6, 4}, {4, 6, 5, 3}}},
                      PolygonMeshCase{"ClosedInBoth",
                                      "49",
                                      {{1, 3, 4, 2}, {2, 4, 3, 1}, {3, 5, 6, 4}, {4, 6, 5, 3}, {5, 1, 2, 6},
                                       {6, 2, 1, 5}}}));

TEST(AnyLayout, PolygonMeshWithFewerVerticesThanItsSizeIsAFault) {
  std::vector<std::string> mesh = polygon_mesh("16");
  mesh[11] = "4";  // 3 x 4 vertices said, 6 given
  const Converted c = convert(entities(mesh));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
  EXPECT_EQ(c.outcome.problem, "line 6: the polygon mesh of 3 x 4 vertices has only 6");
}

// --- MESH entities -----------------------------------------------------------

// A MESH as programs write it, with a proxy-graphics count (92) in its
// entity subclass, edges, creases and overrides after its face list.
std::vector<std::string> mesh_entity(const std::vector<std::string>& faces, const std::string& layer = "0") {
  // Code 92 occurs twice. The 999 stands in the entity subclass and must not be taken for the
  // number of vertices; only the 92 behind the AcDbSubDMesh marker, 5, is that. Code 90 likewise
  // comes again behind the face list, among the edges and overrides.
  std::vector<std::string> mesh = {"0", "MESH", "5", "2A", "100", "AcDbEntity", "8", layer, "92", "999", "100",
                                   "AcDbSubDMesh", "71", "2", "72", "0", "91", "3", "92", "5"};
  for (const char* p : {"0 0 0", "4 0 0", "4 4 0", "0 4 0", "2 6 1"}) {
    const std::string xyz = p;
    // Works because each coordinate is a single digit, at characters 0, 2 and 4 of the text. A
    // point with a longer or negative number would be cut wrongly.
    mesh = concat(mesh, {"10", xyz.substr(0, 1), "20", xyz.substr(2, 1), "30", xyz.substr(4, 1)});
  }
  // The 93 group counts the numbers in the face list and not the faces. The list is flat: the
  // number of corners of a face, then its vertices counted from 0. kMeshFaces has 4 + 5 + 6 = 15
  // entries for three faces.
  mesh = concat(mesh, {"93", std::to_string(faces.size())});
  for (const auto& v : faces) mesh = concat(mesh, {"90", v});
  return concat(mesh, {"94", "1", "90", "0", "90", "1", "95", "1", "140", "0.5", "90", "1", "91", "0", "92", "1",
                       "90", "0", "63", "5"});
}

const std::vector<std::string> kMeshVertices = {"0 0 0", "4 0 0", "4 4 0", "0 4 0", "2 6 1"};
// A triangle, a quad and a pentagon.
const std::vector<std::string> kMeshFaces = {"3", "0", "1", "4", "4", "0", "1", "2", "3",
                                             "5", "3", "2", "4", "1", "0"};

TEST(AnyLayout, MeshEntitiesWithFacesOfAnyCornerCount) {
  const Converted quads = convert(entities(mesh_entity(kMeshFaces)), quads_option());
  EXPECT_EQ(quads.outcome.status, AnyLayoutOutcome::Status::kDone) << quads.outcome.problem;
  // Vertex numbers go from counting at 0 to counting at 1: the entry 3, 0, 1, 4 is a triangle
  // written as 1 2 5. The pentagon 3, 2, 4, 1, 0 becomes 4 3 5 2 1, and without quads the fan 4 3
  // 5, 4 5 2, 4 2 1.
  EXPECT_EQ(quads.obj, obj_of({{kMeshVertices, {{1, 2, 5}, {1, 2, 3, 4}, {4, 3, 5, 2, 1}}}}));
  const Converted triangles = convert(entities(mesh_entity(kMeshFaces)));
  EXPECT_EQ(triangles.obj,
            obj_of({{kMeshVertices, {{1, 2, 5}, {1, 2, 3}, {1, 3, 4}, {4, 3, 5}, {4, 5, 2}, {4, 2, 1}}}}));
}

TEST(AnyLayout, MeshFaceNamingAMissingVertexIsAFaultAndFacesOfNoCornersAreSkipped) {
  // The list begins with a face of 0 corners, which takes just its count. Reading must go on right
  // behind it, or the triangle that follows would be read out of step.
  const Converted skipped = convert(entities(mesh_entity({"0", "3", "0", "1", "2"})), quads_option());
  EXPECT_EQ(skipped.obj, obj_of({{kMeshVertices, {{1, 2, 3}}}}));
  const Converted c = convert(entities(mesh_entity({"3", "0", "1", "5"})));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
  EXPECT_EQ(c.outcome.problem, "line 64: the face names vertex 5 of a MESH whose vertices are numbered 0 to 4");
}

// --- blocks and INSERTs ----------------------------------------------------

std::vector<std::string> block(const std::string& name, const std::string& bx, const std::string& by,
                               const std::vector<std::string>& body) {
  // The head of a block takes 16 lines and its end 4, so a block adds 20 lines to its body. The
  // base point (bx, by) is the point that an INSERT puts at its own position.
  return concat(concat({"0", "BLOCK", "8", "0", "2", name, "70", "0", "10", bx, "20", by, "30", "0", "3", name},
                       body),
                {"0", "ENDBLK", "8", "0"});
}

std::vector<std::string> insert(const std::string& name, const std::vector<std::string>& groups) {
  // The six lines before the extra groups end with the name of the block. Faults of an INSERT are
  // told with the line of that name, so further groups do not move it.
  return concat({"0", "INSERT", "8", "0", "2", name}, groups);
}

std::vector<std::string> drawing(const std::vector<std::string>& blocks, const std::vector<std::string>& body) {
  // The BLOCKS section comes first, since an INSERT may only name a block defined before it.
  // Counted from the file start, the first entity stands behind the blocks and 10 more lines.
  return concat(concat(concat({"0", "SECTION", "2", "BLOCKS"}, blocks), {"0", "ENDSEC"}), entities(body));
}

// One face of the block "A": (1,1,0) (2,1,0) (2,2,5).
const std::vector<std::string> kBlockFace = {"0", "3DFACE", "10", "1", "20", "1", "11", "2", "21", "1",
                                             "12", "2", "22", "2", "32", "5"};

struct PlacementCase {
  const char* name;
  // Groups 10, 20, 30 are the position, 41 to 43 the scales, 50 the turn in degrees, 70 and 71 the
  // columns and rows, 44 and 45 their spacing, and 210 to 230 the extrusion. What is absent keeps
  // its neutral value.
  std::vector<std::string> groups;  // of the INSERT of "A" (base point 1,1)
  std::vector<Point3> points;       // expected, three a copy
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class Placements : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placements, BlockFacesWhereTheInsertPutsThem) {
  // The block is defined as "A" and placed as "a": names are matched without regard to case, and a
  // reader that compared them exactly would report an undefined block here.
  const Converted c = convert(drawing(block("A", "1", "1", kBlockFace), insert("a", GetParam().groups)));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  const ParsedObj obj = parsed(c.obj);
  const auto& want = GetParam().points;
  // Three vertices a copy, also where copies come from one INSERT: a vertex is never shared
  // between copies. The size is asserted because the loops below index by it.
  ASSERT_EQ(obj.vertices.size(), want.size());
  ASSERT_EQ(obj.faces.size(), want.size() / 3);
  for (size_t k = 0; k < want.size(); ++k) {
    // Compared within a tolerance and not as text, as a turn goes through sine and cosine, where
    // 90 degrees need not give an exact 0.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(obj.vertices[k][i], want[k][i], 1e-12) << "vertex " << k + 1;
  }
  for (size_t f = 0; f < obj.faces.size(); ++f) {
    const int64_t first = static_cast<int64_t>(3 * f + 1);
    EXPECT_EQ(obj.faces[f], (std::vector<int64_t>{first, first + 1, first + 2}));
  }
}

// The base point goes first, so the corners are 0 0 0, 1 0 0 and 1 1 5. In
// ScaledThenTurnedThenMoved the last one is scaled to 2 1 5, turned by 180 degrees to -2 -1 5 and
// moved to 3 -1 5; another order gives another point. Arrays run through the columns of a row
// before the next row, and their steps turn with the block. The extrusion 2 0 0 must act like 1 0
// 0, so its length does not matter.
INSTANTIATE_TEST_SUITE_P(
    Dxf, Placements,
    ::testing::Values(
        PlacementCase{"AtTheOriginFromTheBasePoint", {}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 5}}},
        PlacementCase{"Moved", {"10", "10", "20", "20", "30", "30"}, {{10, 20, 30}, {11, 20, 30}, {11, 21, 35}}},
        PlacementCase{"Scaled", {"41", "2", "42", "3", "43", "-1"}, {{0, 0, 0}, {2, 0, 0}, {2, 3, -5}}},
        PlacementCase{"QuarterTurn", {"50", "90"}, {{0, 0, 0}, {0, 1, 0}, {-1, 1, 5}}},
        PlacementCase{"ThirtyDegrees",
                      {"50", "30"},
                      {{0, 0, 0},
                       {std::sqrt(3.0) / 2, 0.5, 0},
                       {std::sqrt(3.0) / 2 - 0.5, 0.5 + std::sqrt(3.0) / 2, 5}}},
        PlacementCase{"TurnsAddUpToWholeTurns", {"50", "-270"}, {{0, 0, 0}, {0, 1, 0}, {-1, 1, 5}}},
        PlacementCase{"ScaledThenTurnedThenMoved",
                      {"10", "5", "41", "2", "50", "180"},
                      {{5, 0, 0}, {3, 0, 0}, {3, -1, 5}}},
        PlacementCase{"ArrayOfTwoColumnsAndTwoRows",
                      {"70", "2", "71", "2", "44", "10", "45", "100"},
                      {{0, 0, 0},
                       {1, 0, 0},
                       {1, 1, 5},
                       {10, 0, 0},
                       {11, 0, 0},
                       {11, 1, 5},
                       {0, 100, 0},
                       {1, 100, 0},
                       {1, 101, 5},
                       {10, 100, 0},
                       {11, 100, 0},
                       {11, 101, 5}}},
        PlacementCase{"ArrayStepsTurnWithTheBlock",
                      {"70", "2", "44", "10", "50", "90"},
                      {{0, 0, 0}, {0, 1, 0}, {-1, 1, 5}, {0, 10, 0}, {0, 11, 0}, {-1, 11, 5}}},
        // Extrusion (0,0,-1): the object x axis is -x, y stays, z is -z.
        PlacementCase{"ExtrusionDown",
                      {"10", "3", "210", "0", "220", "0", "230", "-1"},
                      {{-3, 0, 0}, {-4, 0, 0}, {-4, 1, -5}}},
        // Extrusion (1,0,0): object x, y, z are world y, z, x.
        PlacementCase{"ExtrusionAlongX",
                      {"10", "3", "210", "2", "220", "0", "230", "0"},
                      {{0, 3, 0}, {0, 4, 0}, {5, 4, 1}}}));

TEST(AnyLayout, NestedBlocksAndMeshesInBlocksWriteEachVertexOncePerCopy) {
  std::vector<std::string> blocks = block("A", "1", "1", kBlockFace);
  // B: A moved by (100,0), then its own mesh; placed twice by an array.
  blocks = concat(blocks, block("B", "0", "0", concat(insert("A", {"10", "100"}), square_mesh({{"1", "2", "3", "4"}}))));
  // The scale of 2 acts on what is inside B but not on the spacing of its array: the second copy
  // lies 10 further and not 20. Inside B the move of A by 100 is scaled, so its face starts at x
  // 200, or 210 in the second copy.
  const Converted c = convert(drawing(blocks, insert("B", {"20", "1000", "41", "2", "42", "2", "43", "2", "70", "2",
                                                           "44", "10"})));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  const Piece face = triangle("200 1000 0", "202 1000 0", "202 1002 10");
  const Piece mesh = {{"0 1000 0", "2 1000 0", "2 1002 0", "0 1002 4"}, {{1, 2, 3}, {1, 3, 4}}};
  const Piece face2 = triangle("210 1000 0", "212 1000 0", "212 1002 10");
  const Piece mesh2 = {{"10 1000 0", "12 1000 0", "12 1002 0", "10 1002 4"}, {{1, 2, 3}, {1, 3, 4}}};
  // The copies come one after another, each with the content of B in the order of the file: face,
  // mesh, face, mesh. The mesh keeps its four shared vertices within a copy.
  EXPECT_EQ(c.obj, obj_of({face, mesh, face2, mesh2}));
}

TEST(AnyLayout, ArraysOfBlocksWithoutFacesAreNotWalked) {
  // 32767 x 32767 copies of 32767 x 32767 copies of nothing, beside a face.
  const std::vector<std::string> huge = {"70", "32767", "71", "32767", "44", "1", "45", "1"};
  std::vector<std::string> blocks = concat(block("EMPTY", "0", "0", {"0", "LINE", "10", "1"}),
                                           block("GRID", "0", "0", insert("EMPTY", huge)));
  const Converted c = convert(drawing(blocks, concat(insert("GRID", huge), face_of({"1", "2", "3", "3"}))));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.obj, obj_of({triangle("1 0 0", "2 0 0", "3 0 0")}));
}

TEST(AnyLayout, DeepNestingNeedsNoCallStack) {
  // Block Bk inserts B(k+1); the last one holds the face.
  constexpr int kDepth = 100000;
  std::vector<std::string> blocks;
  for (int k = 0; k < kDepth; ++k) {
    // Each level moves its content by 1 in x. The 100,000 moves add up to 100000, and the block's
    // corner at x 1 lands at 100001, which shows that no level was lost.
    const auto one = block("B" + std::to_string(k), "0", "0", insert("B" + std::to_string(k + 1), {"10", "1"}));
    blocks.insert(blocks.end(), one.begin(), one.end());
  }
  const auto last = block("B" + std::to_string(kDepth), "0", "0", kBlockFace);
  blocks.insert(blocks.end(), last.begin(), last.end());
  const Converted c = convert(drawing(blocks, insert("B0", {})));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.obj, obj_of({triangle("100001 1 0", "100002 1 0", "100002 2 5")}));
}

// A chain of 100,000 blocks back to the first: the message names the
// first few and counts the rest, in one short line.
TEST(AnyLayout, ABlockCycleThroughManyBlocksIsToldInOneShortLine) {
  constexpr int kBlocks = 100000;
  std::vector<std::string> blocks;
  for (int k = 0; k < kBlocks; ++k) {
    // The remainder sends the last block back to B0, which closes the cycle. Any chain without it
    // would end in an undefined block instead.
    const auto one = block("B" + std::to_string(k), "0", "0", insert("B" + std::to_string((k + 1) % kBlocks), {}));
    blocks.insert(blocks.end(), one.begin(), one.end());
  }
  const Converted c = convert(drawing(blocks, insert("B0", {})));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
  // The first four names are shown and the other 99,996 counted, then the first name again closes
  // the path. The search starts behind the line number, which this test leaves open.
  EXPECT_NE(c.outcome.problem.find(": the block \"B0\" inserts itself: \"B0\" -> \"B1\" -> \"B2\" -> \"B3\" -> (99996 "
                                   "more) -> \"B0\""),
            std::string::npos)
      << c.outcome.problem.substr(0, 300);
  // Bounds the whole message. Written out in full, 100,000 names would make a problem of over a
  // megabyte.
  EXPECT_LT(c.outcome.problem.size(), 200u);
}

struct FaultCase {
  const char* name;
  // The whole drawing as lines, so a case can also be a file that is no proper drawing, such as
  // the binary one.
  std::vector<std::string> lines;
  std::string problem;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, OneClearLineAndNothingWrittenBeforeTheFirstVertex) {
  const Converted c = convert(GetParam().lines);
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
  EXPECT_EQ(c.outcome.problem, GetParam().problem);
  // The header is held back until there is a vertex to write, so these faults leave an empty sink
  // and not a file with a header alone.
  EXPECT_EQ(c.obj, "");
}

INSTANTIATE_TEST_SUITE_P(
    Dxf, Faults,
    ::testing::Values(
        FaultCase{"CoordinateNotANumber", entities({"0", "3DFACE", "8", "0", "10", "1.O"}),
                  "line 10: the value of group 10, \"1.O\", is not a number"},
        FaultCase{"CoordinateBeyondADouble", entities({"0", "3DFACE", "8", "0", "10", "1e400"}),
                  "line 10: the value of group 10, \"1e400\", is beyond the range of a double"},
        FaultCase{"CodeNotAWholeNumber", entities({"0", "3DFACE", "x10", "1"}),
                  "line 7: the group code \"x10\" is not a whole number"},
        FaultCase{"CodeOfTwentyDigits", entities({"0", "3DFACE", "99999999999999999999", "1"}),
                  "line 7: the group code \"99999999999999999999\" is beyond the range of group codes"},
        FaultCase{"MeshFlagsNotAWholeNumber", entities({"0", "POLYLINE", "70", "sixty-four"}),
                  "line 8: the value of group 70, \"sixty-four\", is not a whole number"},
        FaultCase{"FlagsOfTwentyDigits", entities({"0", "POLYLINE", "70", "99999999999999999999"}),
                  "line 8: the value of group 70, \"99999999999999999999\", is out of range (more than 18 digits)"},
        FaultCase{"BlockInsertsItself", drawing(block("A", "0", "0", insert("A", {})), insert("A", {})),
                  "line 26: the block \"A\" inserts itself: \"A\" -> \"A\""},
        FaultCase{"UndefinedBlock", entities(insert("NONE", {})),
                  "line 10: the INSERT names the block \"NONE\", which is not defined before it"},
        FaultCase{"BlockDefinedTwice", drawing(concat(block("A", "0", "0", {}), block("a", "0", "0", {})), {}),
                  "line 30: the block \"a\" is defined a second time"},
        FaultCase{"BinaryFile", {"AutoCAD Binary DXF", "x"},
                  "a binary DXF file; only DXF files in text form can be read"},
        FaultCase{"LineLongerThanTheFormatAllows", entities({"0", "3DFACE", "1", std::string(2050, 'x')}),
                  "line 8: longer than 2049 bytes, the most a line of a DXF file holds"}));

TEST(AnyLayout, BlocksInsertingEachOtherName) {
  // The cycle runs over three blocks, and C closes it by inserting "a". The message is expected to
  // spell the name as its block does, "A", and to list the path in the order of the INSERTs.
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
  // The missing count lines are the sign that the conversion did not finish. The face before the
  // fault is still there with its group, in whole lines.
  EXPECT_EQ(c.obj, obj_lines({kHeader, "v 1 0 0", "v 2 0 0", "v 3 0 0", "g 0", "f 1 2 3"}));
}

// --- the limits of an OBJ file -------------------------------------------------

// Arrays too large for an OBJ file are refused before anything of them is
// written, with the line of the INSERT; the faces before stay whole.
TEST(AnyLayout, ArraysBeyondWhatAnObjFileNumbersAreRefusedBeforeWriting) {
  const std::vector<std::string> blocks = block("A", "1", "1", kBlockFace);
  struct Case {
    // The three cases are graded. 2^32 x 2^32 is 2^64 and does not fit into 64 bits, so the
    // product must not wrap to a small number. 10^12 fits but is too large. The last one equals
    // the limit of 2147483647 and goes over it only with the one face written before.
    std::vector<std::string> groups;
    std::string problem;
  } cases[] = {
      // columns x rows beyond 64 bits
      {{"70", "4294967296", "71", "4294967296"},
       "line 62: the INSERT's 4294967296 x 4294967296 copies of the block \"A\" would write more than "
       "9223372036854775807 faces after the 1 before them, more than an OBJ file can number (2147483647); nothing "
       "of it was written"},
      // 10^12 faces of a 0.3 KB file
      {{"70", "1000000", "71", "1000000", "44", "1", "45", "1"},
       "line 62: the INSERT's 1000000 x 1000000 copies of the block \"A\" would write 1000000000000 faces after "
       "the 1 before them, more than an OBJ file can number (2147483647); nothing of it was written"},
      // just over, counting the face before
      {{"70", "2147483647", "44", "1"},
       "line 62: the INSERT's 2147483647 x 1 copies of the block \"A\" would write 2147483647 faces after the 1 "
       "before them, more than an OBJ file can number (2147483647); nothing of it was written"},
  };
  for (const Case& k : cases) {
    const Converted c = convert(drawing(blocks, concat(face_of({"1", "2", "3", "3"}), insert("A", k.groups))));
    EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
    EXPECT_EQ(c.outcome.problem, k.problem);
    // The face before the INSERT is kept, and no vertex of the refused array follows it. The check
    // has to come before the first copy and not when the limit is reached.
    EXPECT_EQ(c.obj, obj_lines({kHeader, "v 1 0 0", "v 2 0 0", "v 3 0 0", "g 0", "f 1 2 3"}));
  }
  // Vertices count too: a block of one polyface mesh of 4 vertices and
  // one face writes 4 vertices a copy.
  const Converted v = convert(drawing(block("M", "0", "0", square_mesh({{"1", "2", "3"}})),
                                      insert("M", {"70", "600000000", "44", "1"})));
  // 600 million faces would be allowed, but at four vertices a copy there are 2,400,000,000, above
  // 2147483647. The vertices have to be checked apart from the faces.
  EXPECT_EQ(v.outcome.problem,
            "line 124: the INSERT's 600000000 x 1 copies of the block \"M\" would write 2400000000 vertices after the "
            "0 before them, more than an OBJ file can number (2147483647); nothing of it was written");
  EXPECT_EQ(v.obj, "");
}

// Scales, positions or spacings whose product leaves the doubles are an
// error naming the INSERT, not "nan" or "inf" in the OBJ file.
TEST(AnyLayout, CoordinatesBeyondADoubleAfterAPlacementAreAnError) {
  const std::vector<std::string> blocks = block("A", "1", "1", kBlockFace);
  // The second case has three columns 1.7e308 apart, so the last would lie at 3.4e308, while a
  // double ends near 1.8e308. In the third, -1e308 from the scale and -1.7e308 from the position
  // fit alone and overflow only in their sum. Each value by itself is read without a fault.
  for (const auto& groups : {std::vector<std::string>{"41", "1e308"},
                             std::vector<std::string>{"70", "3", "44", "1.7e308"},
                             std::vector<std::string>{"42", "-1e308", "20", "-1.7e308"}}) {
    const Converted c = convert(drawing(blocks, insert("A", groups)));
    EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kUnreadable) << groups[1];
    EXPECT_EQ(c.outcome.problem,
              "line 52: the INSERT places a vertex beyond the range of a double (its scale, spacing or position "
              "overflows)");
    // Formatting an overflowed coordinate would put "nan" or "inf" into the text, which is no
    // number in an OBJ file. The check covers what was written before the fault too.
    EXPECT_EQ(c.obj.find("nan"), std::string::npos);
    EXPECT_EQ(c.obj.find("inf"), std::string::npos);
  }
  const Converted c = convert(drawing(blocks, insert("A", {"41", "1e400"})));
  // A value too large to be read is another fault than a product that overflows: it is told with
  // its own line, 54, two lines after the name of the block, and before the placement is worked
  // out.
  EXPECT_EQ(c.outcome.problem, "line 54: the value of group 41, \"1e400\", is beyond the range of a double");
}

// What a copy of a block keeps is the same for every copy: a 30,000 x
// 10,000 array of a block of one triangle and one four-cornered face,
// written with quads until the output holds 200 MB, holds no more memory
// at the end than at its first megabytes.
TEST(AnyLayout, MemoryStaysTheSameHoweverManyCopiesAreWritten) {
  // The allocator's count of bytes in use (in its arenas and in blocks of
  // their own), where the allocator gives it.
  auto in_use = [] {
    const struct mallinfo2 m = mallinfo2();
    // Both counts are needed: uordblks covers blocks taken from the arenas, and hblkhd the large
    // ones that the allocator maps on their own. A growing buffer can move from the first to the
    // second.
    return m.uordblks + m.hblkhd;
  };
  {
    const size_t before = in_use();
    // A block of 8 MB has to show up in the count. If it does not, as with an allocator that
    // replaces the usual one, the numbers say nothing and the test is skipped instead of passing
    // without a check. The inner scope frees the block before the measuring starts.
    std::vector<char> probe(8u << 20, 1);
    if (in_use() < before + (8u << 20)) GTEST_SKIP() << "the allocator does not count the bytes in use";
  }
  class CountingSink : public ByteSink {
   public:
    // The function is handed in because a local class cannot use the variables of the function
    // around it.
    explicit CountingSink(std::function<size_t()> in_use) : in_use_(std::move(in_use)) {}
    bool write(const uint8_t*, size_t n) override {
      written_ += n;
      // The first mark is taken after 4 MB of output, when buffers that grow once and then stay
      // have had time to do so. From then on the peak is followed at each write, not just the
      // value at the end.
      if (at_first_ == 0 && written_ >= (4u << 20)) at_first_ = in_use_();
      if (at_first_ != 0) most_ = std::max(most_, in_use_());
      // Refusing a write is what ends the run: after 200 MB the converter gets a failed write and
      // stops, long before the array is done.
      return written_ < (200u << 20);
    }
    size_t written_ = 0, at_first_ = 0, most_ = 0;

   private:
    std::function<size_t()> in_use_;
  } sink(in_use);
  // Seven vertices and two faces a copy. 300 million copies make 2,100,000,000 vertices and 600
  // million faces, just under the limit of 2147483647, so the array is written and not refused at
  // once.
  const std::vector<std::string> two_faces = concat(face_of({"0", "1", "2", "2"}), face_of({"0", "1", "2", "3"}));
  const std::string dxf = join_lines(
      drawing(block("TWO", "0", "0", two_faces),
              insert("TWO", {"70", "30000", "71", "10000", "44", "10", "45", "10"})),
      "\n");
  MemorySource source(dxf);
  const AnyLayoutOutcome o = convert_any_layout(source, sink, quads_option());
  // The failed write is the expected end here. Any other status would mean that the run ended
  // before enough output had been measured.
  EXPECT_EQ(o.status, AnyLayoutOutcome::Status::kOutputFailed);
  ASSERT_GE(sink.written_, size_t{200} << 20);
  // One megabyte is left for small changes in use. Keeping even a single byte a copy would go past
  // it, since 200 MB of output hold over a million copies.
  EXPECT_LT(sink.most_, sink.at_first_ + (1u << 20)) << "memory grew while the copies were written";
}

// --- layers, groups and colours -------------------------------------------------

TEST(AnyLayout, OneGroupPerRunOfFacesOnALayer) {
  // Layer names as the file spells them (compared without regard to case),
  // in a safe form: bytes outside printable ASCII, space, "#", "%" and "\"
  // as %XX; a face without a layer is on layer 0.
  std::vector<std::string> body = concat({"0", "3DFACE", "8", "Walls", "10", "1"}, {"11", "2", "12", "3"});
  body = concat(body, {"0", "3DFACE", "8", "WALLS", "10", "4", "11", "5", "12", "6"});
  // The blanks, "#", "%" and "\" of this name and the two bytes of its last letter are each
  // written as %XX. The "%" has to be among them, or a name that holds "%20" itself could not be
  // told from an escaped blank.
  body = concat(body, {"0", "3DFACE", "8", "Floor 2 #a%b\\c\xC3\xA9", "10", "7", "11", "8", "12", "9"});
  body = concat(body, square_mesh({{"1", "2", "3"}}, "Walls"));
  body = concat(body, {"0", "3DFACE", "10", "10", "11", "11", "12", "12"});
  body = concat(body, mesh_entity({"3", "0", "1", "2"}, "\x01\t\x02"));
  const Converted c = convert(entities(body));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  Piece a = triangle("1 0 0", "2 0 0", "3 0 0"), b = triangle("4 0 0", "5 0 0", "6 0 0");
  Piece d = triangle("7 0 0", "8 0 0", "9 0 0"), e = triangle("10 0 0", "11 0 0", "12 0 0");
  a.group = b.group = "Walls";
  d.group = "Floor%202%20%23a%25b%5Cc%C3%A9";
  // The mesh goes back to a layer used before, so "g Walls" is written a second time: a group is a
  // run of faces, and faces are not sorted by layer.
  Piece mesh = {kSquare, {{1, 2, 3}}, "Walls"};
  Piece other = {kMeshVertices, {{1, 2, 3}}, "%01%09%02"};
  EXPECT_EQ(c.obj, obj_of({a, b, d, mesh, e, other}));
}

TEST(AnyLayout, EntitiesOnLayerZeroInABlockTakeTheLayerOfTheirInsert) {
  std::vector<std::string> body = concat({"0", "3DFACE", "8", "0"}, {"10", "1", "11", "2", "12", "3"});
  body = concat(body, {"0", "3DFACE", "8", "Own", "10", "4", "11", "5", "12", "6"});
  const std::vector<std::string> blocks = concat(block("A", "0", "0", body), block("B", "0", "0", insert("A", {})));
  // The INSERT of A inside B is on layer 0 itself, so "Placed" has to pass through two levels to
  // reach the face. Placed directly on layer 0, the same face is in group 0. The face on "Own"
  // keeps its layer both times.
  const Converted c = convert(drawing(blocks, concat({"0", "INSERT", "8", "Placed", "2", "B"}, insert("A", {}))));
  Piece a = triangle("1 0 0", "2 0 0", "3 0 0"), b = triangle("4 0 0", "5 0 0", "6 0 0");
  a.group = "Placed";
  b.group = "Own";
  Piece a0 = a, b0 = b;
  a0.group = "0";
  EXPECT_EQ(c.obj, obj_of({a, b, a0, b0}));
}

AnyLayoutOptions materials_option() {
  // Static, so that the pointer in the returned options stays valid after this function ends. Its
  // address only says that materials are wanted.
  static MemorySink placeholder;  // replaced by convert()
  AnyLayoutOptions options;
  options.materials = &placeholder;
  options.materials_name = "drawing.mtl";
  return options;
}

// Colours of every kind: numbers, true colours, by layer from the layer
// table (a layer turned off keeps its colour), by block from the placing
// INSERT (through nested blocks), and a face record's own colour.
TEST(AnyLayout, MaterialsOfTheColoursUsed) {
  // OFF has colour -4: the minus sign turns the layer off, and its faces still get colour 4. TRUE
  // has both a 62 and a 420; the 420 wins, and 16744448 is FF8000 in hexadecimal.
  const std::vector<std::string> tables = {
      "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER", "0", "LAYER", "2", "RED", "70", "0", "62", "1",
      "0", "LAYER", "2", "OFF", "62", "-4", "0", "LAYER", "2", "TRUE", "62", "5", "420", "16744448", "0", "ENDTAB",
      "0", "ENDSEC"};
  // The three corners lie on one line. Shape does not matter here, and the x value only tells the
  // faces apart when the output is read.
  auto face = [](const std::vector<std::string>& style, const std::string& x) {
    return concat(concat({"0", "3DFACE"}, style), {"10", x, "11", x, "21", "1", "12", x, "22", "2"});
  };
  std::vector<std::string> in_block = face({"62", "0"}, "100");       // by block
  in_block = concat(in_block, face({"8", "0"}, "101"));                // by layer, layer 0 -> the INSERT's
  in_block = concat(in_block, face({"8", "RED", "62", "3"}, "102"));  // a number
  // A mesh by layer, and its second face record with a colour of its own.
  std::vector<std::string> mesh = square_mesh({{"1", "2", "3"}});
  const std::vector<std::string> coloured = face_record({"1", "2", "4"}, "6");
  // Four lines before the end is the start of the SEQEND, so the record becomes the last face of
  // the mesh. It has colour 6, while the face before it takes the colour of the mesh.
  mesh.insert(mesh.end() - 4, coloured.begin(), coloured.end());
  in_block = concat(in_block, mesh);
  std::vector<std::string> blocks = block("P", "0", "0", in_block);
  // The INSERT inside N is by block as well, so the colour is handed on twice. Placed from outside
  // any block by an INSERT that is by block itself, the chain ends at 7.
  blocks = concat(blocks, block("N", "0", "0", concat({"0", "INSERT", "62", "0"}, {"2", "P"})));  // by block of by block
  std::vector<std::string> body = face({"62", "3"}, "1");
  body = concat(body, face({"8", "red"}, "2"));
  body = concat(body, face({"8", "OFF"}, "3"));
  body = concat(body, face({"8", "TRUE"}, "4"));
  // 66051 is 010203 in hexadecimal, hence rgb_010203. The 420 comes before the 62 here, so the
  // true colour must win by its kind and not by standing last.
  body = concat(body, face({"420", "66051", "62", "1"}, "5"));  // the true colour wins
  body = concat(body, face({"62", "0"}, "6"));                   // by block outside any block: 7
  body = concat(body, face({"8", "NOWHERE"}, "7"));              // a layer not in the table: 7
  body = concat(body, concat({"0", "INSERT", "8", "TRUE", "62", "0"}, {"2", "N"}));
  body = concat(body, concat({"0", "INSERT", "8", "RED", "62", "2"}, {"2", "P"}));
  std::vector<std::string> file = concat(tables, concat(concat({"0", "SECTION", "2", "BLOCKS"}, blocks), {"0", "ENDSEC"}));
  file = concat(file, entities(body));
  const Converted c = convert(file, materials_option());
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  ASSERT_TRUE(c.obj.starts_with(kHeader + "\r\nmtllib drawing.mtl\r\nv ")) << c.obj.substr(0, 200);
  const ParsedObj obj = parsed(c.obj);
  // The placed copies: by block (of by block: 7, outside any block), the
  // INSERT's layer TRUE, RED's 3, the mesh on layer 0 -> TRUE, its record's 6;
  // then through P placed on RED with 2.
  const std::vector<std::string> want = {"aci_3",      "aci_1",      "aci_4",      "rgb_ff8000", "rgb_010203",
                                         "aci_7",      "aci_7",      "aci_7",      "rgb_ff8000", "aci_3",
                                         "rgb_ff8000", "aci_6",      "aci_2",      "aci_1",      "aci_3",
                                         "aci_1",      "aci_6"};
  EXPECT_EQ(obj.materials, want);
  EXPECT_EQ(obj.groups, (std::vector<std::string>{"0", "RED", "OFF", "TRUE", "0", "0", "NOWHERE", "TRUE", "TRUE",
                                                  "RED", "TRUE", "TRUE", "RED", "RED", "RED", "RED", "RED"}));
  // Each material is defined once, in the order of its first use in the OBJ text. The parts of a
  // true colour are divided by 255, so 80 in hexadecimal, 128, becomes 0.5019607843137255.
  EXPECT_EQ(c.mtl, obj_lines({kHeader, "newmtl aci_3", "Kd 0 1 0", "newmtl aci_1", "Kd 1 0 0", "newmtl aci_4",
                              "Kd 0 1 1", "newmtl rgb_ff8000", "Kd 1 0.5019607843137255 0", "newmtl rgb_010203",
                              "Kd 0.00392156862745098 0.00784313725490196 0.011764705882352941", "newmtl aci_7",
                              "Kd 1 1 1", "newmtl aci_6", "Kd 1 0 1", "newmtl aci_2", "Kd 1 1 0"}));
  // A usemtl line where the colour changes, or a group starts.
  EXPECT_NE(c.obj.find("g TRUE\r\nusemtl rgb_ff8000\r\n"), std::string::npos);
  // Without a library, no material lines.
  EXPECT_EQ(convert(file).obj.find("mtl"), std::string::npos);
  // A library that cannot be written is a failed write, named.
  MemorySource source(join_lines(file, "\n"));
  MemorySink written;
  // Ten bytes are less than the library needs, so its write must fail while the OBJ sink beside it
  // takes everything.
  FillingSink full(10);
  AnyLayoutOptions options = materials_option();
  options.materials = &full;
  const AnyLayoutOutcome o = convert_any_layout(source, written, options);
  EXPECT_EQ(o.status, AnyLayoutOutcome::Status::kOutputFailed);
  EXPECT_EQ(o.problem, "the material library: No space left on device");
  // The OBJ text is already complete with its counts when the library fails. Only the status and
  // the problem tell that the library is missing.
  EXPECT_TRUE(written.bytes().ends_with(" elements \r\n"));
}

TEST(AnyLayout, YUpWritesXZMinusY) {
  AnyLayoutOptions options;
  options.y_up = true;
  const Converted c = convert(entities({"0", "3DFACE", "10", "1", "20", "2", "30", "3", "11", "-4", "21", "0", "31",
                                        "0.5", "12", "7", "22", "-8", "32", "9"}),
                              options);
  // (x, y, z) becomes (x, z, -y): 1 2 3 is written as 1 3 -2. For y = 0 the change of sign gives a
  // negative zero, which has to be written as "0".
  EXPECT_EQ(c.obj, obj_of({triangle("1 3 -2", "-4 0.5 0", "7 9 8")}));
}

// --- what is not converted --------------------------------------------------------

TEST(AnyLayout, WhatIsNotConvertedIsCountedInOneWarning) {
  std::vector<std::string> blocks = block("UNPLACED", "0", "0", concat(kBlockFace, kBlockFace));
  blocks = concat(blocks, block("ALSO UNPLACED", "0", "0", square_mesh({{"1", "2", "3"}})));
  blocks = concat(blocks, block("BY UNPLACED", "0", "0", kBlockFace));  // placed only by an unplaced block
  // NESTING places a block but is itself placed by nothing, so the face of BY UNPLACED counts as
  // not placed. NESTING holds no face of its own and does not add to the number of blocks.
  blocks = concat(blocks, block("NESTING", "0", "0", insert("BY UNPLACED", {})));
  blocks = concat(blocks, block("PAPER PART", "0", "0", kBlockFace));
  blocks = concat(blocks, block("*Paper_Space0", "0", "0", concat(kBlockFace, insert("PAPER PART", {"70", "2"}))));
  blocks = concat(blocks, block("*Model_Space", "0", "0", {}));
  // The 3DSOLID in here counts once, although PLACED is placed once in the model and three times
  // in paper space. With the two in the body that makes the 3 of the warning.
  blocks = concat(blocks, block("PLACED", "0", "0", concat(kBlockFace, {"0", "3DSOLID", "1", "acis data"})));
  std::vector<std::string> body = {"0", "3DSOLID", "1", "acis", "0", "REGION", "0", "3DSOLID", "0", "SURFACE"};
  body = concat(body, concat({"0", "3DFACE", "67", "1"}, {"10", "1", "11", "2", "12", "3"}));  // paper space
  body = concat(body, {"0", "POLYLINE", "67", "1", "70", "64"});
  body = concat(body, concat(vertex("0", "0", "0"), concat(vertex("1", "0", "0"), vertex("1", "1", "0"))));
  body = concat(body, concat(face_record({"1", "2", "3"}), {"0", "SEQEND"}));
  // The 67 group on the INSERT takes its copies to paper space, whatever the block's own faces
  // say. The plain INSERT that follows places the same block in the model and gives the only
  // converted face.
  body = concat(body, concat({"0", "INSERT", "67", "1", "2", "PLACED"}, {"70", "3", "44", "1"}));
  body = concat(body, insert("PLACED", {}));
  const Converted c = convert(drawing(blocks, body));
  EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
  EXPECT_EQ(c.outcome.faces, 1);
  // Paper space: the 3DFACE, the mesh's face, 3 copies of PLACED's face,
  // and the layout block's own face and 2 copies of PAPER PART's.
  EXPECT_EQ(c.outcome.warnings,
            std::vector<std::string>{"not converted: 3 3DSOLID, 1 REGION, 1 SURFACE (solids and surfaces held as "
                                     "modeler data, not as faces); 4 faces in 3 blocks that no INSERT places; 8 "
                                     "faces in paper space"});
  // Leaving things out is not the same as a drawing cut short, so the flag has to stay false.
  EXPECT_FALSE(c.outcome.truncated);
}

// --- drawings cut short ----------------------------------------------------------

// A drawing cut at any byte: the entities complete before the cut are
// written whole, the one at the cut is left out, the OBJ file is complete
// (with its count lines) and the outcome tells where it ended.
TEST(AnyLayout, ADrawingCutShortKeepsTheFacesBeforeTheCut) {
  std::vector<std::string> blocks = block("A", "1", "1", kBlockFace);
  std::vector<std::string> body = concat(face_of({"1", "2.5", "3e-05", "4"}), square_mesh({{"1", "2", "3", "4"}}));
  body = concat(body, concat(polygon_mesh("17"), insert("A", {"70", "2", "44", "3"})));
  body = concat(body, concat(mesh_entity(kMeshFaces), face_of({"7", "8", "9", "9"})));
  const std::string whole_text = join_lines(drawing(blocks, body), "\r\n");
  MemorySource whole_source(whole_text);
  MemorySink whole_sink;
  const AnyLayoutOutcome whole = convert_any_layout(whole_source, whole_sink, {});
  ASSERT_EQ(whole.status, AnyLayoutOutcome::Status::kDone);
  const std::string full = whole_sink.bytes();
  // Each of the three count lines holds one "# ", so three searches from the end find the start of
  // "# ... vertices". What stands before it is the header with the vertices and faces, which can
  // be compared with shorter runs.
  const std::string full_body = full.substr(0, full.rfind("# ", full.rfind("# ", full.rfind("# ") - 1) - 1));
  size_t warned_inside = 0;
  // The bound keeps the cut before the value of the closing EOF group, so no prefix is a finished
  // drawing and truncated must be true for each that holds a group.
  for (size_t cut = 1; cut < whole_text.size() - 5; ++cut) {
    MemorySource source(whole_text.substr(0, cut), 97);
    MemorySink sink;
    const AnyLayoutOutcome o = convert_any_layout(source, sink, {});
    if (cut <= 3) {  // "0", "0" CR, "0" CR LF: not one group
      ASSERT_EQ(o.status, AnyLayoutOutcome::Status::kUnreadable);
      ASSERT_EQ(o.problem, "the file holds no DXF groups");
      continue;
    }
    ASSERT_EQ(o.status, AnyLayoutOutcome::Status::kDone) << "cut at " << cut << ": " << o.problem;
    ASSERT_TRUE(o.truncated) << "cut at " << cut;
    const std::string& obj = sink.bytes();
    ASSERT_TRUE(obj.ends_with(" elements \r\n")) << "cut at " << cut;
    const std::string kept = obj.substr(0, obj.rfind("# ", obj.rfind("# ", obj.rfind("# ") - 1) - 1));
    // A cut output has to be a beginning of the full one. An entity half read at the cut would add
    // vertices or a face that the full text does not have there.
    ASSERT_TRUE(full_body.starts_with(kept)) << "cut at " << cut << ": not the faces before the cut";
    const ParsedObj p = parsed(obj);
    // The counts must be those of the faces really kept, not of the whole drawing, so they are
    // held against the lines read back from the text.
    ASSERT_NE(obj.find("\r\n# " + std::to_string(p.vertices.size()) + " vertices\r\n"), std::string::npos);
    ASSERT_TRUE(obj.ends_with("\r\n# " + std::to_string(p.faces.size()) + " elements \r\n"));
    // One warning tells the cut (others may tell of a block the cut left
    // unplaced, or of no face at all).
    std::vector<std::string> cut_warnings;
    for (const std::string& w : o.warnings) {
      if (w.find("cut short") != std::string::npos) cut_warnings.push_back(w);
    }
    ASSERT_EQ(cut_warnings.size(), 1u) << "cut at " << cut;
    const std::string& w = cut_warnings[0];
    ASSERT_TRUE(w.starts_with("the file ends at line ")) << w;
    ASSERT_TRUE(w.ends_with(": the drawing is cut short; the faces before it are written")) << w;
    if (w.find(", inside the 3DFACE that starts at line ") != std::string::npos) ++warned_inside;
  }
  // Makes sure that the wording for a cut inside an entity was met at least once; otherwise the
  // loop could pass without ever checking it.
  EXPECT_GT(warned_inside, 0u);
  // The three places a drawing can end early, each told with its line.
  struct Case {
    std::vector<std::string> lines;
    std::string warning;
  } cases[] = {
      {{"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10", "1", "11", "2", "12", "3", "0", "3DFACE", "10", "5"},
       "the file ends at line 16, inside the 3DFACE that starts at line 13"},
      {{"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10", "1", "11", "2", "12", "3", "0", "ENDSEC", "0"},
       "the file ends at line 15, after the group code 0, before its value"},
      {{"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10", "1", "11", "2", "12", "3", "0", "ENDSEC"},
       "the file ends at line 14 without the EOF group"},
      {{"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", "10", "1", "11", "2", "12", "3", "0", "EOF"},
       "the EOF group at line 14 comes inside the ENTITIES section, before its ENDSEC"},
  };
  for (const Case& k : cases) {
    const Converted c = convert(k.lines);
    EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone);
    EXPECT_TRUE(c.outcome.truncated);
    EXPECT_EQ(c.outcome.warnings,
              std::vector<std::string>{k.warning + ": the drawing is cut short; the faces before it are written"});
    // The first case gives just one triangle: the second 3DFACE was still open at the end of the
    // file and is dropped, though it already had a coordinate.
    EXPECT_EQ(c.obj, obj_of({triangle("1 0 0", "2 0 0", "3 0 0")}));
  }
}

// --- stop requests --------------------------------------------------------------

TEST(AnyLayout, AStopRequestEndsTheConversionWithWholeLines) {
  const std::string dxf = join_lines(
      drawing(block("A", "1", "1", kBlockFace), concat(concat(face_of({"1", "2", "3", "4"}), square_mesh({{"1", "2", "3"}})),
                                                          insert("A", {"70", "3", "44", "2"}))),
      "\n");
  // The stop comes after each seventh byte in turn, so it falls into codes, values and line ends,
  // in the blocks as well as in the entities.
  for (size_t stop_at = 0; stop_at < dxf.size(); stop_at += 7) {
    StoppingSource source(dxf.substr(0, stop_at), 13);
    MemorySink sink;
    const AnyLayoutOutcome o = convert_any_layout(source, sink, {});
    ASSERT_EQ(o.status, AnyLayoutOutcome::Status::kStopped) << stop_at;
    // After a stop request the source must not be asked for more; the converter has to look at the
    // request before it reads again.
    EXPECT_EQ(source.reads_after_stop(), 0) << stop_at;
    EXPECT_TRUE(sink.bytes().empty() || sink.bytes().ends_with("\r\n")) << stop_at;
    // A stopped file must not look finished, so it goes without the count lines. What was written
    // so far ends at a line end.
    EXPECT_EQ(sink.bytes().find("elements"), std::string::npos);
  }
  // A stop while a large array is written, which reads nothing.
  const std::string huge = join_lines(
      drawing(block("A", "1", "1", kBlockFace), insert("A", {"70", "20000", "71", "20000", "44", "1", "45", "1"})), "\n");
  StoppingSource source(huge, 4096, 3);
  MemorySink sink;
  const AnyLayoutOutcome o = convert_any_layout(source, sink, {});
  EXPECT_EQ(o.status, AnyLayoutOutcome::Status::kStopped);
  // Fewer than a million of the 1.2 billion vertices shows that the request is looked at while
  // copies are written, and not only between two reads.
  EXPECT_LT(o.vertices, 1000000);
  EXPECT_TRUE(sink.bytes().ends_with("\r\n"));
}

// --- output faults and damaged drawings -------------------------------------------

// Faces on the x axis, every third one four-cornered.
std::vector<std::string> many_faces(int count, std::vector<Piece>* expected, bool quads) {
  // The face i has the corners i, i + 1, i + 2 and, where i divides by 3, i + 3; the others repeat
  // the third. So face 0 is 0 1 2 3 and face 1 is the triangle 1 2 3. The quads flag changes only
  // the expected pieces and never the drawing.
  std::vector<std::string> body;
  for (int i = 0; i < count; ++i) {
    const std::string a = std::to_string(i), b = std::to_string(i + 1), c = std::to_string(i + 2);
    const std::string d = i % 3 == 0 ? std::to_string(i + 3) : c;
    const auto face = face_of({a, b, c, d});
    body.insert(body.end(), face.begin(), face.end());
    // expected may be null for callers that need just the drawing. Otherwise one piece a face is
    // added, in the order of the file.
    if (expected != nullptr) {
      std::vector<std::string> corners = {a + " 0 0", b + " 0 0", c + " 0 0"};
      if (d == c) {
        expected->push_back({corners, {{1, 2, 3}}});
      } else {
        corners.push_back(d + " 0 0");
        expected->push_back(quads ? quad_whole(corners) : quad_as_triangles(corners));
      }
    }
  }
  return entities(body);
}

TEST(AnyLayout, OutputFailureIsReportedWheneverItComes) {
  const std::string dxf = join_lines(many_faces(30000, nullptr, false), "\n");
  // From a failure on the very first write to one far into the run. The output has 100,000 vertex
  // lines of at least 9 bytes, over 900,000 in all, so even the largest room runs out.
  for (size_t room : {size_t{0}, size_t{100}, size_t{300000}, size_t{700000}}) {
    MemorySource source(dxf);
    FillingSink sink(room);
    const AnyLayoutOutcome o = convert_any_layout(source, sink, {});
    EXPECT_EQ(o.status, AnyLayoutOutcome::Status::kOutputFailed) << room;
    EXPECT_EQ(o.problem, "No space left on device") << room;
  }
}

TEST(AnyLayout, ManyFacesOfBothKindsInOrder) {
  for (bool quads : {false, true}) {
    std::vector<Piece> expected;
    // 12,305 faces, a number that is no multiple of 4096, so a last, partly filled batch is
    // covered as well if work is done in such portions.
    const auto dxf = many_faces(3 * 4096 + 17, &expected, quads);
    AnyLayoutOptions options;
    options.quads = quads;
    const Converted c = convert(dxf, options);
    EXPECT_EQ(c.outcome.status, AnyLayoutOutcome::Status::kDone) << c.outcome.problem;
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts and their differences,
    // which are far too long to read.
    EXPECT_TRUE(c.obj == obj_of(expected)) << "the OBJ files differ";
  }
}

// Damaged drawings: lines replaced by tokens that matter to the reader,
// dropped or doubled. Every run ends, with the OBJ file complete or one
// problem told; the sink takes at most 4 MB, so a damage that multiplies the
// faces ends as a failed write.
TEST(AnyLayout, DamagedDrawingsEndWithAnOutcome) {
  std::vector<std::string> blocks = block("A", "1", "1", concat(kBlockFace, square_mesh({{"1", "-2", "3", "4"}})));
  blocks = concat(blocks, block("B", "0", "0", concat(insert("A", {"70", "2", "44", "3", "50", "30"}),
                                                      mesh_entity(kMeshFaces))));
  // The undamaged drawing touches each kind of entity that gives faces, with nested blocks,
  // arrays, a turn and an extrusion, so a random edit has a good chance to hit something the
  // reader acts on.
  const std::vector<std::string> base = drawing(
      blocks, concat(concat(concat(concat(face_of({"1", "2", "3", "4"}), insert("B", {"10", "5", "71", "2", "45", "1"})),
                                   square_mesh({{"1", "2", "3"}, {"2", "3", "4", "-1"}})),
                            insert("A", {"210", "0", "220", "1", "230", "1"})),
                     concat(polygon_mesh("49"), mesh_entity(kMeshFaces))));
  const char* const values[] = {"0",      "-5",       "32767",    "1e30",   "abc",     "",         "3DFACE",
                                "INSERT", "BLOCK",    "ENDBLK",   "SEQEND", "VERTEX",  "POLYLINE", "A",
                                "B",      "128",      "64",       "192",    "ENDSEC",  "SECTION",  "ENTITIES",
                                "BLOCKS", "EOF",      "{APP",     "}",      "MESH",    "AcDbSubDMesh", "16",
                                "17",     "1e308",    "999999999999999999999", "-1", "1",  "*Paper_Space"};
  const char* const codes[] = {"0",  "2",  "8",  "10", "13", "23",  "33",  "41",   "44", "50", "62", "67",
                               "70", "71", "72", "74", "90", "92",  "93",  "100",  "102", "210", "230", "420",
                               "1001", "-1", "x"};
  uint64_t state = 99;
  auto next = [&state] {
    // A generator of its own with a fixed start gives the same 3,000 drawings on each run and
    // platform, so a failing run number can be repeated. The upper bits are used because the low
    // bits of such a generator repeat after a short period.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (int run = 0; run < 3000; ++run) {
    std::vector<std::string> lines = base;
    const int edits = 1 + static_cast<int>(next() % 3);
    // The size is checked again for each edit, since edits remove lines; with fewer than two the
    // remainder by size() / 2 would divide by zero.
    for (int e = 0; e < edits && lines.size() >= 2; ++e) {
      // Most edits keep codes and values on their lines: a group's value or
      // code replaced, a group dropped or doubled; some cut a line out.
      const size_t at = (next() % (lines.size() / 2)) * 2;
      const auto pair = lines.begin() + static_cast<std::ptrdiff_t>(at);
      switch (next() % 5) {
        case 0: lines[at + 1] = values[next() % std::size(values)]; break;
        case 1: lines[at] = codes[next() % std::size(codes)]; break;
        case 2: lines.erase(pair, pair + 2); break;
        // The braces copy both strings before the list makes room, so the insertion does not read
        // from elements it is moving.
        case 3: lines.insert(pair, {lines[at], lines[at + 1]}); break;
        // Dropping one line shifts the rest by one: values are then read as codes and the other
        // way round up to the end of the file.
        default: lines.erase(pair); break;
      }
    }
    MemorySource source(join_lines(lines, "\n"));
    class CappedSink : public MemorySink {
     public:
      bool write(const uint8_t* bytes, size_t n) override {
        // A write that would pass 4 MB is refused whole, so the kept text still ends where the
        // last accepted write ended, which the check for whole lines needs.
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
        // The flag and the warning must agree in both directions: neither a cut drawing without a
        // message nor a message without the flag.
        ASSERT_EQ(o.truncated, std::any_of(o.warnings.begin(), o.warnings.end(), [](const std::string& w) {
                    return w.find("cut short") != std::string::npos;
                  })) << "run " << run;
        break;
      case AnyLayoutOutcome::Status::kUnreadable:
      case AnyLayoutOutcome::Status::kOutputFailed:
        ASSERT_FALSE(o.problem.empty()) << "run " << run;
        // A fault may come before anything is written or in the middle of the output, but never
        // leaves half a line behind.
        ASSERT_TRUE(sink.bytes().empty() || sink.bytes().ends_with("\r\n")) << "run " << run;
        break;
      case AnyLayoutOutcome::Status::kStopped:
        FAIL() << "run " << run << ": a memory source never asks to stop";
    }
  }
}

// Where the fixed layout reads a file, both conversions find the same
// faces: the routine's single-precision text is that of our doubles
// rounded to single, corner for corner.
TEST(AnyLayout, SameFacesAsTheFixedLayoutRoutine) {
  TempDir dir;
  const std::string dxf = dir.file("in.dxf");
  ASSERT_TRUE(write_dxf(dxf.c_str(), 20000));
  ConversionRun run;
  run.run(dxf, dir.file("fixed.obj"));
  ASSERT_TRUE(run.parked);
  const ParsedObj fixed = parsed(read_file(dir.file("fixed.obj")));
  ASSERT_EQ(fixed.faces.size(), 20000u);
  MemorySource source(read_file(dxf), 4093);
  MemorySink sink;
  const AnyLayoutOutcome o = convert_any_layout(source, sink, {});
  ASSERT_EQ(o.status, AnyLayoutOutcome::Status::kDone);
  const ParsedObj ours = parsed(sink.bytes());
  // Each face's first triangle is its first three corners: the face lines
  // of consecutive numbers.
  size_t face = 0;
  for (const auto& f : ours.faces) {
    // A four-cornered face gives two triangles, n n+1 n+2 and n n+2 n+3. The second has a gap of
    // two between its first numbers and is passed over here, so one triangle a face is left to
    // compare.
    if (f[1] != f[0] + 1) continue;
    ASSERT_LT(face, fixed.faces.size());
    for (int k = 0; k < 3; ++k) {
      // OBJ files number vertices from 1 and the list from 0. Each side uses its own numbers,
      // since the two files need not store their vertices alike.
      const Point3& mine = ours.vertices[static_cast<size_t>(f[k] - 1)];
      const Point3& theirs = fixed.vertices[static_cast<size_t>(fixed.faces[face][k] - 1)];
      for (int i = 0; i < 3; ++i) {
        char a[kNumberTextCapacity], b[kNumberTextCapacity];
        // Both values are narrowed to single and formatted the same way before the comparison. The
        // doubles hold more digits than the text of the routine, so comparing them directly would
        // fail on rounding alone.
        const int na = format_single(static_cast<float>(mine[i]), a);
        const int nb = format_single(static_cast<float>(theirs[i]), b);
        ASSERT_EQ(std::string(a, na), std::string(b, nb)) << "face " << face + 1 << " corner " << k + 1;
      }
    }
    ++face;
  }
  // The loop checks only the faces it meets. This count makes sure that all 20,000 were met and
  // none is missing at the end.
  EXPECT_EQ(face, 20000u);
}

}  // namespace
}  // namespace facetor::testing
