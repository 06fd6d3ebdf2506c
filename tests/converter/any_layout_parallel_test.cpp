// The group reader with several jobs against one job: on generated drawings
// with every kind of entity (four-cornered and three-cornered 3DFACEs,
// polyface meshes in blocks placed by INSERT arrays, polygon meshes, MESH
// entities, layers named in the table and new ones in every letter case,
// colours of every kind, paper space, modeler entities, application
// groups), whole and cut short, with a byte 26, with faults at various
// places, stopped by the source (at a byte, or at a look at the stop
// request) and with writes that fail, the OBJ bytes, the material library
// and the whole outcome are those of one job for 2, 3, 4 and 8 jobs and for
// windows and pieces from tiny (a piece at every entity) to large.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "converter/drawing/any_layout_reader.h"
#include "tests/support/dxf_fixture.h"
#include "tests/support/sanitizers.h"

namespace facetor::testing {
namespace {

// --- the drawings ---------------------------------------------------------------

class Lines {
 public:
  explicit Lines(std::string end) : end_(std::move(end)) {}
  Lines& operator()(const std::string& code, const std::string& value) {
    text_ += code + end_ + value + end_;
    return *this;
  }
  std::string& text() { return text_; }

 private:
  std::string end_;
  std::string text_;
};

// Numbers of every form a writer uses.
std::string number(DxfRandom& r) {
  static const char* const kForms[] = {"%d", "%d.5", "-%d.25", "%d.123456789012345", "%de-3", "%d.0E+02", "-0.%d"};
  char text[64];
  std::snprintf(text, sizeof text, kForms[r.next() % std::size(kForms)], static_cast<int>(r.next() % 2000));
  return text;
}

void common(Lines& l, DxfRandom& r) {
  static const char* const kLayers[] = {"0", "Walls", "WALLS", "roof", "Roof 2", "new_a", "NEW_A", "Off", "tc"};
  l("  8", kLayers[r.next() % std::size(kLayers)]);
  switch (r.next() % 5) {
    case 0: l(" 62", std::to_string(r.next() % 258)); break;
    case 1: l("420", std::to_string(r.next() % 0x1000000)); break;
    case 2: l(" 62", "0"); break;
    default: break;
  }
}

void face(Lines& l, DxfRandom& r, bool paper) {
  l("  0", "3DFACE")("  5", "AB")("100", "AcDbEntity");
  common(l, r);
  if (paper) l(" 67", "1");
  l("100", "AcDbFace");
  const bool quad = r.next() % 4 != 0;
  for (int corner = 0; corner < 4; ++corner) {
    const int c = corner == 3 && !quad ? 2 : corner;
    const std::string x = std::to_string(c) + "." + std::to_string(r.next() % 10);
    l(" 1" + std::to_string(corner), x)(" 2" + std::to_string(corner), number(r))(" 3" + std::to_string(corner),
                                                                                     corner == 3 && !quad ? "0" : number(r));
  }
  if (r.next() % 7 == 0) l("1001", "APP")("1000", "note")("1040", "2.5");
}

void polyface(Lines& l, DxfRandom& r) {
  l("  0", "POLYLINE");
  common(l, r);
  l(" 66", "1")(" 70", "64")(" 71", "5")(" 72", "3");
  for (int v = 0; v < 5; ++v) {
    l("  0", "VERTEX")("  8", "0")(" 10", number(r))(" 20", number(r))(" 30", std::to_string(v))(" 70", "192");
  }
  const char* const records[][4] = {{"1", "2", "3", "4"}, {"-2", "3", "5", "0"}, {"1", "4", "5", "5"}};
  for (const auto& rec : records) {
    l("  0", "VERTEX")("  8", "0")(" 10", "0")(" 20", "0")(" 30", "0")(" 70", "128");
    if (r.next() % 3 == 0) l(" 62", "5");
    for (int k = 0; k < 4; ++k) {
      if (std::strcmp(rec[k], "0") != 0) l(" 7" + std::to_string(k + 1), rec[k]);
    }
  }
  l("  0", "SEQEND")("  8", "0");
}

void polygon_mesh(Lines& l, DxfRandom& r) {
  static const char* const kFlags[] = {"16", "17", "48", "49"};
  l("  0", "POLYLINE");
  common(l, r);
  l(" 66", "1")(" 70", kFlags[r.next() % 4])(" 71", "3")(" 72", "4");
  for (int v = 0; v < 12; ++v) l("  0", "VERTEX")(" 10", std::to_string(v / 4))(" 20", std::to_string(v % 4))(" 30", number(r))(" 70", "64");
  l("  0", "SEQEND");
}

void mesh(Lines& l, DxfRandom& r) {
  l("  0", "MESH")("  5", "2A")("100", "AcDbEntity");
  common(l, r);
  l(" 92", "999")("100", "AcDbSubDMesh")(" 71", "2")(" 72", "0")(" 91", "0")(" 92", "6");
  for (int v = 0; v < 6; ++v) l(" 10", number(r))(" 20", number(r))(" 30", number(r));
  l(" 93", "14");
  for (const char* n : {"5", "0", "1", "2", "3", "4", "3", "5", "4", "3", "0", "2", "4", "1"}) l(" 90", n);
  l(" 94", "1")(" 90", "0")(" 90", "1")(" 95", "0");
}

void insert(Lines& l, DxfRandom& r, const std::string& name, int columns, int rows, bool paper) {
  l("  0", "INSERT");
  common(l, r);
  if (paper) l(" 67", "1");
  l("  2", name)(" 10", number(r))(" 20", number(r))(" 30", "0")(" 41", "2")(" 50", std::to_string(r.next() % 360));
  if (columns > 1 || rows > 1) l(" 70", std::to_string(columns))(" 71", std::to_string(rows))(" 44", "3")(" 45", "4");
}

std::string tables(Lines& l) {
  l("  0", "SECTION")("  2", "HEADER")("  9", "$ACADVER")("  1", "AC1015")("  0", "ENDSEC");
  l("  0", "SECTION")("  2", "TABLES")("  0", "TABLE")("  2", "LAYER");
  l("  0", "LAYER")("  2", "Walls")(" 70", "0")(" 62", "3");
  l("  0", "LAYER")("  2", "ROOF")(" 62", "5");
  l("  0", "LAYER")("  2", "off")(" 62", "-4");
  l("  0", "LAYER")("  2", "TC")(" 62", "1")("420", "16744448");
  l("  0", "ENDTAB")("  0", "ENDSEC");
  return l.text();
}

void blocks(Lines& l, DxfRandom& r) {
  l("  0", "SECTION")("  2", "BLOCKS");
  l("  0", "BLOCK")("  8", "0")("  2", "CUBE")(" 70", "0")(" 10", "1")(" 20", "1")(" 30", "0");
  polyface(l, r);
  l("  0", "ENDBLK");
  l("  0", "BLOCK")("  8", "0")("  2", "PAIR")(" 70", "0")(" 10", "0")(" 20", "0")(" 30", "0");
  face(l, r, false);
  face(l, r, false);
  mesh(l, r);
  l("  0", "ENDBLK");
  l("  0", "BLOCK")("  8", "0")("  2", "NEST")(" 10", "0")(" 20", "0")(" 30", "0");
  insert(l, r, "CUBE", 2, 1, false);
  face(l, r, false);
  insert(l, r, "pair", 1, 1, false);
  l("  0", "ENDBLK");
  l("  0", "BLOCK")("  2", "UNPLACED")(" 10", "0")(" 20", "0")(" 30", "0");
  face(l, r, false);
  l("  0", "ENDBLK");
  l("  0", "BLOCK")("  2", "*Paper_Space")(" 10", "0")(" 20", "0")(" 30", "0");
  face(l, r, false);
  l("  0", "ENDBLK");
  l("  0", "BLOCK")("  2", "LOOP")(" 10", "0")(" 20", "0")(" 30", "0");
  insert(l, r, "LOOP", 1, 1, false);
  l("  0", "ENDBLK")("  0", "ENDSEC");
}

// A drawing of about `entities` entities of every kind.
std::string drawing(int entities, const std::string& end, uint64_t seed = 1) {
  DxfRandom r(seed);
  Lines l(end);
  tables(l);
  blocks(l, r);
  l("  0", "SECTION")("  2", "ENTITIES");
  for (int k = 0; k < entities; ++k) {
    // Now and then a large array, which the whole-file run places.
    if (k % 2000 == 700) insert(l, r, "CUBE", 100, 80, false);
    const uint32_t kind = r.next() % 100;
    if (kind < 55) face(l, r, kind < 2);
    else if (kind < 63) polyface(l, r);
    else if (kind < 68) polygon_mesh(l, r);
    else if (kind < 74) mesh(l, r);
    else if (kind < 86) insert(l, r, kind < 80 ? "CUBE" : kind < 84 ? "NEST" : "PAIR", 1 + static_cast<int>(r.next() % 4), 1 + static_cast<int>(r.next() % 3), kind == 85);
    else if (kind < 91) l("  0", k % 2 ? "3DSOLID" : "REGION")("  8", "0")("  1", "modeler data");
    else if (kind < 95) l("  0", "LINE")("  8", "0")(" 10", number(r))(" 11", number(r));
    else l("  0", "3DFACE")("102", "{APP")(" 10", "99")("102", "}")(" 10", "1")(" 11", "2")(" 12", "3")(" 22", "4");
  }
  l("  0", "ENDSEC")("  0", "SECTION")("  2", "OBJECTS")("  0", "DICTIONARY")("  5", "C")("  0", "ENDSEC");
  l("  0", "EOF");
  return l.text();
}

// --- the conversions ----------------------------------------------------------------

// Hands the bytes out in reads of varying sizes, and reports a stop request
// at `stop_at` bytes or at the `polls`-th look at it.
class TestSource : public ByteSource {
 public:
  TestSource(const std::string& bytes, size_t stop_at, int64_t polls)
      : bytes_(bytes), stop_at_(std::min(stop_at, bytes.size())), polls_(polls) {}
  ptrdiff_t read(uint8_t* into, size_t n) override {
    if (stopped_) {
      ++reads_after_stop_;
      return kStopped;
    }
    if (at_ == stop_at_ && stop_at_ < bytes_.size()) {
      stopped_ = true;
      return kStopped;
    }
    sizes_ = sizes_ * 6364136223846793005ull + 1442695040888963407ull;
    const size_t most = 1 + static_cast<size_t>((sizes_ >> 33) % 70000);
    const size_t count = std::min({n, most, stop_at_ - at_});
    std::memcpy(into, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<ptrdiff_t>(count);
  }
  bool stop_requested() override { return polls_ >= 0 && polls_-- == 0 && (stopped_ = true); }
  int reads_after_stop_ = 0;

 private:
  const std::string& bytes_;
  size_t stop_at_;
  int64_t polls_;
  size_t at_ = 0;
  bool stopped_ = false;
  uint64_t sizes_ = 7;
};

// Keeps what it is given until `room` bytes, then fails every write.
class TestSink : public ByteSink {
 public:
  explicit TestSink(size_t room) : room_(room) {}
  bool write(const uint8_t* bytes, size_t n) override {
    ++writes_;
    if (n > room_ - bytes_.size()) return false;
    bytes_.append(reinterpret_cast<const char*>(bytes), n);
    return true;
  }
  bool finish() override {
    finished_ = true;
    return true;
  }
  std::string problem() const override { return "No space left on device"; }
  std::string bytes_;
  int writes_ = 0;
  bool finished_ = false;

