// libFuzzer target of number text (make fuzz; tests/fuzz/tests.cmake).
//
// Each input is read as a number text by the fast reader and by the slow
// reference scan, which must agree bit for bit; its first bytes are also
// taken as the bits of a single and a double whose text forms must match the
// forms built from the C library's conversions.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/number_text.h"
#include "runtime/string_value.h"
#include "tests/support/number_reference.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  facetor::strings_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace facetor;
  // A copy of exactly the input's size, so that reading past it is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  bool fast_overflow = false;
  bool slow_overflow = false;
  long double fast = parse_number(p, size, &fast_overflow);
  long double slow = parse_number_reference(p, size, &slow_overflow);
  if (fast_overflow != slow_overflow || std::memcmp(&fast, &slow, 10) != 0) __builtin_trap();

  uint32_t mark = temporary_mark();
  StringValue* v = string_new(static_cast<uint32_t>(size), true);
  if (size != 0) std::memcpy(v->text, data, size);
  long double through_value = text_to_number(v);
  if (std::memcmp(&through_value, &fast, 10) != 0) __builtin_trap();
  if (error_pending() != fast_overflow) __builtin_trap();
  error_state_reset();
  char buf[kNumberTextCapacity];
  float single = number_to_single(fast);
  if (format_single(single, buf) > kNumberTextCapacity) __builtin_trap();
  release_temporaries(mark, 0);

  if (size >= 4) {
    float f;
    std::memcpy(&f, data, 4);
    int n = format_single(f, buf);
    if (std::string(buf, static_cast<size_t>(n)) != testing::reference_single_text(f)) __builtin_trap();
  }
  if (size >= 8) {
    double d;
    std::memcpy(&d, data, 8);
    int n = format_double(d, buf);
    if (std::string(buf, static_cast<size_t>(n)) != testing::reference_double_text(d)) __builtin_trap();
  }
  return 0;
}
