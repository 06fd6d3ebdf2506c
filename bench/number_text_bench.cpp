// Number text on typical DXF coordinates, beside the C library doing the same
// work: "% .6E" plus the fixed-point conversion for singles, "% .15E" plus
// fixed-point for doubles, and strtold for reading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/number_text.h"
#include "runtime/string_value.h"

namespace {

// Builds 1024 texts once, 14 written out and 1010 generated from a fixed seed, so the benchmarks
// that walk the list see the same input in the same order on every run.
const std::vector<std::string>& coordinate_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t = {"12.5", "-0.25", "1234.567", "0.0", "100", "-37.125", "0.3333333",
                                  "250.75", "-1000.5", "3.14159", "42", "-0.001", "987.654321", "7.5"};
    uint32_t seed = 12345;
    for (int i = 0; i < 1010; ++i) {
      seed = seed * 1664525u + 1013904223u;
      char buf[32];
      // The top three bits give 0 to 7 and the remainder turns 7 into 0, so a text has 0 to 6
      // decimals. The seed read as signed and divided by a million lies between -2147.483648 and
      // 2147.483647.
      std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(seed >> 29) % 7,
                    static_cast<double>(static_cast<int32_t>(seed)) / 1e6);
      t.push_back(buf);
    }
    return t;
  }();
  return texts;
}

// Parsed once, on the first call before a timed loop, so no reading cost enters the formatting
// figures.
const std::vector<float>& coordinate_singles() {
  static const std::vector<float> values = [] {
    std::vector<float> v;
    for (const std::string& s : coordinate_texts()) v.push_back(std::strtof(s.c_str(), nullptr));
    return v;
  }();
  return values;
}

const std::vector<double>& coordinate_doubles() {
  static const std::vector<double> values = [] {
    std::vector<double> v;
    for (const std::string& s : coordinate_texts()) v.push_back(std::strtod(s.c_str(), nullptr));
    return v;
  }();
  return values;
}

// The C library doing the work of single_to_text / double_to_text.
int library_text(double v, int precision, char* out) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "% .*E", precision - 1, v);
  // The blank flag puts a space or '-' at buf[0], so the first digit is at buf[1], the point at
  // buf[2] and digit i, from 1 on, at buf[2 + i].
  auto digit_at = [&](int i) { return i == 0 ? buf[1] : buf[2 + i]; };
  // A 16-digit text ending in 9 is made again with 15 digits, and precision drops to 15 so that
  // the zero search below stays within the new digits.
  if (precision == 16 && digit_at(15) == '9') {
    std::snprintf(buf, sizeof buf, "% .*E", 14, v);
    --precision;
  }
  int n = precision;
  while (n > 0 && digit_at(n - 1) == '0') --n;
  int e = std::atoi(std::strchr(buf, 'E') + 1);
  // Decimals needed to show the n digits left: 1234.567 at precision 7 is 1.234567E+03, so n = 7,
  // e = 3 and k = 3. For 100, n = 1 and e = 2 give -2, which becomes 0; a zero value leaves n = 0
  // and also ends at 0.
  int k = n - e - 1;
  if (k < 0) k = 0;
  return std::snprintf(out, 64, "% .*f", k, v);
}

void BM_single_to_text(benchmark::State& state) {
  const std::vector<float>& v = coordinate_singles();
  char buf[facetor::kNumberTextCapacity];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(facetor::format_single(v[i], buf));
    // Counts as a use of memory, so the compiler cannot drop the writes to buf as unread.
    benchmark::ClobberMemory();
    if (++i == v.size()) i = 0;
  }
}
BENCHMARK(BM_single_to_text);

void BM_single_library(benchmark::State& state) {
  const std::vector<float>& v = coordinate_singles();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(library_text(static_cast<double>(v[i]), 7, buf));
    benchmark::ClobberMemory();
    if (++i == v.size()) i = 0;
  }
}
BENCHMARK(BM_single_library);

void BM_double_to_text(benchmark::State& state) {
  const std::vector<double>& v = coordinate_doubles();
  char buf[facetor::kNumberTextCapacity];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(facetor::format_double(v[i], buf));
    benchmark::ClobberMemory();
    if (++i == v.size()) i = 0;
  }
}
BENCHMARK(BM_double_to_text);

void BM_double_library(benchmark::State& state) {
  const std::vector<double>& v = coordinate_doubles();
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    // At 16 digits the branch for a last digit of 9 can run, so a value may cost three snprintf
    // calls instead of two.
    benchmark::DoNotOptimize(library_text(v[i], 16, buf));
    benchmark::ClobberMemory();
    if (++i == v.size()) i = 0;
  }
}
BENCHMARK(BM_double_library);

void BM_text_to_number(benchmark::State& state) {
  const std::vector<std::string>& t = coordinate_texts();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = t[i];
    benchmark::DoNotOptimize(
        facetor::parse_number(reinterpret_cast<const uint8_t*>(s.data()), s.size(), nullptr));
    if (++i == t.size()) i = 0;
  }
}
BENCHMARK(BM_text_to_number);

void BM_strtold(benchmark::State& state) {
  const std::vector<std::string>& t = coordinate_texts();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strtold(t[i].c_str(), nullptr));
    if (++i == t.size()) i = 0;
  }
}
BENCHMARK(BM_strtold);

// One text over and over: the cost without branch misses between texts.
void BM_text_to_number_one(benchmark::State& state) {
  static const char kText[] = "1234.567";
  for (auto _ : state) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(kText);
    // Hides the pointer's value from the compiler, so the parse of a constant text cannot be
    // worked out ahead or moved out of the loop.
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(facetor::parse_number(p, sizeof kText - 1, nullptr));
  }
}
BENCHMARK(BM_text_to_number_one);

void BM_strtold_one(benchmark::State& state) {
  static const char kText[] = "1234.567";
  for (auto _ : state) {
    const char* p = kText;
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(std::strtold(p, nullptr));
  }
}
BENCHMARK(BM_strtold_one);

// The whole per-coordinate round trip through text values, as the
// conversion routine does it: text in, single, text out.
void BM_string_round_trip(benchmark::State& state) {
  facetor::strings_init();
  const std::vector<std::string>& t = coordinate_texts();
  std::vector<facetor::StringValue*> values;
  for (const std::string& s : t) {
    facetor::StringValue* v = facetor::string_new(static_cast<uint32_t>(s.size()), false);
    std::memcpy(v->text, s.data(), s.size());
    values.push_back(v);
  }
  // Taken after the inputs are made, so the release in each round reaches back only to here and
  // leaves the inputs for the next pass.
  uint32_t mark = facetor::temporary_mark();
  size_t i = 0;
  for (auto _ : state) {
    float f = facetor::number_to_single(facetor::text_to_number(values[i]));
    benchmark::DoNotOptimize(facetor::single_to_text(f));
    facetor::release_temporaries(mark, 0);
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_string_round_trip);

}  // namespace

BENCHMARK_MAIN();
