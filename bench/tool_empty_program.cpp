// empty_program: a C++ program that only starts and exits, built and linked
// as facetor-batch is, the floor for the start-up figures.
#include <string>

int main(int argc, char**) {
  // Something of the C++ library, so that it is loaded as it is for the
  // batch program.
  std::string name(static_cast<size_t>(argc), 'x');
  return name.empty() ? 1 : 0;
}
