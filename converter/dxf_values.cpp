#include "converter/dxf_values.h"

#include "runtime/number_text.h"

namespace facetor {

namespace {
constexpr size_t kMostWholeDigits = 18;  // below 10^18 < 2^63

bool is_digit(char c) { return static_cast<unsigned>(c) - '0' <= 9u; }
}  // namespace

bool dxf_whole_number(std::string_view text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const size_t first = i;
  int64_t v = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) v = v * 10 + (text[i] - '0');
  const size_t digits = i - first;
  if (digits == 0 || digits > kMostWholeDigits || i != text.size()) return false;
  value = negative ? -v : v;
  return true;
}

bool dxf_real_number(std::string_view text, long double& value) {
  // 1. The shape: sign, digits, point, digits, exponent.
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  for (; i < n && is_digit(text[i]); ++i) ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    for (; i < n && is_digit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    size_t exponent_digits = 0;
    for (; i < n && is_digit(text[i]); ++i) ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (i != n) return false;
  // 2. The value, by the runtime's own reading of a number; a text of this
  //    shape holds no radix prefix, so it never overflows one.
  value = parse_number(reinterpret_cast<const uint8_t*>(text.data()), n, nullptr);
  return true;
}

}  // namespace facetor
