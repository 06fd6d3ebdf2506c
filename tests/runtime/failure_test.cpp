/*
 * Checks that a Failure tests true whenever it was made from a string, even an empty one, whose
 * words become "failed" so that a report is not blank; only the default one is false, with empty
 * words.
 */
#include "runtime/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace facetor {
namespace {

TEST(Failure, TellsWhetherAndWhy) {
  struct Case {
    const char* what;
    Failure failure;
    bool failed;
    std::string words;
  };
  const Case cases[] = {
      {"none", Failure(), false, ""},
      {"with its words", Failure("in.dxf: No such file or directory"), true, "in.dxf: No such file or directory"},
      // A failure made without words still fails, and says so.
      {"without words", Failure(std::string()), true, "failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<bool>(c.failure), c.failed) << c.what;
    EXPECT_EQ(c.failure.words(), c.words) << c.what;
  }
}

}  // namespace
}  // namespace facetor
