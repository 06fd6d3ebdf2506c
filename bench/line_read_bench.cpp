// Line reading and printing through the channels on a generated DXF file of
// about 100 MB, beside `wc -l` on the same file.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/dxf_fixture.h"
#include "files/channels.h"
#include "runtime/errors.h"
#include "runtime/string_value.h"

namespace {

// About 190 bytes a face.
constexpr uint64_t kFaces = 530000;

// Built on the first call and kept for the process. A file already there under this name is reused
// as it is, so delete it after changing kFaces or the generator.
const std::string& dxf_path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp != nullptr ? tmp : "/tmp") + "/facetor-bench-100mb.dxf";
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) facetor::testing::write_dxf(p.c_str(), kFaces);
    return p;
  }();
  return path;
}

// Unlike facetor::start_runtime, this one returns: it only puts the string, error and file records
// into their starting state for a benchmark.
void start_runtime() {
  facetor::strings_init();
  facetor::error_state_reset();
  facetor::files_reset();
}

void BM_LineReadInto80(benchmark::State& state) {
  const std::string& path = dxf_path();
  start_runtime();
  static uint8_t storage[80];
  int64_t lines = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    facetor::StringValue* name =
        facetor::string_literal(path.data(), static_cast<int32_t>(path.size()));
    facetor::StringValue* line = facetor::string_fixed(storage, 80, false);
    facetor::channel_open(name, facetor::kModeInput, facetor::kAccessRead, 0, 13, 0, 0);
    // Set back for each pass, so the counter below reports the lines of one pass, not the sum over
    // all five.
    lines = 0;
    // A pending error ends the loop too; without that test, a failed read that never reaches the
    // end of the file would loop for ever.
    while (facetor::channel_eof(13) == 0 && !facetor::error_pending()) {
      facetor::channel_line_read(13, line);
      facetor::after_line_read();
      ++lines;
    }
    facetor::channel_close(13, 1);
    facetor::release_temporaries(1, 0);
    benchmark::DoNotOptimize(storage[0]);
    struct stat st;
    ::stat(path.c_str(), &st);
    bytes = st.st_size;
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LineReadInto80)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WcL(benchmark::State& state) {
  const std::string cmd = "wc -l < '" + dxf_path() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("wc -l failed");
  }
}
// wc runs in a child process, whose CPU time is not counted as this process's, so the wall time is
// the figure to compare.
BENCHMARK(BM_WcL)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PrintShortLines(benchmark::State& state) {
  start_runtime();
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/facetor-bench-out.obj";
  // As many lines as the DXF file has: 28 a face plus the section lines.
  const int64_t lines = static_cast<int64_t>(kFaces) * 28 + 8;
  static const char kPrefix[] = "v ";
  static const char kNumber[] = "-1234.567";
  for (auto _ : state) {
    // Taken before the loop makes its two texts a line; releasing back to it after every line
    // keeps temporaries from piling up over the 14,840,008 lines.
    const uint32_t mark = facetor::temporary_mark();
    facetor::channel_open(
        facetor::string_literal(path.data(), static_cast<int32_t>(path.size())),
        facetor::kModeOutput, facetor::kAccessWrite, 0, 12, 0, 0);
    for (int64_t i = 0; i < lines; ++i) {
      facetor::channel_print(12, facetor::string_literal(kPrefix, 2), 0, 0, 0);
      facetor::channel_print(12, facetor::string_literal(kNumber, 9), 0, 0, 1);
      facetor::release_temporaries(mark, 0);
    }
    facetor::channel_close(12, 1);
  }
  state.counters["lines"] = static_cast<double>(lines);
  // 13 bytes a line: 2 for the prefix, 9 for the number and 2 for the line end, so a pass counts
  // 192,920,104 bytes.
  state.SetBytesProcessed(lines * 13 * static_cast<int64_t>(state.iterations()));
  std::remove(path.c_str());
}
BENCHMARK(BM_PrintShortLines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
