#include <cstdio>

int main() {
  std::fputs("facetor: not built yet\n", stderr);
  return 2;
}
