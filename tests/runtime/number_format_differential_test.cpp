// The fast text forms against the slow ones built from the C library's
// conversions, over a million and more values of each type drawn from every
// class of bit pattern. Failures are printed with the value's bits in hex.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/number_reference.h"
#include "runtime/number_text.h"

namespace facetor {
namespace {

using testing::reference_double_text;
using testing::reference_single_text;

struct Mismatches {
  int count = 0;
  std::string first;  // the first few, one per line
  void add(const std::string& line) {
    if (++count <= 10) first += line + "\n";
  }
};

void check_single(float v, Mismatches* out) {
  char buf[kNumberTextCapacity];
  std::string fast(buf, static_cast<size_t>(format_single(v, buf)));
  std::string slow = reference_single_text(v);
  if (fast != slow) {
    char line[160];
    std::snprintf(line, sizeof line, "single 0x%08x (%a): \"%s\" expected \"%s\"", std::bit_cast<uint32_t>(v),
                  static_cast<double>(v), fast.c_str(), slow.c_str());
    out->add(line);
  }
}

void check_double(double v, Mismatches* out) {
  char buf[kNumberTextCapacity];
  std::string fast(buf, static_cast<size_t>(format_double(v, buf)));
  std::string slow = reference_double_text(v);
  if (fast != slow) {
    char line[200];
    std::snprintf(line, sizeof line, "double 0x%016llx (%a): \"%s\" expected \"%s\"",
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)), v, fast.c_str(), slow.c_str());
    out->add(line);
  }
}

// A value near a decimal tie: `digits` random digits followed by a 5, scaled
// by a random power of ten, read to the nearest value of the type.
std::string tie_text(std::mt19937_64& rng, int digits, int min_e, int max_e) {
  std::string s = std::to_string(1 + rng() % 9) + ".";
  for (int i = 1; i < digits; ++i) s += static_cast<char>('0' + rng() % 10);
  s += "5E" + std::to_string(min_e + static_cast<int>(rng() % static_cast<uint64_t>(max_e - min_e + 1)));
  return s;
}

// A coordinate as a DXF file writes it: up to 6 integer and 6 fraction digits.
std::string coordinate_text(std::mt19937_64& rng) {
  std::string s = (rng() & 1) ? "-" : "";
  int whole = static_cast<int>(rng() % 7);
  for (int i = 0; i < whole; ++i) s += static_cast<char>('0' + rng() % 10);
  if (whole == 0) s += "0";
  s += ".";
  int fraction = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < fraction; ++i) s += static_cast<char>('0' + rng() % 10);
  return s;
}

TEST(NumberFormatDifferential, SinglesAgreeWithTheLibraryRules) {
  std::mt19937_64 rng(20240611);
  Mismatches bad;
  // Any bit pattern: every exponent, subnormals, infinities and NaN.
  for (int i = 0; i < 400000; ++i) check_single(std::bit_cast<float>(static_cast<uint32_t>(rng())), &bad);
  // Typical coordinates.
  for (int i = 0; i < 200000; ++i) check_single(std::strtof(coordinate_text(rng).c_str(), nullptr), &bad);
  // Near ties at the 8th digit, and their neighbours.
  for (int i = 0; i < 150000; ++i) {
    float v = std::strtof(tie_text(rng, 7, -45, 38).c_str(), nullptr);
    check_single(v, &bad);
    check_single(std::nextafter(v, 0.0f), &bad);
    check_single(std::nextafter(v, HUGE_VALF), &bad);
  }
  // Whole numbers, around the plain/exponent boundary and beyond 2^24.
  for (int i = 0; i < 100000; ++i) check_single(static_cast<float>(rng() % 100000000), &bad);
  // Powers of ten and a few steps to either side.
  for (int e = -46; e <= 39; ++e) {
    float p = std::strtof(("1E" + std::to_string(e)).c_str(), nullptr);
    float lo = p, hi = p;
    for (int step = 0; step < 4; ++step) {
      check_single(lo, &bad);
      check_single(hi, &bad);
      lo = std::nextafter(lo, 0.0f);
      hi = std::nextafter(hi, HUGE_VALF);
    }
  }
  // The magnitudes around both plain thresholds.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 100000; ++i) {
    check_single(static_cast<float>(std::pow(10.0, -10.0 + 4.0 * unit(rng))), &bad);
    check_single(static_cast<float>(std::pow(10.0, 5.0 + 3.0 * unit(rng))), &bad);
  }
  EXPECT_EQ(bad.count, 0) << bad.first;
}

