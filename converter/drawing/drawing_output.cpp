/*
 * Turns pieces into calls on the OBJ writer. begin_piece fixes the style and the number of the
 * piece's first vertex, point_text writes the vertices, and polygon names them by numbers counted
 * from that first one, so each piece needs this order. Points written here and points counted by
 * take_points share one counter, which sets when the stop request is looked at.
 */
#include "converter/drawing/drawing_output.h"

#include <charconv>
#include <cmath>

namespace facetor {

namespace {
// Points written between two looks at the stop request.
constexpr uint32_t kPointsAStopCheck = 1u << 16;
}  // namespace

bool DrawingOutput::writer_fault() {
  problem_ = writer_.output_failed() ? writer_.problem() : "line " + std::to_string(line_) + ": " + writer_.problem();
  return false;
}

bool DrawingOutput::begin_piece(const Style& style) {
  style_ = style;
  first_ = writer_.vertices() + 1;
  return true;
}

bool DrawingOutput::point_text(const Point3& p, const uint64_t* decimals) {
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
    problem_ = "line " + std::to_string(line_) +
               (placing_ ? ": the INSERT places a vertex beyond the range of a double (its scale, spacing or "
                           "position overflows)"
                         : ": a vertex beyond the range of a double");
    return false;
  }
  if (++until_stop_check_ == kPointsAStopCheck) {
    until_stop_check_ = 0;
    if (source_.stop_requested()) {
      stopped_ = true;
      problem_ = "stopped";
      return false;
    }
  }
  return (decimals != nullptr ? writer_.vertex(p, decimals) : writer_.vertex(p)) || writer_fault();
}

bool DrawingOutput::take_points(int64_t n, int64_t* stop_at) {
  int64_t done = 0;
  // Lands on the same point where point_text would look. With the counter at 65530 and n = 10, the
  // sixth point reaches 65536: a stop gives *stop_at = 5, otherwise the counter ends at 4.
  while (n - done >= static_cast<int64_t>(kPointsAStopCheck - until_stop_check_)) {
    done += kPointsAStopCheck - until_stop_check_;
    until_stop_check_ = 0;
    if (source_.stop_requested()) {
      stopped_ = true;
      problem_ = "stopped";
      *stop_at = done - 1;
      return false;
    }
  }
  until_stop_check_ += static_cast<uint32_t>(n - done);
  return true;
}

bool DrawingOutput::polygon(const uint32_t* corners, uint32_t n, DxfColour own) {
  if (n < 3) return true;
  numbers_.resize(n);
  for (uint32_t k = 0; k < n; ++k) numbers_[k] = first_ + corners[k];
  writer_.style(&layers_[style_.layer].group_name, own == kNoOwnColour ? style_.colour : own);
  return writer_.polygon(numbers_.data(), n) || writer_fault();
}

}  // namespace facetor
