// The arc-keeping kerf offset on drawings where it used to leave a hole out,
// cut an outline without kerf or change a shape: every contour's offset must
// have the loops and the area of a polygon offset of the same contour, and no
// point of it may come nearer the drawing than the kerf. The offsetter and the
// loop cleaning are called directly, so nothing after them can hide a fault.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KerfCases.h"
#include "PolygonOffsetReference.h"
#include "parts/OffsetLoops.h"
#include "parts/PartList.h"
#include "parts/ProfileOffsetter.h"
#include "support/ProgramTestSupport.h"

namespace {

namespace ref = offset_reference;

std::string ReadCase(const char* file) {
  std::ifstream in(std::filesystem::path(ZU_TEST_DATA_DIR) / "parts" / "kerf-cases" / file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The contour's offset loops as the kerf step takes them from the offsetter
// and the loop cleaning; none when the offsetter has nothing left.
std::vector<std::vector<OffsetSegment>> ArcKeepingOffset(const std::vector<OffsetSegment>& drawn,
                                                         ProfileOffsetter& offsetter, float distance, bool outward) {
  try {
    if (outward) {
      offsetter.OffsetTrimmed(distance);
    } else {
      offsetter.OffsetCollapsing(distance);
    }
  } catch (const std::runtime_error&) {
    return {};
  }
  const CleanOffset clean = RemoveInvalidLoops(drawn, offsetter.Result(), distance);
  if (!clean.changed) return {offsetter.Result()};
  return clean.loops;
}

using kerf_cases::KerfCase;
using kerf_cases::kCases;

// One contour of a drawing: the arc-keeping offset against the polygon offset.
void CheckContour(const PartTreeNode& node, float kerf, bool exact) {
  ProfileOffsetter offsetter(node);
  const std::vector<OffsetSegment> drawn = offsetter.Source();
  const bool outward = node.type != PartHole;
  const bool clockwise = ref::SignedArea(ref::Walk(drawn)) < 0;
  const float distance = outward == clockwise ? kerf : -kerf;
  const ClipperLib::Paths expected = ref::PolygonOffset(drawn, outward ? kerf : -kerf);
  const std::vector<std::vector<OffsetSegment>> loops = ArcKeepingOffset(drawn, offsetter, distance, outward);
  if (exact) {
    // Drawn as arcs alone: offset as arcs alone, each about one centre.
    ASSERT_EQ(loops.size(), 1u);
    for (const OffsetSegment& r : loops[0]) {
      ASSERT_FALSE(r.isLine);
      EXPECT_NEAR((r.start - r.centre).Length(), (r.end - r.centre).Length(), 1e-4f);
    }
  }

  ASSERT_EQ(loops.size(), expected.size());
  double area = 0;
  double nearest = 1e300;
  for (const std::vector<OffsetSegment>& loop : loops) {
    area += ref::SignedArea(ref::Walk(loop));
    nearest = std::min(nearest, ref::NearestApproach(ref::Walk(loop, 0.02), drawn));
  }
  const double expectedArea = ref::Area(expected);
  EXPECT_NEAR(std::fabs(area), expectedArea, std::max(1.0, 0.01 * expectedArea));
  EXPECT_GE(nearest, 0.99 * kerf);
}

TEST(KerfArcOffset, EveryContourIsCutAtTheKerfWithThePolygonOffsetsArea) {
  for (const KerfCase& c : kCases) {
    if (c.split) continue;  // the polygon offset's loops are cut there
    SCOPED_TRACE(testing::Message() << c.file << " at a kerf of " << c.kerf);
    PartList list;
    ASSERT_TRUE(list.Build(program_test::ReadProgram(ReadCase(c.file))));
    list.Reorder(false);  // tells each contour's kind
    int contours = 0;
    for (const PartTreeNode* node : list.AllNodes()) {
      if (!node->closed || node->empty()) continue;
      ++contours;
      SCOPED_TRACE(node->type == PartHole ? "hole" : "outline");
      CheckContour(*node, c.kerf, c.exact);
    }
    EXPECT_GE(contours, 1);
  }
}

}  // namespace
