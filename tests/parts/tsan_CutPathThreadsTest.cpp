// The cut path of a large list is made on several threads, one part at a
// time: each shares or copies its part's segments, and lets go of the path
// made before, into its own places in the new path.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "parts/PartList.h"
#include "parts/PartProfile.h"
#include "support/ProgramTestSupport.h"

namespace {

// Squares with leads and a round hole each, enough of them for a path made
// side by side; pile of them lie on one another at each place.
std::string PiledSquaresWithHoles(int pile) {
  std::string program = "G21 G90\n";
  for (int i = 0; static_cast<std::size_t>(i) * 11 < kSideBySideCutPathSegments + 100; ++i) {
    const int place = i / pile;
    const float x = static_cast<float>(place % 40) * 30.0f;
    const float y = static_cast<float>(place / 40) * 30.0f;
    std::ostringstream hole;
    hole << "G00 X" << x + 15 << " Y" << y + 10 << "\nM3\nG02 X" << x + 15 << " Y" << y + 10 << " I-5 J0\nM5\n";
    program += program_test::SquareWithLeads(x, y, 20.0f) + hole.str();
  }
  return program + "M30\n";
}

TEST(CutPathThreads, ALargeListsPathIsMadeAndRemadeSideBySide) {
  PartList list;
  ASSERT_TRUE(list.Build(program_test::ReadProgram(PiledSquaresWithHoles(1))));
  ASSERT_GE(list.cutPath.size(), kSideBySideCutPathSegments);
  for (int run = 0; run < 3; ++run) {
    list.Reorder(run == 0);
    Profile oneByOne;
    list.MakeCutPath(oneByOne);
    ASSERT_EQ(list.cutPath.size(), oneByOne.size());
    for (std::size_t i = 0; i < oneByOne.size(); ++i) {
      ASSERT_EQ(list.cutPath[i]->start, oneByOne[i]->start) << i;
      ASSERT_EQ(list.cutPath[i]->end, oneByOne[i]->end) << i;
    }
  }
}

// Parts piled four on one another are pierced at one point: a part's run of
// the old path may be handed to a duplicate on another thread, which lets go
// of segments that their own part's thread shares and relabels at that time.
TEST(CutPathThreads, DuplicatesPathIsRemadeSideBySideWithEachPartsOwnSegments) {
  PartList list;
  ASSERT_TRUE(list.Build(program_test::ReadProgram(PiledSquaresWithHoles(4))));
  ASSERT_GE(list.cutPath.size(), kSideBySideCutPathSegments);
  for (int run = 0; run < 3; ++run) {
    list.children.reverse();
    list.BuildCutPath();
    std::size_t at = 0;
    for (PartTreeNode* node : list.CutOrderNodes()) {
      const std::size_t own = 1 + node->leadIn.size() + node->size() + node->leadOut.size();
      for (std::size_t k = 0; k < own; ++k, ++at) ASSERT_EQ(list.cutPath[at]->line, node->Id()) << at;
    }
    ASSERT_EQ(at, list.cutPath.size());
  }
}

}  // namespace
