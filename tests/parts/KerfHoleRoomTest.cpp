// Holes with room for the kerf path inside them are cut with it, their
// contour moved inward by the kerf all round, and nothing of them is reported
// narrower than the kerf.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "parts/CncProgram.h"

namespace {

// The boxes of the closed contours, parts' outsides and holes apart, as the
// nesting tells them.
struct Contours {
  std::vector<Rect> outsides;
  std::vector<Rect> holes;
};

Contours Load(const std::string& file, float kerf, CncProgram& program) {
  GcInterpreter interpreter;
  GcDOM document;
  Contours contours;
  EXPECT_EQ(interpreter.LoadFile(file, document), kGcProgramEnd);
  EXPECT_TRUE(program.SetKerf(kerf, false));
  EXPECT_TRUE(program.SetDocument(std::move(document)));
  (void)program.processed.AllNodes();  // the parts unpacked
  const std::function<void(const PartTreeNode&, bool)> walk = [&](const PartTreeNode& node, bool outside) {
    if (!node.empty() && node.closed) (outside ? contours.outsides : contours.holes).push_back(node.bounds);
    const bool childrenOutside = node.empty() ? outside : (node.closed ? !outside : outside);
    for (const PartTreeNode& child : node.children) walk(child, childrenOutside);
  };
  walk(program.processed, true);
  return contours;
}

// hole-with-arc: a 90 x 70 mm letter counter far from the origin, a line
// meeting an arc at a tangent; the rounding made the offset line miss the
// arc's offset circle, the arc was removed, and the hole was left out.
// letter-t: a T drawn with collinear pieces of 0.02 to 1 mm; the corner trim
// reached past the short pieces, turned them back, and the corners were taken
// for narrower than the kerf (the whole T vanished at 1 mm).
struct HoleCase {
  const char* file;
  float kerf;  // mm
};
constexpr HoleCase kHoleCases[] = {
    {"hole-with-arc.nc", 0.5f}, {"hole-with-arc.nc", 1.5f}, {"letter-t.nc", 0.5f}, {"letter-t.nc", 1.0f}};

TEST(KerfHoleRoom, AHoleWithRoomForTheKerfIsCutInsideByTheKerfAllRound) {
  for (const HoleCase& c : kHoleCases) {
    SCOPED_TRACE(testing::Message() << c.file << " at a kerf of " << c.kerf);
    const std::string file = std::string(ZU_CORPUS_DIR) + "/repro/" + c.file;
    CncProgram bare;
    const Contours drawn = Load(file, 0.0f, bare);
    CncProgram kerfed;
    const Contours cut = Load(file, c.kerf, kerfed);
    EXPECT_TRUE(kerfed.LastKerfResult().warnings.empty());
    ASSERT_EQ(drawn.holes.size(), 1u);
    ASSERT_EQ(cut.holes.size(), 1u);
    EXPECT_NEAR(cut.holes[0].min.x, drawn.holes[0].min.x + c.kerf, 0.05f);
    EXPECT_NEAR(cut.holes[0].min.y, drawn.holes[0].min.y + c.kerf, 0.05f);
    EXPECT_NEAR(cut.holes[0].max.x, drawn.holes[0].max.x - c.kerf, 0.05f);
    EXPECT_NEAR(cut.holes[0].max.y, drawn.holes[0].max.y - c.kerf, 0.05f);
  }
}

}  // namespace
