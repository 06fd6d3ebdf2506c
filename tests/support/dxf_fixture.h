// The one writer of DXF fixtures: an ENTITIES section of 3DFACE entities in
// the usual layout (group codes right-aligned in three columns, each value on
// the line after its code), used by the C++ tests, the benchmarks and,
// through the dxfgen tool, the shell scripts and CMake rules. The same
// arguments always give the same bytes.
//
// Two kinds of face:
// - faces of given number texts (face_lines, append_face_of), for fixtures
//   that show one case;
// - generated faces (DxfFaceWriter), whose numbers are written in one of the
//   number mixes below, for files of any size.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace facetor::testing {

// --- the layout --------------------------------------------------------------

// The group codes of the four corners, x y z of each in turn.
inline constexpr const char* kCornerCodes[12] = {" 10", " 20", " 30", " 11", " 21", " 31",
                                                 " 12", " 22", " 32", " 13", " 23", " 33"};

inline constexpr std::string_view kSectionHead[] = {"  0", "SECTION", "  2", "ENTITIES"};
inline constexpr std::string_view kSectionTail[] = {"  0", "ENDSEC", "  0", "EOF"};

// Lines joined with the given line end after each.
inline std::string join_lines(const std::vector<std::string>& lines, const std::string& end) {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

inline std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The lines of one 3DFACE entity on the given layer: the twelve numbers are
// x y z of the four corners.
inline std::vector<std::string> face_lines_of(std::string_view layer, const std::string_view (&numbers)[12]) {
  std::vector<std::string> lines = {"  0", "3DFACE", "  8", std::string(layer)};
  for (int i = 0; i < 12; ++i) {
    lines.emplace_back(kCornerCodes[i]);
    lines.emplace_back(numbers[i]);
  }
  return lines;
}

// The lines of one 3DFACE entity on layer 0 with its fourth corner equal to
// the third.
inline std::vector<std::string> face_lines(const std::string& x1, const std::string& y1, const std::string& z1,
                                           const std::string& x2, const std::string& y2, const std::string& z2,
                                           const std::string& x3, const std::string& y3, const std::string& z3) {
  const std::string_view numbers[12] = {x1, y1, z1, x2, y2, z2, x3, y3, z3, x3, y3, z3};
  return face_lines_of("0", numbers);
}

// Appends the lines, each followed by the line end.
template <typename Lines>
inline void append_lines(std::string& out, const Lines& lines, std::string_view end) {
  for (const auto& l : lines) {
    out += l;
    out += end;
  }
}

// --- number mixes ------------------------------------------------------------

// How the numbers of generated faces are written.
enum class NumberMix {
  kPlain,     // up to three decimals, trailing zeros cut: "12.5", "-0.25", "3.0"
  kShortest,  // the shortest text that reads back to the double, as a DXF
              // library writes it: "156.17205473264644", "1e-05", "-0.0001234", "3.0"
  kCad,       // 16 significant digits; the exponent form for large and small
              // values in both letter cases: "1.234567890123456E+03", "4.5e-07"
  kIntegers,  // whole numbers: "0", "-1925", "350"
  kReal,      // mixed as real writers mix them: about 17% exponent forms (in
              // three faces of four), many 16- and 17-digit mantissas,
              // integers, short decimals
  kLegacy,    // only forms that the routine's own reader takes: "1,5",
              // "1.25D2", "&H1F", "&O17", "12 345", lines over 80 bytes
  kGrid,      // a grid of faces half a unit wide, 1,000 to a row: corners
              // "%d.0" and "%d.5", z "0.5" and "0.25"
};

struct NumberMixName {
  NumberMix mix;
  const char* name;
};
inline constexpr NumberMixName kNumberMixNames[] = {
    {NumberMix::kPlain, "plain"},       {NumberMix::kShortest, "shortest"}, {NumberMix::kCad, "cad"},
    {NumberMix::kIntegers, "integers"}, {NumberMix::kReal, "real"},         {NumberMix::kLegacy, "legacy"},
    {NumberMix::kGrid, "grid"},
};

inline bool number_mix_named(std::string_view name, NumberMix* mix) {
  for (const NumberMixName& m : kNumberMixNames) {
    if (name == m.name) {
      *mix = m.mix;
      return true;
    }
  }
  return false;
}

// A small linear congruential generator: the same numbers for the same seed.
class DxfRandom {
 public:
  explicit DxfRandom(uint64_t seed = 0) : state_(0x5eed5eedull ^ (seed * 0x9e3779b97f4a7c15ull)) {}
  uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // A double in [0, 1) of 53 random bits (next() gives 31).
  double unit() {
    const uint64_t high = next() >> 4;  // 27 bits
    const uint64_t low = next() >> 5;   // 26 bits
    return static_cast<double>((high << 26) | low) * 0x1p-53;
  }

 private:
  uint64_t state_;
};

// The text of a double as the shortest round trip writes it: the fewest
// digits that read back to the same double, in plain notation while the
// decimal exponent is from -4 to 15 (with ".0" after a whole number),
// otherwise as d.ddde+XX with at least two exponent digits.
inline void append_shortest(std::string& out, double v) {
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific);
  *r.ptr = '\0';
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  std::string digits;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits += *p;
    ++p;
  }
  const int exponent = std::atoi(p + 1);
  if (exponent >= -4 && exponent < 16) {
    if (exponent >= 0) {
      const size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, whole);
        out += '.';
        out.append(digits, whole, std::string::npos);
      }
    } else {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1, std::string::npos);
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
  out += tail;
}

