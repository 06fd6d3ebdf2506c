// floor DXF OBJ-BYTES OUT: the least a conversion of DXF can cost on this
// machine: reads the DXF file once to its end and writes OBJ-BYTES bytes (the
// size of its OBJ file) to OUT, both a megabyte a call, as `cat DXF
// >/dev/null` and a copy of an OBJ file of that size would.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor DXF OBJ-BYTES OUT\n");
    return 2;
  }
  constexpr size_t kChunk = 1 << 20;
  std::vector<char> buffer(kChunk, 'v');
  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    std::perror(argv[1]);
    return 1;
  }
  ssize_t got;
  while ((got = read(in, buffer.data(), kChunk)) > 0) {
  }
  close(in);
  const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (got < 0 || out < 0) {
    std::perror(argv[3]);
    return 1;
  }
  unsigned long long left = std::strtoull(argv[2], nullptr, 10);
  std::memset(buffer.data(), 'v', kChunk);
  while (left != 0) {
    const size_t n = left < kChunk ? static_cast<size_t>(left) : kChunk;
    if (write(out, buffer.data(), n) != static_cast<ssize_t>(n)) {
      std::perror(argv[3]);
      return 1;
    }
    left -= n;
  }
  return close(out) == 0 ? 0 : 1;
}
