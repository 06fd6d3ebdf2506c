// Slow text forms written straight from the rules with the C library's
// conversions, for differential checks of the fast ones.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace facetor::testing {

// "% .{p-1}E" of v: the p mantissa digits and the exponent.
inline void library_digits(double v, int p, std::string* digits, int* exponent) {
  char buf[64];
  // The space flag keeps the first column for the sign, blank or minus, so the digits start at buf
  // + 1. With v = 1234.5 and p = 7 the text is " 1.234500E+03", which gives digits "1234500" and
  // exponent 3.
  std::snprintf(buf, sizeof buf, "% .*E", p - 1, v);
  digits->clear();
  const char* s = buf + 1;
  for (; *s != 'E'; ++s) {
    if (*s != '.') digits->push_back(*s);
  }
  *exponent = std::atoi(s + 1);
}

inline std::string reference_text(double v, int precision, bool reround_nines, int max_plain_e,
                                  int min_plain_gap, char letter) {
  std::string sign = std::signbit(v) ? "-" : " ";
  if (std::isnan(v)) return sign + "NAN";
  if (std::isinf(v)) return sign + "INF";
  std::string digits;
  int e;
  library_digits(v, precision, &digits, &e);
  // Rounds again from v itself, not from the digits; the added 0 keeps the length at precision.
  // With precision 3, 9.99 gives "999" and e = 0, then "10" and e = 1, then "100".
  if (reround_nines && digits[static_cast<size_t>(precision - 1)] == '9') {
    library_digits(v, precision - 1, &digits, &e);
    digits.push_back('0');
  }
  int n = precision;
  while (n > 0 && digits[static_cast<size_t>(n - 1)] == '0') --n;
  // Only zero has no digit left; negative zero loses its sign here.
  if (n == 0) return " 0";
  if (e <= max_plain_e && e - n >= min_plain_gap) {
    // Decimals that show the n kept digits: 1234.5 has n = 5, e = 3, so k = 1; 1200 would give -2.
    int k = n - e - 1;
    if (k < 0) k = 0;
    char buf[512];
    std::snprintf(buf, sizeof buf, "% .*f", k, v);
    std::string s = buf;
    // Drops the zero before the point: " 0.5" becomes " .5".
    if (s[1] == '0') s.erase(1, 1);
    return s;
  }
  std::string s = sign + digits[0];
  if (n > 1) s += "." + digits.substr(1, static_cast<size_t>(n - 1));
  char exp[16];
  int magnitude = e < 0 ? -e : e;
  std::snprintf(exp, sizeof exp, "%c%c%0*d", letter, e < 0 ? '-' : '+', magnitude > 99 ? 3 : 2, magnitude);
  return s + exp;
}

inline std::string reference_single_text(float v) {
  return reference_text(static_cast<double>(v), 7, false, 6, -8, 'E');
}
inline std::string reference_double_text(double v) { return reference_text(v, 16, true, 15, -17, 'D'); }

}  // namespace facetor::testing