// The text of a double with 16 significant digits, trailing zeros cut but one
// decimal kept: the exponent form with the given letter for magnitudes from
// 1000 up and below 0.001 ("1.234567890123456E+03", "4.5E-07"), plain
// notation between ("12.34567890123457", "0.5").
inline void append_sixteen_digits(std::string& out, double v, char letter) {
  char buf[48];
  const double a = std::fabs(v);
  if (v != 0 && (a >= 1e3 || a < 1e-3)) {
    std::snprintf(buf, sizeof buf, "%.15E", v);
    char* e = std::strchr(buf, 'E');
    char* cut = e;
    while (cut[-1] == '0' && cut[-2] != '.') --cut;
    *e = letter;
    out.append(buf, static_cast<size_t>(cut - buf));
    out += e;
    return;
  }
  std::snprintf(buf, sizeof buf, "%.16G", v);
  out += buf;
  if (std::strchr(buf, '.') == nullptr) out += ".0";
}

// --- generated faces ---------------------------------------------------------

struct DxfStyle {
  NumberMix mix = NumberMix::kPlain;
  std::string_view line_end = "\r\n";
  // The groups real writers put between the entity name and the corners:
  // handle (5), subclass markers (100), layer (8) and colour (62). The
  // window's routine takes such faces for faces outside its layout.
  bool header_groups = false;
  uint64_t seed = 0;  // another seed, another file of the same mix
};

// Writes generated faces one after the other.
class DxfFaceWriter {
 public:
  explicit DxfFaceWriter(const DxfStyle& style = {}) : style_(style), random_(style.seed) {}

  void append_head(std::string& out) const { append_lines(out, kSectionHead, style_.line_end); }
  void append_tail(std::string& out) const { append_lines(out, kSectionTail, style_.line_end); }