TEST(NumberFormatDifferential, WholeDoublesAgreeWithTheLibraryRules) {
  // Whole numbers take a short way below 10^15; around that bound, around
  // 2^53 and at every digit count they must read as the general rules say.
  Mismatches bad;
  for (int i = 1; i <= 200000; ++i) {
    check_double(i, &bad);
    check_double(-i, &bad);
  }
  std::mt19937_64 rng(15);
  for (int digits = 1; digits <= 17; ++digits) {
    for (int i = 0; i < 20000; ++i) {
      std::string s = std::to_string(1 + rng() % 9);
      for (int d = 1; d < digits; ++d) s += static_cast<char>('0' + rng() % 10);
      const double whole = std::strtod(s.c_str(), nullptr);
      check_double(whole, &bad);
      check_double(-whole, &bad);
      check_double(std::nextafter(whole, 0.0), &bad);
    }
  }
  for (double edge : {1e15, 9007199254740992.0, 1e16}) {
    double v = edge;
    double w = edge;
    for (int i = 0; i < 2000; ++i) {
      check_double(v, &bad);
      check_double(w, &bad);
      v = std::nextafter(v, 0.0);
      w = std::nextafter(w, HUGE_VAL);
    }
  }
  EXPECT_EQ(bad.count, 0) << bad.first;
}

TEST(NumberFormatDifferential, DoublesAgreeWithTheLibraryRules) {
  std::mt19937_64 rng(19700101);
  Mismatches bad;
  for (int i = 0; i < 300000; ++i) check_double(std::bit_cast<double>(rng()), &bad);
  // Random significands with exponents where the exact integer path works.
  for (int i = 0; i < 250000; ++i) {
    uint64_t bits = (rng() & 0x800FFFFFFFFFFFFFull) |
                    (static_cast<uint64_t>(1023 - 70 + static_cast<int>(rng() % 240)) << 52);
    check_double(std::bit_cast<double>(bits), &bad);
  }
  for (int i = 0; i < 150000; ++i) {
    check_double(std::strtod(coordinate_text(rng).c_str(), nullptr), &bad);
    check_double(static_cast<double>(std::strtof(coordinate_text(rng).c_str(), nullptr)), &bad);
  }
  // Near ties at the 17th digit and at the 16th (the re-rounding).
  for (int i = 0; i < 100000; ++i) {
    double v = std::strtod(tie_text(rng, 16, -324, 308).c_str(), nullptr);
    check_double(v, &bad);
    check_double(std::nextafter(v, 0.0), &bad);
    check_double(std::strtod(tie_text(rng, 15, -30, 30).c_str(), nullptr), &bad);
  }
  // 16th digit 9 and 16-digit whole numbers ending in 9.
  for (int i = 0; i < 100000; ++i) {
    std::string s = std::to_string(1 + rng() % 9);
    for (int d = 1; d < 15; ++d) s += static_cast<char>('0' + rng() % 10);
    s += "9";
    double whole = std::strtod(s.c_str(), nullptr);
    check_double(whole, &bad);
    check_double(whole + 0.5, &bad);
    s.insert(1, ".");
    s += "E" + std::to_string(static_cast<int>(rng() % 60) - 30);
    check_double(std::strtod(s.c_str(), nullptr), &bad);
  }
  // Sums of short fractions, which end in 9s or 1s at 17 digits.
  for (int i = 0; i < 100000; ++i) {
    double a = static_cast<double>(rng() % 1000) / 10.0;
    double b = static_cast<double>(rng() % 1000) / 100.0;
    check_double(a + b, &bad);
  }
  for (int e = -325; e <= 309; ++e) {
    double p = std::strtod(("1E" + std::to_string(e)).c_str(), nullptr);
    check_double(p, &bad);
    check_double(std::nextafter(p, 0.0), &bad);
    check_double(std::nextafter(p, HUGE_VAL), &bad);
  }
  EXPECT_EQ(bad.count, 0) << bad.first;
}

#ifdef FACETOR_EXHAUSTIVE
// Every one of the 2^32 singles, split over the cores. Built only with the
// FACETOR_EXHAUSTIVE option; takes minutes.
TEST(NumberFormatExhaustive, EverySingleAgreesWithTheLibraryRules) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 2);
  std::atomic<uint64_t> failures{0};
  std::vector<std::string> first(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Mismatches bad;
      uint64_t begin = (uint64_t{1} << 32) * t / threads;
      uint64_t end = (uint64_t{1} << 32) * (t + 1) / threads;
      for (uint64_t b = begin; b < end; ++b) check_single(std::bit_cast<float>(static_cast<uint32_t>(b)), &bad);
      failures.fetch_add(static_cast<uint64_t>(bad.count), std::memory_order_relaxed);
      first[t] = bad.first;
    });
  }
  for (std::thread& th : pool) th.join();
  std::string report;
  for (const std::string& s : first) report += s;
  EXPECT_EQ(failures.load(), 0u) << report;
}
#endif

}  // namespace
}  // namespace facetor
