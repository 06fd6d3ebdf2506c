// dxfgen FACES OUT.dxf: writes a deterministic DXF file of FACES 3DFACE
// entities.
#include <cstdio>
#include <cstdlib>

#include "bench/dxfgen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dxfgen FACES OUT.dxf\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long long faces = std::strtoull(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "dxfgen: FACES must be a number\n");
    return 2;
  }
  if (!facetor::bench::write_dxf(argv[2], faces)) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
