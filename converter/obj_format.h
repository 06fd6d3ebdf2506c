// The text of OBJ records (obj_records.h): "v", "f", "g" and "usemtl" lines
// as obj_writer.h describes them, each ending in CR LF. The text of a run
// of records depends only on the records and on the state it starts from,
// and leaves the state the next run starts from; runs made one after the
// other, or apart and joined, give the same bytes.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "converter/byte_stream.h"
#include "converter/dxf_layers.h"
#include "converter/obj_materials.h"
#include "converter/obj_records.h"
#include "runtime/decimal_text.h"

namespace facetor {

// Room for the shortest text of any double (at most 24 bytes) or of any
// count, with a margin.
inline constexpr size_t kObjNumberRoom = 32;
// A vertex line, or a piece of a face line ("f" and a few numbers).
inline constexpr size_t kObjLineRoom = 4 * kObjNumberRoom + 8;
// The numbers of a face line written between two looks at the room.
inline constexpr uint32_t kObjNumbersAPiece = 4;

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

namespace obj_text {

inline char* put(char* o, const char* text, size_t n) {
  std::memcpy(o, text, n);
  return o + n;
}

inline char* put_number(char* o, double v) {
  return std::to_chars(o, o + kObjNumberRoom, v + 0.0).ptr;  // + 0.0: no minus zero
}

inline char* put_count(char* o, int64_t v) { return std::to_chars(o, o + kObjNumberRoom, v).ptr; }

}  // namespace obj_text

// Writes the text of the records [at, end) through `out`, which gives room
// (char* room(size_t n), nullptr when its output failed) and takes what was
// written into it (advance(char* end)). False when `out` failed.
template <class Out>
bool format_obj_records(const uint8_t* at, const uint8_t* end, ObjTextState& state, Out& out) {
  using namespace obj_text;
  while (at < end) {
    switch (static_cast<ObjRecord>(*at++)) {
      case ObjRecord::kVertex: {
        char* o = out.room(kObjLineRoom);
        if (o == nullptr) return false;
        const double x = record_take<double>(at);
        const double y = record_take<double>(at);
        const double z = record_take<double>(at);
        o = put(o, "v ", 2);
        o = put_number(o, x);
        *o++ = ' ';
        o = put_number(o, y);
        *o++ = ' ';
        o = put_number(o, z);
        o = put(o, "\r\n", 2);
        out.advance(o);
        break;
      }
      case ObjRecord::kVertexText: {
        char* o = out.room(kObjLineRoom);
        if (o == nullptr) return false;
        const uint8_t mask = *at++;
        o = put(o, "v ", 2);
        for (int k = 0; k < 3; ++k) {
          if (k != 0) *o++ = ' ';
          if ((mask & (1u << k)) != 0) {
            o = put_decimal(o, record_take<uint64_t>(at));
          } else {
            o = put_number(o, record_take<double>(at));
          }
        }
        o = put(o, "\r\n", 2);
        out.advance(o);
        break;
      }
      case ObjRecord::kFace: {
        const uint32_t n = record_take<uint32_t>(at);
        char* o = out.room(kObjLineRoom);
        if (o == nullptr) return false;
        *o++ = 'f';
        for (uint32_t k = 0; k < n; ++k) {
          // A face of many corners is written a few numbers at a time.
          if (k != 0 && k % kObjNumbersAPiece == 0) {
            out.advance(o);
            o = out.room(kObjLineRoom);
            if (o == nullptr) return false;
          }
          *o++ = ' ';
          o = put_count(o, state.vertex_base + record_take<uint32_t>(at));
        }
        o = put(o, "\r\n", 2);
        out.advance(o);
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
          char* o = out.room(group->size() + 4);
          if (o == nullptr) return false;
          o = put(o, "g ", 2);
          o = put(o, group->data(), group->size());
          o = put(o, "\r\n", 2);
          out.advance(o);
        }
        state.group = group;
        if (state.materials && (new_group || colour != state.colour)) {
          char* o = out.room(kMaterialNameRoom + 9);
          if (o == nullptr) return false;
          o = put(o, "usemtl ", 7);
          o += material_name(colour, o);
          o = put(o, "\r\n", 2);
          out.advance(o);
          state.colour = colour;
        }
        break;
      }
      case ObjRecord::kText: {
        const char* text = record_take<const char*>(at);
        size_t n = record_take<size_t>(at);
        // In pieces: the text may be longer than any room.
        while (n != 0) {
          const size_t part = n < kObjLineRoom ? n : kObjLineRoom;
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