  // One whole 3DFACE entity.
  void append_face(std::string& out) {
    line(out, "  0");
    line(out, "3DFACE");
    if (style_.header_groups) {
      char handle[24];
      std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(0x30 + faces_));
      line(out, "  5");
      line(out, handle);
      line(out, "100");
      line(out, "AcDbEntity");
      line(out, "  8");
      line(out, "0");
      line(out, " 62");
      line(out, faces_ % 3 == 0 ? "     1" : "   256");
      line(out, "100");
      line(out, "AcDbFace");
    } else {
      line(out, "  8");
      line(out, "0");
    }
    // In the real mix three faces of four hold exponent forms, about one
    // number in four of them.
    exponent_face_ = style_.mix == NumberMix::kReal && random_.next() % 4 != 0;
    for (int i = 0; i < 12; ++i) {
      line(out, kCornerCodes[i]);
      append_number(out, i);
      out += style_.line_end;
    }
    ++faces_;
  }

  uint64_t faces() const { return faces_; }

 private:
  void line(std::string& out, std::string_view text) const {
    out += text;
    out += style_.line_end;
  }

  // A coordinate of up to three decimals with the trailing zeros cut
  // ("12.5", "-0.25", "1234.567", "3.0"), one draw of the generator.
  void append_plain(std::string& out) {
    const uint32_t pick = random_.next();
    int64_t milli = static_cast<int64_t>(pick % 4000000u) - 2000000;
    if (pick & 0x40000000u) milli /= 1000;  // some small values too
    char buf[32];
    const char* sign = milli < 0 ? "-" : "";
    const int64_t a = milli < 0 ? -milli : milli;
    int n = std::snprintf(buf, sizeof buf, "%s%lld.%03lld", sign, static_cast<long long>(a / 1000),
                          static_cast<long long>(a % 1000));
    while (n > 0 && buf[n - 1] == '0' && buf[n - 2] != '.') --n;
    out.append(buf, static_cast<size_t>(n));
  }

  double signed_unit() { return 2 * random_.unit() - 1; }

  void append_shortest_mix(std::string& out) {
    const uint32_t pick = random_.next() % 100;
    if (pick < 6) {
      append_shortest(out, signed_unit() * 1e-4);  // "-2.3283064365386963e-05"
    } else if (pick < 10) {
      static const double kSmall[] = {1e-05, -2.5e-06, 4.5e-07, 1e-10, -0.0001234, 0.00015};
      append_shortest(out, kSmall[random_.next() % 6]);
    } else if (pick < 22) {
      append_shortest(out, static_cast<double>(static_cast<int32_t>(random_.next() % 4001) - 2000));  // "-1925.0"
    } else {
      append_shortest(out, signed_unit() * 2000);  // "156.17205473264644"
    }
  }

  void append_cad_mix(std::string& out, char letter) {
    const uint32_t pick = random_.next() % 100;
    if (pick < 10) {
      out += "0.0";
    } else if (pick < 45) {
      append_sixteen_digits(out, signed_unit() * 1e5, letter);  // mostly from 1000 up
    } else if (pick < 55) {
      append_sixteen_digits(out, signed_unit() * 1e-4, letter);  // below 0.001
    } else {
      append_sixteen_digits(out, signed_unit() * 999, letter);
    }
  }

  void append_integer(std::string& out) {
    const uint32_t pick = random_.next();
    const int32_t v = pick & 1 ? static_cast<int32_t>(pick % 201) - 100 : static_cast<int32_t>(pick % 200001) - 100000;
    out += std::to_string(v);
  }

  void append_real_mix(std::string& out) {
    const uint32_t pick = random_.next() % 100;
    if (exponent_face_ && pick < 23) {
      switch (random_.next() % 4) {
        case 0: append_shortest(out, signed_unit() * 1e-4); break;      // "1.2345678901234567e-05"
        case 1: append_shortest(out, (1 + random_.next() % 99) * 1e-7); break;  // "4.5e-06"
        case 2: append_sixteen_digits(out, signed_unit() * 1e5, 'E'); break;
        default: append_sixteen_digits(out, signed_unit() * 1e-4, 'e'); break;
      }
      return;
    }
    const uint32_t kind = random_.next() % 100;
    if (kind < 42) {
      if (kind % 2 == 0) {
        append_shortest(out, signed_unit() * 2000);
      } else {
        append_sixteen_digits(out, signed_unit() * 999, 'E');
      }
    } else if (kind < 72) {
      append_integer(out);
    } else {
      append_plain(out);
    }
  }

  void append_legacy(std::string& out) {
    const uint32_t pick = random_.next();
    const int32_t whole = static_cast<int32_t>(pick % 2001) - 1000;
    const uint32_t fraction = (pick >> 12) % 100;
    char buf[48];
    switch (pick % 7) {
      case 0: std::snprintf(buf, sizeof buf, "%d,%02u", whole, fraction); break;    // "-12,75": 12
      case 1: std::snprintf(buf, sizeof buf, "%d.%02uD%d", whole % 10, fraction, static_cast<int>(pick >> 24) % 5 - 2); break;
      case 2: std::snprintf(buf, sizeof buf, "%dd%d", whole, static_cast<int>(pick >> 24) % 3); break;
      case 3: std::snprintf(buf, sizeof buf, "&H%X", static_cast<unsigned>(pick >> 16)); break;
      case 4: std::snprintf(buf, sizeof buf, "&O%o", static_cast<unsigned>(pick >> 20)); break;
      case 5: std::snprintf(buf, sizeof buf, "%d %03u", whole, fraction * 7); break;  // "12 345": 12345
      default: {
        // Past the 80 bytes the routine reads of a line: not part of the number.
        std::snprintf(buf, sizeof buf, "%d.%02u", whole, fraction);
        out += buf;
        out.append(78 + pick % 9, ' ');
        out += "99";
        return;
      }
    }
    out += buf;
  }

  void append_grid(std::string& out, int index) {
    const uint64_t x = faces_ % 1000;
    const uint64_t y = faces_ / 1000;
    const int axis = index % 3;
    const int corner = index / 3;
    if (axis == 2) {
      out += corner < 2 ? "0.5" : "0.25";
      return;
    }
    const bool half = axis == 0 ? corner != 0 : corner >= 2;
    out += std::to_string(axis == 0 ? x : y);
    out += half ? ".5" : ".0";
  }

  void append_number(std::string& out, int index) {
    switch (style_.mix) {
      case NumberMix::kPlain: append_plain(out); break;
      case NumberMix::kShortest: append_shortest_mix(out); break;
      case NumberMix::kCad: append_cad_mix(out, faces_ % 2 == 0 ? 'E' : 'e'); break;
      case NumberMix::kIntegers: append_integer(out); break;
      case NumberMix::kReal: append_real_mix(out); break;
      case NumberMix::kLegacy: append_legacy(out); break;
      case NumberMix::kGrid: append_grid(out, index); break;
    }
  }

  DxfStyle style_;
  DxfRandom random_;
  uint64_t faces_ = 0;
  bool exponent_face_ = false;
};

