// The text of OBJ records (obj_records.h): "v", "f", "g" and "usemtl" lines
// as obj_writer.h describes them, in the line forms of obj_text.h. The text of a run
// of records depends only on the records and on the state it starts from,
// and leaves the state the next run starts from; runs made one after the
// other, or apart and joined, give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "converter/drawing/byte_stream.h"
#include "converter/drawing/dxf_layers.h"
#include "converter/drawing/obj_materials.h"
#include "converter/drawing/obj_records.h"
#include "converter/text/obj_text.h"
#include "runtime/decimal_text.h"

namespace facetor {

struct ObjTextState {
  int64_t vertex_base = 0;             // added to every vertex number of a face record
  const std::string* group = nullptr;  // the group of the last "g" line; none yet
  DxfColour colour = kNoOwnColour;     // the colour of the last "usemtl" line; none yet
  bool materials = false;              // whether "usemtl" lines are written
  // The groups of kLayerStyle records: layer k below `known` has
  // known_groups[k], a layer from `known` on fresh_groups[k - known].
  const std::string* const* known_groups = nullptr;
  uint32_t known = 0;
  const std::string* const* fresh_groups = nullptr;
};

// A text buffer that grows as it is written: the text of one run of
// records, made on any thread.
class ObjTextBuffer {
 public:
  char* room(size_t n) {
    if (capacity_ - used_ < n) grow(n);
    return bytes_.get() + used_;
  }
  void advance(char* end) { used_ = static_cast<size_t>(end - bytes_.get()); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return used_; }
  void clear() { used_ = 0; }
  void reserve(size_t n) {
    if (capacity_ < n) grow(n - used_);
  }

 private:
  void grow(size_t n);

  std::unique_ptr<char[]> bytes_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

// Writes the text of the records [at, end) through `out`, which gives room
// (char* room(size_t n), nullptr when its output failed) and takes what was
// written into it (advance(char* end)). False when `out` failed.
template <class Out>
bool format_obj_records(const uint8_t* at, const uint8_t* end, ObjTextState& state, Out& out) {
  using namespace obj_text;
  while (at < end) {
    switch (static_cast<ObjRecord>(*at++)) {
      case ObjRecord::kVertex: {
        char* o = out.room(kLineRoom);
        if (o == nullptr) return false;
        const double x = record_take<double>(at);
        const double y = record_take<double>(at);
        const double z = record_take<double>(at);
        out.advance(put_vertex_line(o, x, y, z));
        break;
      }
      case ObjRecord::kVertexText: {
        char* o = out.room(kLineRoom);
        if (o == nullptr) return false;
        const unsigned decimals = *at++;
        uint64_t values[3];
        for (uint64_t& value : values) value = record_take<uint64_t>(at);
        out.advance(put_vertex_line(o, values, decimals));
        break;
      }
      case ObjRecord::kFace: {
        const uint32_t n = record_take<uint32_t>(at);
        if (!write_face_line(out, state.vertex_base, at, n)) return false;
        at += n * sizeof(uint32_t);
        break;
      }
      case ObjRecord::kStyle:
      case ObjRecord::kLayerStyle: {
        const std::string* group;
        if (static_cast<ObjRecord>(at[-1]) == ObjRecord::kStyle) {
          group = record_take<const std::string*>(at);
        } else {
          const uint32_t layer = record_take<uint32_t>(at);
          group = layer < state.known ? state.known_groups[layer] : state.fresh_groups[layer - state.known];
        }
        const DxfColour colour = record_take<DxfColour>(at);
        // A "g" line where the group changes, and a "usemtl" line where the
        // colour changes or a group starts (a reader may start a group with
        // its own default material).
        const bool new_group =
            group != nullptr && group != state.group && (state.group == nullptr || *group != *state.group);
        if (new_group) {
          // A layer name is one line of the drawing, so its group name (at
          // most three bytes for each of its bytes) fits the room a writer
          // gives.
          char* o = out.room(group_line_room(*group));
          if (o == nullptr) return false;
          out.advance(put_group_line(o, *group));
        }
        state.group = group;
        if (state.materials && (new_group || colour != state.colour)) {
          char* o = out.room(kMaterialLineRoom);
          if (o == nullptr) return false;
          out.advance(put_material_line(o, colour));
          state.colour = colour;
        }
        break;
      }
      case ObjRecord::kText: {
        const char* text = record_take<const char*>(at);
        size_t n = record_take<size_t>(at);
        // In pieces: the text may be longer than any room.
        while (n != 0) {
          const size_t part = n < kLineRoom ? n : kLineRoom;
          char* o = out.room(part);
          if (o == nullptr) return false;
          out.advance(put(o, text, part));
          text += part;
          n -= part;
        }
        break;
      }
    }
  }
  return true;
}

// The OBJ file's bytes on their way to the sink: handed to it in chunks of
// exactly kChunk bytes (the last one shorter), whether the text was made
// here or elsewhere, so that the writes a sink sees are the same for the
// same text however it was made. After a failed write nothing more is
// written.
class ObjChunks {
 public:
  static constexpr size_t kChunk = 256 * 1024;
  // The most one room() call asks for: a group line of the longest layer
  // name, and some.
  static constexpr size_t kSlack = 16 * 1024;

  explicit ObjChunks(ByteSink& sink);

  // Room for up to kSlack bytes.
  char* room(size_t) {
    if (used_ >= kChunk && !write_chunk()) return nullptr;
    return buffer_.get() + used_;
  }
  void advance(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
  // Text made elsewhere, in order.
  bool append(const char* text, size_t n);
  // Writes what is held; the sink is not finished.
  bool flush();

  bool failed() const { return failed_; }
  const std::string& problem() const { return problem_; }
  // Whether any byte reached the sink, or was given to it.
  bool touched() const { return touched_; }

 private:
  bool write(const char* bytes, size_t n);
  bool write_chunk();

  ByteSink& sink_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
  bool touched_ = false;
  std::string problem_;
};

}  // namespace facetor