 private:
  size_t room_;
};

struct Variant {
  std::string name;
  std::string text;
  size_t stop_at = SIZE_MAX;  // the source stops there
  int64_t polls = -1;         // the source stops at this look at the stop request
  size_t room = SIZE_MAX;     // the OBJ file takes this many bytes
  size_t library_room = SIZE_MAX;
  bool quads = false;
  bool y_up = false;
  bool materials = false;
};

struct Conversion {
  AnyLayoutOutcome outcome;
  std::string obj;
  std::string mtl;
  int obj_writes = 0;
  bool obj_finished = false;
  int reads_after_stop = 0;
  ParallelCounts counts;
};

Conversion convert(const Variant& v, int jobs, size_t window, size_t piece) {
  TestSource source(v.text, v.stop_at, v.polls);
  TestSink obj(v.room);
  TestSink mtl(v.library_room);
  AnyLayoutOptions options;
  options.quads = v.quads;
  options.y_up = v.y_up;
  if (v.materials) {
    options.materials = &mtl;
    options.materials_name = "drawing.mtl";
  }
  options.jobs = jobs;
  options.window_bytes = window;
  options.piece_bytes = piece;
  Conversion run;
  options.counts = &run.counts;
  run.outcome = convert_any_layout(source, obj, options);
  run.obj = obj.bytes_;
  run.mtl = mtl.bytes_;
  run.obj_writes = obj.writes_;
  run.obj_finished = obj.finished_;
  run.reads_after_stop = source.reads_after_stop_;
  return run;
}

std::string status_name(AnyLayoutOutcome::Status s) {
  switch (s) {
    case AnyLayoutOutcome::Status::kDone: return "done";
    case AnyLayoutOutcome::Status::kUnreadable: return "unreadable";
    case AnyLayoutOutcome::Status::kOutputFailed: return "output failed";
    case AnyLayoutOutcome::Status::kStopped: return "stopped";
  }
  return "?";
}

void expect_same(const Conversion& one, const Conversion& many, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(status_name(many.outcome.status), status_name(one.outcome.status));
  EXPECT_EQ(many.outcome.problem, one.outcome.problem);
  EXPECT_EQ(many.outcome.warnings, one.outcome.warnings);
  EXPECT_EQ(many.outcome.truncated, one.outcome.truncated);
  EXPECT_EQ(many.outcome.faces, one.outcome.faces);
  EXPECT_EQ(many.outcome.vertices, one.outcome.vertices);
  EXPECT_EQ(many.obj.size(), one.obj.size());
  EXPECT_TRUE(many.obj == one.obj) << "the OBJ files differ first at byte "
                                    << std::mismatch(many.obj.begin(), many.obj.end(), one.obj.begin(),
                                                     one.obj.end()).first - many.obj.begin();
  EXPECT_TRUE(many.mtl == one.mtl) << "the material libraries differ";
  EXPECT_EQ(many.obj_writes, one.obj_writes);
  EXPECT_EQ(many.obj_finished, one.obj_finished);
  EXPECT_EQ(many.reads_after_stop, 0);
}

struct Config {
  int jobs;
  size_t window;
  size_t piece;
};

std::string config_name(const Config& c) {
  return std::to_string(c.jobs) + " jobs, windows of " + (c.window != 0 ? std::to_string(c.window) : "default") +
         ", pieces of " + (c.piece != 0 ? std::to_string(c.piece) : "default");
}

// From a piece at every entity to pieces of the size the run picks.
const Config kConfigs[] = {{2, 4096, 1},      {3, 1000, 1},      {4, 16384, 600}, {8, 65536, 1},
                           {2, 262144, 8000}, {3, 200000, 0},    {8, 100000, 0},  {4, 300000, 100000}};
// The quicker set, for the long tables of cuts.
const Config kFewConfigs[] = {{2, 4096, 1}, {4, 65536, 2000}, {8, 100000, 0}};

const std::string& mixed_drawing(const std::string& end) {
  static const std::string crlf = drawing(4000, "\r\n");
  static const std::string lf = drawing(4000, "\n", 2);
  return end == "\n" ? lf : crlf;
}

void compare_all(const Variant& v, const Config* configs, size_t count, int64_t* taken = nullptr) {
  const Conversion one = convert(v, 1, 0, 0);
  for (size_t k = 0; k < count; ++k) {
    const Conversion many = convert(v, configs[k].jobs, configs[k].window, configs[k].piece);
    expect_same(one, many, v.name + ", " + config_name(configs[k]));
    if (taken != nullptr) *taken += many.counts.pieces_taken;
  }
}

TEST(GroupReaderJobs, WholeDrawingsWithEveryOptionAndLineEnd) {
  for (const std::string end : {"\r\n", "\n"}) {
    const std::string& text = mixed_drawing(end);
    ASSERT_GT(text.size(), size_t{800000}) << "a few windows of every size tried";
    Variant plain{"whole drawing", text};
    int64_t taken = 0;
    compare_all(plain, kConfigs, std::size(kConfigs), &taken);
    EXPECT_GT(taken, 1000) << "the pieces read by the workers were not taken";
    Variant options{"quads, Y up, materials", text};
    options.quads = options.y_up = options.materials = true;
    compare_all(options, kConfigs, std::size(kConfigs));
  }
  // The one-job run itself: every face of the drawing, and the warning.
  const Conversion one = convert(Variant{"", mixed_drawing("\r\n")}, 1, 0, 0);
  EXPECT_EQ(one.outcome.status, AnyLayoutOutcome::Status::kDone) << one.outcome.problem;
  EXPECT_GT(one.outcome.faces, 20000);
  ASSERT_EQ(one.outcome.warnings.size(), 1u);
  EXPECT_TRUE(one.outcome.warnings[0].starts_with("not converted: ")) << one.outcome.warnings[0];
}

TEST(GroupReaderJobs, DrawingsCutShortAnywhere) {
  const std::string& text = mixed_drawing("\r\n");
  const size_t entities_at = text.find("ENTITIES");
  for (int k = 0; k < 24; ++k) {
    // Cuts inside the ENTITIES section, and a few within a line's bytes.
    const size_t cut = entities_at + (text.size() - entities_at) * static_cast<size_t>(k) / 24 + static_cast<size_t>(k % 5);
    Variant v{"cut at byte " + std::to_string(cut), text.substr(0, cut)};
    compare_all(v, kFewConfigs, std::size(kFewConfigs));
  }
  // A byte 26 ends the text where it stands.
  for (size_t at : {text.size() / 3, text.size() / 2 + 1, text.size() - 40}) {
    Variant v{"byte 26 at " + std::to_string(at), text};
    v.text[at] = 26;
    compare_all(v, kFewConfigs, std::size(kFewConfigs));
  }
}

TEST(GroupReaderJobs, FaultsAtVariousPlaces) {
  const std::string& text = mixed_drawing("\n");
  struct Damage {
    const char* name;
    std::function<void(std::string&, size_t)> apply;  // at about the given byte
  };
  const Damage damages[] = {
      {"a coordinate that is no number", [](std::string& t, size_t at) {
         const size_t p = t.find("\n 20\n", at);
         t.replace(t.find('\n', p + 5) - 1, 1, "O");
       }},
      {"a vertex number beyond the mesh", [](std::string& t, size_t at) {
         const size_t p = t.find("\n 73\n", at);
         t.replace(p + 5, t.find('\n', p + 5) - p - 5, "99");
       }},
      {"a line longer than a line may be", [](std::string& t, size_t at) {
         const size_t p = t.find("\n  5\n", at);
         t.insert(p + 5, std::string(3000, 'x'));
       }},
      {"an INSERT of a block that inserts itself", [](std::string& t, size_t at) {
         const size_t p = t.find("\n  2\nCUBE\n", at);
         t.replace(p + 5, 4, "LOOP");
       }},
      {"an INSERT of a block not defined", [](std::string& t, size_t at) {
         const size_t p = t.find("\n  2\nPAIR\n", at);
         t.replace(p + 5, 4, "NONE");
       }},
      {"a group code that is no number", [](std::string& t, size_t at) {
         const size_t p = t.find("\n 10\n", at);
         t.replace(p + 1, 3, "1x0");
       }},
  };
  const size_t entities_at = text.find("ENTITIES");
  for (const Damage& d : damages) {
    for (int k : {0, 1, 5, 9}) {
      Variant v{std::string(d.name) + " at a tenth " + std::to_string(k), text};
      d.apply(v.text, entities_at + (text.size() - entities_at) * static_cast<size_t>(k) / 10);
      compare_all(v, kFewConfigs, std::size(kFewConfigs));
    }
  }
  const Conversion one = convert(Variant{"", text.substr(0, text.size() / 2) + "\n 10\nabc\n" + text.substr(text.size() / 2)},
                          1, 0, 0);
  EXPECT_EQ(one.outcome.status, AnyLayoutOutcome::Status::kUnreadable);
}

TEST(GroupReaderJobs, StopsAndFailedWrites) {
  const std::string& text = mixed_drawing("\r\n");
  std::vector<Variant> variants;
  for (int k = 1; k < 8; ++k) {
    Variant v{"stopped at byte " + std::to_string(text.size() * k / 8), text};
    v.stop_at = text.size() * static_cast<size_t>(k) / 8 + static_cast<size_t>(k);
    variants.push_back(v);
  }
  // A look at the stop request every 65536 points: in a piece, and in a
  // large array placed by the whole-file run.
  for (int64_t polls : {0, 1}) {
    Variant v{"stopped at look " + std::to_string(polls), text};
    v.polls = polls;
    variants.push_back(v);
  }
  for (size_t room : {size_t{0}, size_t{1000}, size_t{262144}, size_t{262145}, size_t{3000000}, size_t{9000000}}) {
    Variant v{"the OBJ file takes " + std::to_string(room) + " bytes", text};
    v.room = room;
    variants.push_back(v);
  }
  Variant library{"the library cannot be written", text};
  library.materials = true;
  library.library_room = 10;
  variants.push_back(library);
  // The thread tree runs many times slower: the quicker set there.
  for (const Variant& v : variants) {
    if (kThreadSanitized) compare_all(v, kFewConfigs, std::size(kFewConfigs));
    else compare_all(v, kConfigs, std::size(kConfigs));
  }
  // They are what they say.
  const Conversion stopped = convert(variants[3], 1, 0, 0);
  EXPECT_EQ(stopped.outcome.status, AnyLayoutOutcome::Status::kStopped);
  const Conversion polled = convert(variants[7], 1, 0, 0);
  EXPECT_EQ(polled.outcome.status, AnyLayoutOutcome::Status::kStopped);
  EXPECT_EQ(polled.outcome.vertices, 65535);
  const Conversion full = convert(variants[variants.size() - 3], 1, 0, 0);
  EXPECT_EQ(full.outcome.status, AnyLayoutOutcome::Status::kOutputFailed);
  EXPECT_EQ(full.outcome.problem, "No space left on device");
}

// A second ENTITIES section after a TABLES section that gives a layer
// another colour: its faces take the new colour, as with one job.
TEST(GroupReaderJobs, ASecondEntitiesSectionAfterTheTablesChange) {
  DxfRandom r(7);
  Lines l("\r\n");
  tables(l);
  blocks(l, r);
  for (const char* colour : {"3", "1"}) {
    l("  0", "SECTION")("  2", "TABLES")("  0", "TABLE")("  2", "LAYER")("  0", "LAYER")("  2", "Walls")(" 62", colour);
    l("  0", "ENDTAB")("  0", "ENDSEC")("  0", "SECTION")("  2", "ENTITIES");
    for (int k = 0; k < 3000; ++k) {
      l("  0", "3DFACE")("  8", "walls")(" 10", number(r))(" 11", number(r))(" 21", "1")(" 12", number(r))(" 22", "2");
    }
    l("  0", "ENDSEC");
  }
  l("  0", "EOF");
  Variant v{"two ENTITIES sections", l.text()};
  v.materials = true;
  const Config configs[] = {{2, 4096, 1}, {4, 16384, 700}, {8, 65536, 0}};
  compare_all(v, configs, std::size(configs));
  const Conversion one = convert(v, 1, 0, 0);
  EXPECT_NE(one.obj.find("usemtl aci_1"), std::string::npos);
  EXPECT_NE(one.obj.find("usemtl aci_3"), std::string::npos);
}

// Windows and pieces of the sizes the run picks, on files of faces in the
// real number mix: with and without the groups writers put before the
// corners, LF and CR LF.
TEST(GroupReaderJobs, DefaultWindowsOnFilesOfFaces) {
  for (bool header_groups : {false, true}) {
    DxfStyle style;
    style.mix = NumberMix::kReal;
    style.header_groups = header_groups;
    style.line_end = header_groups ? "\n" : "\r\n";
    Variant v{header_groups ? "faces with header groups, LF" : "faces, CR LF", dxf_text(30000, style)};
    ASSERT_GT(v.text.size(), size_t{6} << 20) << "a few windows of the default size";
    const Config defaults[] = {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {8, 0, 0}};
    int64_t taken = 0;
    compare_all(v, defaults, std::size(defaults), &taken);
    EXPECT_GT(taken, 100);
    v.quads = v.materials = true;
    compare_all(v, defaults, std::size(defaults));
  }
}

// A drawing smaller than a window and one without a section to cut take
// the one-thread path: the same bytes, no pieces.
TEST(GroupReaderJobs, SmallDrawingsReadAlone) {
  const Variant small{"small drawing", drawing(50, "\r\n")};
  for (const Config& c : kFewConfigs) {
    if (c.window != 0) continue;
    const Conversion one = convert(small, 1, 0, 0);
    const Conversion many = convert(small, c.jobs, 0, 0);
    expect_same(one, many, config_name(c));
    EXPECT_EQ(many.counts.pieces, 0);
  }
}

}  // namespace
}  // namespace facetor::testing
