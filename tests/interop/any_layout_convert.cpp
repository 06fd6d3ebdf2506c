// The group reader's conversion with every option of its interface, for the
// interoperability tests of the options the command line does not offer
// yet (Y up, the material library):
//   any_layout_convert [--quads] [--y-up] [--mtl MTL] [--jobs N]
//                      [--window-bytes N] [--piece-bytes N] DXF OBJ
// (DXF - is standard input.)
// Each warning is printed as "warning: TEXT", a cut-short drawing adds
// "truncated", a fault "error: PROBLEM"; the status is 0 when the OBJ file
// is complete (warnings or not), else 1, and 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "converter/drawing/any_layout_reader.h"

namespace {

class FileSource : public facetor::ByteSource {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  ptrdiff_t read(uint8_t* into, size_t n) override {
    const size_t got = std::fread(into, 1, n, f_);
    return got == 0 && std::ferror(f_) ? kFailed : static_cast<ptrdiff_t>(got);
  }

 private:
  std::FILE* f_;
};

class FileSink : public facetor::ByteSink {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  bool write(const uint8_t* bytes, size_t n) override { return std::fwrite(bytes, 1, n, f_) == n; }
  bool finish() override { return std::fflush(f_) == 0; }

 private:
  std::FILE* f_;
};

int usage() {
  std::fputs("usage: any_layout_convert [--quads] [--y-up] [--mtl MTL] [--jobs N] [--window-bytes N] "
             "[--piece-bytes N] DXF OBJ\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  facetor::AnyLayoutOptions options;
  std::string mtl;
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
    if (std::strcmp(argv[at], "--quads") == 0) options.quads = true;
    else if (std::strcmp(argv[at], "--y-up") == 0) options.y_up = true;
    else if (std::strcmp(argv[at], "--mtl") == 0 && at + 1 < argc) mtl = argv[++at];
    else if (std::strcmp(argv[at], "--jobs") == 0 && at + 1 < argc) options.jobs = std::atoi(argv[++at]);
    else if (std::strcmp(argv[at], "--window-bytes") == 0 && at + 1 < argc)
      options.window_bytes = std::strtoull(argv[++at], nullptr, 10);
    else if (std::strcmp(argv[at], "--piece-bytes") == 0 && at + 1 < argc)
      options.piece_bytes = std::strtoull(argv[++at], nullptr, 10);
    else return usage();
  }
  if (argc - at != 2) return usage();
  std::FILE* dxf = std::strcmp(argv[at], "-") == 0 ? stdin : std::fopen(argv[at], "rb");
  std::FILE* obj = std::fopen(argv[at + 1], "wb");
  std::FILE* library = mtl.empty() ? nullptr : std::fopen(mtl.c_str(), "wb");
  if (dxf == nullptr || obj == nullptr || (!mtl.empty() && library == nullptr)) {
    std::perror("any_layout_convert");
    return 1;
  }
  FileSource source(dxf);
  FileSink sink(obj);
  FileSink materials(library);
  if (library != nullptr) {
    options.materials = &materials;
    const size_t slash = mtl.find_last_of('/');
    options.materials_name = slash == std::string::npos ? mtl : mtl.substr(slash + 1);
  }
  const facetor::AnyLayoutOutcome outcome = facetor::convert_any_layout(source, sink, options);
  for (const std::string& w : outcome.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (outcome.truncated) std::fputs("truncated\n", stderr);
  if (outcome.status != facetor::AnyLayoutOutcome::Status::kDone)
    std::fprintf(stderr, "error: %s\n", outcome.problem.c_str());
  std::fclose(dxf);
  const bool closed = std::fclose(obj) == 0 && (library == nullptr || std::fclose(library) == 0);
  return outcome.status == facetor::AnyLayoutOutcome::Status::kDone && closed ? 0 : 1;
}
