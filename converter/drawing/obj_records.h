// The lines of an OBJ file as records, before they are text: what the
// reading side knows of each line, packed in a byte buffer, so that the text
// can be made later and elsewhere (on the writer's thread, or by the
// workers of a parallel run) and comes out the same wherever it is made.
//
//   kVertex      three doubles, already in the written axes
//   kVertexText  the same with their decimals where the drawing's text
//                gave them (decimal_text.h): a byte whose bit k tells that
//                coordinate k is a decimal, then three 8-byte values
//   kFace        a uint32_t count n, then n uint32_t vertex numbers; the
//                text adds the base of the records' numbering to each
//   kStyle       the group (const std::string*) and the colour of the faces
//                that follow
//   kLayerStyle  the same with the layer as a number that the text's state
//                turns into its group (the records of a piece, whose new
//                layers get their groups later)
//   kText        a text written as it is (const char*, size_t): the header
//
// A style record stands before the first face of a run of records and
// where the style changes; whether it gives a "g" line, a "usemtl" line or
// nothing is the text's to decide, from what it wrote last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "converter/drawing/dxf_layers.h"

namespace facetor {

enum class ObjRecord : uint8_t { kVertex, kVertexText, kFace, kStyle, kLayerStyle, kText };

// A growing byte buffer of records. Appends are memcpy into room made
// ahead, so a record costs no allocation once the buffer has grown.
class RecordBuffer {
 public:
  RecordBuffer() = default;
  RecordBuffer(RecordBuffer&&) = default;
  RecordBuffer& operator=(RecordBuffer&&) = default;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* data() const { return bytes_.get(); }
  void clear() { size_ = 0; }
  void truncate(size_t size) { size_ = size; }
  // Room for n more bytes; throws std::bad_alloc when there is no memory.
  uint8_t* room(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return bytes_.get() + size_;
  }
  void used(size_t n) { size_ += n; }
  void reserve(size_t n) {
    if (capacity_ < n) grow(n - size_);
  }

  template <typename T>
  static uint8_t* put(uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
  }
  void vertex(double x, double y, double z) {
    uint8_t* at = room(1 + 3 * sizeof(double));
    *at++ = static_cast<uint8_t>(ObjRecord::kVertex);
    at = put(at, x);
    at = put(at, y);
    put(at, z);
    size_ += 1 + 3 * sizeof(double);
  }
  // A vertex whose coordinates have their decimals where `decimals` gives
  // them (kNoDecimal: the double).
  void vertex(const double* xyz, const uint64_t* decimals) {
    uint8_t* at = room(2 + 3 * sizeof(double));
    *at++ = static_cast<uint8_t>(ObjRecord::kVertexText);
    uint8_t& mask = *at++;
    mask = 0;
    for (int k = 0; k < 3; ++k) {
      if (decimals[k] != 0) {
        mask = static_cast<uint8_t>(mask | (1u << k));
        at = put(at, decimals[k]);
      } else {
        at = put(at, xyz[k]);
      }
    }
    size_ += 2 + 3 * sizeof(double);
  }
  void face(const uint32_t* numbers, uint32_t n) {
    const size_t bytes = 1 + sizeof n + n * sizeof(uint32_t);
    uint8_t* at = room(bytes);
    *at++ = static_cast<uint8_t>(ObjRecord::kFace);
    at = put(at, n);
    std::memcpy(at, numbers, n * sizeof(uint32_t));
    size_ += bytes;
  }
  void triangle(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t numbers[3] = {a, b, c};
    face(numbers, 3);
  }
  void style(const std::string* group, DxfColour colour) {
    uint8_t* at = room(1 + sizeof group + sizeof colour);
    *at++ = static_cast<uint8_t>(ObjRecord::kStyle);
    at = put(at, group);
    put(at, colour);
    size_ += 1 + sizeof group + sizeof colour;
  }
  void layer_style(uint32_t layer, DxfColour colour) {
    uint8_t* at = room(1 + sizeof layer + sizeof colour);
    *at++ = static_cast<uint8_t>(ObjRecord::kLayerStyle);
    at = put(at, layer);
    put(at, colour);
    size_ += 1 + sizeof layer + sizeof colour;
  }
  void text(const char* text, size_t n) {
    uint8_t* at = room(1 + sizeof text + sizeof n);
    *at++ = static_cast<uint8_t>(ObjRecord::kText);
    at = put(at, text);
    put(at, n);
    size_ += 1 + sizeof text + sizeof n;
  }

 private:
  void grow(size_t n);

  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Reads one value of a record and moves past it.
template <typename T>
inline T record_take(const uint8_t*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

}  // namespace facetor
