#include <cstdio>

int main() {
  std::fputs("facetor-batch: not built yet\n", stderr);
  return 2;
}
