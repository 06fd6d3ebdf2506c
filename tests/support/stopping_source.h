// A byte source that hands out its bytes and then reports a stop request
// (or reports one from stop_requested() once asked `polls` times), counting
// the reads made after it: a reader must make none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "converter/drawing/byte_stream.h"

namespace facetor::testing {

class StoppingSource : public MemorySource {
 public:
  StoppingSource(std::string bytes, size_t piece, int64_t polls = -1)
      : MemorySource(std::move(bytes), piece), polls_(polls) {}
  ptrdiff_t read(uint8_t* into, size_t n) override {
    if (stopped_) {
      ++reads_after_stop_;
      return kStopped;
    }
    const ptrdiff_t got = MemorySource::read(into, n);
    if (got == 0) {
      stopped_ = true;
      return kStopped;
    }
    return got;
  }
  bool stop_requested() override { return polls_ >= 0 && polls_-- == 0 && (stopped_ = true); }
  int reads_after_stop() const { return reads_after_stop_; }

 private:
  int64_t polls_;
  bool stopped_ = false;
  int reads_after_stop_ = 0;
};

}  // namespace facetor::testing
