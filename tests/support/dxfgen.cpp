// dxfgen: writes a deterministic DXF file of 3DFACE entities with the
// fixture writer of the tests (tests/support/dxf_fixture.h), for shell
// scripts, CMake rules and benchmarks.
//   dxfgen [OPTION...] FACES OUT      FACES generated faces
//   dxfgen [OPTION...] --face ... OUT faces of the given numbers
// OUT - writes to standard output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/dxf_fixture.h"

namespace {

using facetor::testing::DxfFaceWriter;
using facetor::testing::DxfFile;
using facetor::testing::DxfStyle;

// Turns a command line into one pass over a single output file. main reads every argument first
// and creates the DxfFile only once they all hold, so a usage error returns 2 before any output
// starts. After that one string, text, collects the head, then the faces, then the tail, and is
// handed to file.put along the way. The faces come from one of three sources: the --face lists, a
// byte budget, or a count. The split and number helpers check the arguments those sources depend
// on.
constexpr const char kUsage[] =
    "usage: dxfgen [OPTION...] FACES OUT\n"
    "       dxfgen [OPTION...] --face NUMBERS [--face NUMBERS...] OUT\n"
    "Writes a DXF file of 3DFACE entities (OUT - is standard output).\n"
    "  --mix MIX         how generated numbers are written: plain (default),\n"
    "                    shortest, cad, integers, real, legacy, grid\n"
    "  --lf, --crlf      line ends (default CR LF)\n"
    "  --header-groups   handle, subclass markers, layer and colour before the corners\n"
    "  --seed N          another file of the same mix\n"
    "  --bytes N         as many generated faces as the file takes within N bytes (instead of FACES)\n"
    "  --face NUMBERS    a face of these numbers, x y z of each corner separated by blanks:\n"
    "                    nine (the fourth corner is the third) or twelve\n"
    "  --layer NAME      the layer of the --face faces after it (default 0)\n"
    "  --repeat N        the --face faces N times over\n";

// The numbers stay as the text that was typed, so their written form reaches the output without a
// conversion to double and back.
struct GivenFace {
  std::string layer;
  std::vector<std::string> numbers;  // twelve
};

// Returns the exit status so that main can report and leave in one statement; 2 keeps a bad
// command line apart from the 1 of a failed output.
int usage_error(const char* why) {
  std::fprintf(stderr, "dxfgen: %s\n%s", why, kUsage);
  return 2;
}

bool whole_number(const char* text, unsigned long long* out) {
  char* end = nullptr;
  // strtoull by itself skips leading blanks and takes a sign, turning "-1" into a huge value.
  // Asking for a digit first rejects those and the empty text; the end check then rejects a tail,
  // as in "12x".
  if (*text < '0' || *text > '9') return false;
  *out = std::strtoull(text, &end, 10);
  return *end == '\0';
}

bool split_numbers(const char* text, std::vector<std::string>* numbers) {
  numbers->clear();
  std::string_view s(text);
  size_t at = 0;
  while (at < s.size()) {
    const size_t from = s.find_first_not_of(' ', at);
    if (from == std::string_view::npos) break;
    // The last number has no blank after it, so find gives npos and the minimum brings it back to
    // the end of the text.
    const size_t to = std::min(s.find(' ', from), s.size());
    numbers->emplace_back(s.substr(from, to - from));
    at = to;
  }
  if (numbers->size() == 9) numbers->insert(numbers->end(), numbers->begin() + 6, numbers->end());
  return numbers->size() == 12;
}

}  // namespace

int main(int argc, char** argv) {
  DxfStyle style;
  std::string line_end = "\r\n";
  std::string layer = "0";
  std::vector<GivenFace> given;
  unsigned long long repeat = 1;
  unsigned long long bytes = 0;
  std::vector<const char*> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    unsigned long long n = 0;
    if (a == "--lf") {
      line_end = "\n";
    } else if (a == "--crlf") {
      line_end = "\r\n";
    } else if (a == "--header-groups") {
      style.header_groups = true;
    } else if (a == "--mix" && has_value) {
      // Taking the value with ++i keeps it from being read as an option itself, which lets a
      // --face list start with a negative number.
      if (!facetor::testing::number_mix_named(argv[++i], &style.mix)) return usage_error("unknown mix");
    } else if (a == "--seed" && has_value) {
      if (!whole_number(argv[++i], &n)) return usage_error("--seed takes a whole number");
      style.seed = n;
    } else if (a == "--bytes" && has_value) {
      if (!whole_number(argv[++i], &bytes)) return usage_error("--bytes takes a whole number");
    } else if (a == "--layer" && has_value) {
      layer = argv[++i];
    } else if (a == "--repeat" && has_value) {
      if (!whole_number(argv[++i], &repeat)) return usage_error("--repeat takes a whole number");
    } else if (a == "--face" && has_value) {
      // The layer is copied at this point, so a later --layer changes only the faces that follow
      // it.
      GivenFace face{layer, {}};
      if (!split_numbers(argv[++i], &face.numbers)) return usage_error("--face takes nine or twelve numbers");
      given.push_back(std::move(face));
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option or missing value");
    } else {
      operands.push_back(argv[i]);
    }
  }
  unsigned long long faces = 0;
  // FACES is expected only when neither --face nor a nonzero --bytes says what to write. In the
  // other cases faces stays 0 and the counted loop near the end does nothing.
  const size_t wanted = given.empty() && bytes == 0 ? 2 : 1;
  if (operands.size() != wanted) return usage_error("wrong number of operands");
  if (wanted == 2 && !whole_number(operands[0], &faces)) return usage_error("FACES must be a whole number");
  if (!given.empty() && bytes != 0) return usage_error("--bytes and --face do not go together");
  const char* out_path = operands.back();

  style.line_end = line_end;
  DxfFile file(out_path);
  DxfFaceWriter writer(style);
  std::string text;
  writer.append_head(text);
  for (unsigned long long r = 0; r < repeat; ++r) {
    for (const GivenFace& f : given) {
      const std::string_view numbers[12] = {f.numbers[0], f.numbers[1], f.numbers[2],  f.numbers[3],
                                            f.numbers[4], f.numbers[5], f.numbers[6],  f.numbers[7],
                                            f.numbers[8], f.numbers[9], f.numbers[10], f.numbers[11]};
      facetor::testing::append_lines(text, facetor::testing::face_lines_of(f.layer, numbers), line_end);
    }
    file.put(text);
  }
  if (bytes != 0) {
    // Faces while the file, its tail included, stays within the size.
    std::string tail;
    writer.append_tail(tail);
    std::string face;
    uint64_t written = 0;
    for (;;) {
      face.clear();
      writer.append_face(face);
      // The sum is the bytes already handed over, those still in text, the candidate face and the
      // tail. With a head of 100, faces of 300, a tail of 20 and a limit of 1000, two faces give
      // 720; a third would give 1020, so it is dropped.
      if (written + text.size() + face.size() + tail.size() > bytes) break;
      text += face;
      if (text.size() >= (1u << 20)) {
        written += text.size();
        file.put(text, true);
      }
    }
  }
  for (unsigned long long i = 0; i < faces; ++i) {
    writer.append_face(text);
    file.put(text);
  }
  writer.append_tail(text);
  file.put(text, true);
  // No put above is checked, so this is where main learns of a failure; perror must follow at
  // once, while errno still holds the cause.
  if (!file.close()) {
    std::perror(out_path);
    return 1;
  }
  return 0;
}
