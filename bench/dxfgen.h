// A deterministic DXF writer for benchmarks and tests: an ENTITIES section of
// 3DFACE entities with four corners each, in the usual layout of group codes
// right-aligned in three columns and CR LF line ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace facetor::bench {

// A small linear congruential generator: the same file for the same count.
class DxfRandom {
 public:
  uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }

 private:
  uint64_t state_ = 0x5eed5eedull;
};

// A coordinate of up to three decimals with the trailing zeros cut
// ("12.5", "-0.25", "1234.567", "3.0").
inline void append_coordinate(std::string& out, DxfRandom& r) {
  const uint32_t pick = r.next();
  int64_t milli = static_cast<int64_t>(pick % 4000000u) - 2000000;
  if (pick & 0x40000000u) milli /= 1000;  // some small values too
  char buf[32];
  const char* sign = milli < 0 ? "-" : "";
  const int64_t a = milli < 0 ? -milli : milli;
  int n = std::snprintf(buf, sizeof buf, "%s%lld.%03lld", sign, static_cast<long long>(a / 1000),
                        static_cast<long long>(a % 1000));
  while (n > 0 && buf[n - 1] == '0' && buf[n - 2] != '.') --n;
  out.append(buf, static_cast<size_t>(n));
  out += "\r\n";
}

inline void append_face(std::string& out, DxfRandom& r) {
  out += "  0\r\n3DFACE\r\n  8\r\n0\r\n";
  static const char* const kCodes[4][3] = {
      {" 10", " 20", " 30"}, {" 11", " 21", " 31"}, {" 12", " 22", " 32"}, {" 13", " 23", " 33"}};
  for (const auto& corner : kCodes) {
    for (const char* code : corner) {
      out += code;
      out += "\r\n";
      append_coordinate(out, r);
    }
  }
}

// Writes the file; false when it cannot be written.
inline bool write_dxf(const char* path, uint64_t faces) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  DxfRandom r;
  std::string chunk = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
  bool ok = true;
  for (uint64_t i = 0; i < faces && ok; ++i) {
    append_face(chunk, r);
    if (chunk.size() > (1u << 20)) {
      ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
      chunk.clear();
    }
  }
  chunk += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
  ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace facetor::bench
