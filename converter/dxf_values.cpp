#include "converter/dxf_values.h"

#include <bit>
#include <charconv>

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

namespace {

constexpr size_t kMostDoubleDigits = 15;     // below 10^15 < 2^53: exact in a double
constexpr size_t kMostDoubleFraction = 22;   // 10^22 is the largest power of ten a double holds exactly
constexpr double kPow10[kMostDoubleFraction + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Whether a double lies exactly halfway between two neighbouring singles
// (normal ones): below the 24 bits a single keeps, a one and then zeros.
bool halfway_between_singles(double q) {
  const uint64_t bits = std::bit_cast<uint64_t>(q);
  constexpr uint64_t kBelowSingle = (uint64_t{1} << 29) - 1;
  return (bits & kBelowSingle) == (uint64_t{1} << 28);
}

// The usual form (sign, at most 15 digits, a point), in one pass. The digits
// D and the power 10^k are exact doubles, so D / 10^k is the nearest double
// q to the text. Rounding q to single gives the single nearest to the text,
// and so does rounding the 64-bit value the runtime reads; the two
// roundings of two steps can only part where the middle step lands exactly
// halfway between two singles, and a 64-bit value can only land there when
// q does. Those rare texts, and every other form, are declined.
bool usual_real(std::string_view text, DxfReal& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint64_t mantissa = 0;
  const char* first = p;
  unsigned d;
  while (p < end && (d = static_cast<unsigned>(*p) - '0') <= 9u) {
    mantissa = mantissa * 10 + d;
    ++p;
  }
  size_t digits = static_cast<size_t>(p - first);
  size_t fraction = 0;
  if (p < end && *p == '.') {
    const char* from = ++p;
    while (p < end && (d = static_cast<unsigned>(*p) - '0') <= 9u) {
      mantissa = mantissa * 10 + d;
      ++p;
    }
    fraction = static_cast<size_t>(p - from);
    digits += fraction;
  }
  if (p != end || digits == 0 || digits > kMostDoubleDigits || fraction > kMostDoubleFraction) return false;
  if (mantissa == 0) {
    value = {0.0f, 0.0};  // positive, whatever the sign, as the runtime reads it
    return true;
  }
  const double q = static_cast<double>(mantissa) / kPow10[fraction];
  if (halfway_between_singles(q)) return false;
  const float single = static_cast<float>(q);
  value = negative ? DxfReal{-single, -q} : DxfReal{single, q};
  return true;
}

}  // namespace

bool dxf_is_real(std::string_view text) {
  // Sign, digits, point, digits, exponent.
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
  return i == n;
}

bool dxf_real(std::string_view text, DxfReal& value) {
  if (usual_real(text, value)) return true;
  if (!dxf_is_real(text)) return false;
  const size_t n = text.size();
  // The single by the runtime's own reading of a number (a text of this
  //    shape holds no radix prefix, so it never overflows one); the double
  //    by the library's nearest reading.
  const long double read = parse_number(reinterpret_cast<const uint8_t*>(text.data()), n, nullptr);
  value.single = number_to_single(read);
  const char* from = text.data() + (text[0] == '+' ? 1 : 0);
  double wide = 0;
  const std::from_chars_result r = std::from_chars(from, text.data() + n, wide);
  value.wide = r.ec == std::errc() ? wide : static_cast<double>(read);
  if (value.wide == 0) value.wide = 0;  // no minus zero, as the single has none
  return true;
}

}  // namespace facetor
