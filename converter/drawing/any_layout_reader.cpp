#include "converter/drawing/any_layout_reader.h"

#include <optional>
#include <string>
#include <vector>

#include "converter/drawing/any_layout_parallel.h"
#include "converter/drawing/block_table.h"
#include "converter/drawing/drawing_output.h"
#include "converter/drawing/drawing_reader.h"
#include "converter/drawing/dxf_groups.h"
#include "converter/drawing/dxf_layers.h"
#include "converter/drawing/obj_writer.h"

namespace facetor {

// The whole-file run of the drawing reader (drawing_reader.h): the loop over
// the groups and how the drawing ended.

void DrawingReader::cut_short(std::string where) {
  outcome_.truncated = true;
  outcome_.warnings.push_back(std::move(where) + ": the drawing is cut short; the faces before it are written");
}

bool DrawingReader::finish() { return writer_->finish() || output_fault(); }

// The text ended without an EOF group: an empty file is no drawing; else
// the drawing is cut short where it ended, and the entity being read then
// is left out (its last value may be cut too).
bool DrawingReader::end_of_text() {
  if (!any_group_) return unreadable(groups_->line() == 0 ? "the file is empty" : "the file holds no DXF groups");
  const std::string at = "the file ends at line " + std::to_string(groups_->line());
  if (groups_->ended_after_code()) {
    cut_short(at + ", after the group code " + std::to_string(groups_->last_code()) + ", before its value");
  } else if (entity_ != Entity::kNone) {
    cut_short(at + ", inside the " + entity_type_ + " that starts at line " + std::to_string(entity_line_ - 1));
  } else if (section_ != Section::kNone) {
    cut_short(at + ", inside the " + (section_name_.empty() ? std::string("unnamed") : section_name_) +
              " section");
  } else {
    cut_short(at + " without the EOF group");
  }
  return finish();
}

void DrawingReader::not_converted_warning() {
  std::string modeler;
  for (size_t k = 0; k < PieceTallies::kModelerKinds; ++k) {
    if (tallies_.modeler[k] == 0) continue;
    if (!modeler.empty()) modeler += ", ";
    modeler += std::to_string(tallies_.modeler[k]) + " " + modeler_kind(k);
  }
  std::vector<std::string> parts;
  if (!modeler.empty()) parts.push_back(modeler + " (solids and surfaces held as modeler data, not as faces)");
  const int64_t paper = tallies_.paper_faces + blocks_->paper_faces();
  int64_t unplaced_faces, unplaced_blocks;
  blocks_->unplaced(unplaced_faces, unplaced_blocks);
  if (unplaced_faces > 0) {
    parts.push_back(std::to_string(unplaced_faces) + (unplaced_faces == 1 ? " face in " : " faces in ") +
                    std::to_string(unplaced_blocks) +
                    (unplaced_blocks == 1 ? " block that no INSERT places" : " blocks that no INSERT places"));
  }
  if (paper > 0) parts.push_back(std::to_string(paper) + (paper == 1 ? " face" : " faces") + " in paper space");
  if (parts.empty()) return;
  std::string line = "not converted: ";
  for (size_t k = 0; k < parts.size(); ++k) line += (k == 0 ? "" : "; ") + parts[k];
  outcome_.warnings.push_back(line);
}

AnyLayoutOutcome DrawingReader::run(DxfGroupReader& groups, ObjWriter& writer, PieceSupply* supply) {
  groups_ = &groups;
  writer_ = &writer;
  supply_ = supply;
  DxfGroup g;
  for (;;) {
    const DxfRead got = groups.next(g);
    if (got == DxfRead::kFault) {
      if (groups.ended_after_code()) end_of_text();
      else unreadable(groups.problem());
      break;
    }
    if (got == DxfRead::kStopped) {
      stopped();
      break;
    }
    if (got == DxfRead::kEnd) {
      end_of_text();
      break;
    }
    if (g.code == 0 && g.value == "EOF") {
      if (!end_entity() || !close_mesh()) break;
      if (section_ != Section::kNone) {
        cut_short("the EOF group at line " + std::to_string(g.line) + " comes inside the " +
                  (section_name_.empty() ? std::string("unnamed") : section_name_) + " section, before its ENDSEC");
      }
      finish();
      break;
    }
    any_group_ = true;
    // An entity type on the last line, without a line end, may be cut
    // short: the entity before it is whole, nothing after it is.
    if (g.code == 0 && groups.value_unended()) {
      if (end_entity()) end_of_text();
      break;
    }
    if (!group(g)) {
      if (value_cut_) end_of_text();
      break;
    }
  }
  // After a fault in the DXF file or a stop, the whole lines written so far
  // reach the OBJ file: nothing read is lost, and the missing count lines
  // show that the conversion did not end.
  if (outcome_.status == AnyLayoutOutcome::Status::kUnreadable ||
      outcome_.status == AnyLayoutOutcome::Status::kStopped) {
    writer.abandon();
  }
  // A failed write ends the conversion however far the reading got: what
  // reached the file then is not known, so nothing else is told. (The
  // reading side learns of a failed write only some lines after it, and
  // later with more jobs; this keeps the outcome the same for every job
  // count.)
  if (writer.output_failed()) {
    AnyLayoutOutcome failed;
    failed.status = AnyLayoutOutcome::Status::kOutputFailed;
    failed.problem = writer.problem();
    return failed;
  }
  if (outcome_.status == AnyLayoutOutcome::Status::kDone) {
    not_converted_warning();
    if (writer.faces() == 0) {
      outcome_.warnings.insert(outcome_.warnings.begin(),
                               "no face found (no 3DFACE, polyface or polygon mesh, or MESH in model space, nor in "
                               "a block that an INSERT there places)");
    }
  }
  outcome_.faces = writer.faces();
  outcome_.vertices = writer.vertices();
  return outcome_;
}

AnyLayoutOutcome convert_any_layout(ByteSource& dxf, ByteSink& obj, const AnyLayoutOptions& options) {
  // In the order they are needed; a parallel run goes before the reader
  // and after what its workers use, so that its end waits for them first.
  DxfGroupReader groups(dxf);
  LayerTable layers;
  ObjWriter writer(obj, ObjWriterOptions{options.quads, options.y_up, options.materials, options.materials_name});
  BlockTable blocks(options.quads);
  DrawingOutput drawing(writer, layers, dxf);
  std::optional<ParallelReading> parallel;
  if (options.jobs > 1) parallel.emplace(options, dxf, groups, writer, layers, blocks, drawing);
  DrawingReaderSetup setup{layers, blocks, drawing, &drawing, &writer, &layers, &blocks, &groups};
  DrawingReader reader(setup);
  return reader.run(groups, writer, parallel ? &*parallel : nullptr);
}

}  // namespace facetor
