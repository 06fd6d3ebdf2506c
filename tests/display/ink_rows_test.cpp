#include "display/ink_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace facetor {
namespace {

TEST(RowHasInk, OnlyRedGreenOrBlueCount) {
  struct Case {
    uint32_t pixel;
    bool ink;
  };
  for (const Case c : {Case{0xFF000000u, false}, Case{0x00000000u, false}, Case{0x7F000000u, false},
                       Case{0xFF000001u, true}, Case{0x00000100u, true}, Case{0xFF010000u, true},
                       Case{0xFFAAAAAAu, true}}) {
    std::vector<uint32_t> row(640, 0xFF000000u);
    for (size_t at : {size_t(0), size_t(333), size_t(639)}) {
      std::vector<uint32_t> one = row;
      one[at] = c.pixel;
      EXPECT_EQ(row_has_ink(one.data(), 640), c.ink) << std::hex << c.pixel << " at " << at;
    }
  }
}

TEST(ForEachInkRun, RunsOfMarkedRowsTopFirst) {
  struct Case {
    std::string rows;  // '#' marks a row with ink
    std::vector<std::pair<int32_t, int32_t>> runs;
  };
  const Case cases[] = {
      {"", {}},
      {"....", {}},
      {"####", {{0, 3}}},
      {"#...", {{0, 0}}},
      {"...#", {{3, 3}}},
      {".##..###.#", {{1, 2}, {5, 7}, {9, 9}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ink;
    for (char ch : c.rows) ink.push_back(ch == '#' ? 1 : 0);
    std::vector<std::pair<int32_t, int32_t>> seen;
    for_each_ink_run(ink.data(), static_cast<int32_t>(ink.size()),
                     [&seen](int32_t first, int32_t last) { seen.emplace_back(first, last); });
    EXPECT_EQ(seen, c.runs) << c.rows;
  }
}

}  // namespace
}  // namespace facetor