// --- whole files -------------------------------------------------------------

// Writes the text to the file, or to standard output for "-"; false when it
// cannot be written.
class DxfFile {
 public:
  explicit DxfFile(const char* path)
      : file_(std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb")), owned_(file_ != stdout) {}
  ~DxfFile() { close(); }
  DxfFile(const DxfFile&) = delete;
  DxfFile& operator=(const DxfFile&) = delete;

  // Writes the text once it holds a megabyte (or at once when forced).
  void put(std::string& text, bool force = false) {
    if (file_ == nullptr || (!force && text.size() < (1u << 20))) return;
    ok_ = ok_ && std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    text.clear();
  }
  bool close() {
    if (file_ == nullptr) return false;
    const bool closed = owned_ ? std::fclose(file_) == 0 : std::fflush(file_) == 0;
    file_ = nullptr;
    return closed && ok_;
  }

 private:
  std::FILE* file_;
  bool owned_;
  bool ok_ = true;
};

// A DXF file of generated faces. The plain mix with CR LF line ends (the
// default style) is the file of the benchmarks and of most tests.
inline bool write_dxf(const char* path, uint64_t faces, const DxfStyle& style = {}) {
  DxfFile file(path);
  DxfFaceWriter writer(style);
  std::string chunk;
  writer.append_head(chunk);
  for (uint64_t i = 0; i < faces; ++i) {
    writer.append_face(chunk);
    file.put(chunk);
  }
  writer.append_tail(chunk);
  file.put(chunk, true);
  return file.close();
}

// The whole text of a DXF file of generated faces, for tests that keep it in
// memory.
inline std::string dxf_text(uint64_t faces, const DxfStyle& style = {}) {
  DxfFaceWriter writer(style);
  std::string text;
  writer.append_head(text);
  for (uint64_t i = 0; i < faces; ++i) writer.append_face(text);
  writer.append_tail(text);
  return text;
}

}  // namespace facetor::testing
