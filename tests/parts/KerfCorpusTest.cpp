// The kerf step on the contours of a real plasma program: nest them in the
// part tree, orient them, order them and offset every one.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "parts/PartTree.h"
#include "parts/ProfileGcDOM.h"
#include "parts/ProfileSegment.h"

namespace {

// The cuts between torch-on and torch-off, without the lead-in move that
// starts each of them in this program.
std::vector<PartProfile> Contours(const Profile& program) {
  std::vector<PartProfile> contours;
  PartProfile current;
  bool cutting = false;
  bool leadIn = false;
  for (const SegmentPtr& segment : program) {
    if (segment->IsSpindleOn()) {
      cutting = true;
      leadIn = true;
      current.clear();
    } else if (segment->IsSpindleOff()) {
      if (cutting && !current.empty()) {
        current.closed = (current.front()->start - current.back()->end).Length() < 0.01f;
        current.LinkSegments();
        current.UpdateBounds();
        contours.push_back(current);
      }
      cutting = false;
    } else if (cutting && (segment->kind == SegmentKind::LinearMove || segment->kind == SegmentKind::ArcMove)) {
      if (leadIn) {
        leadIn = false;
      } else {
        current.push_back(segment->CloneSegment());
      }
    }
  }
  return contours;
}

float Area(const Profile& p) { return std::fabs(p.SignedArea()) / 2; }

TEST(KerfCorpus, PlasmaProgramContoursOffsetOutwardAndInward) {
  GcInterpreter interpreter;
  GcDOM document;
  ASSERT_EQ(interpreter.LoadFile(std::string(ZU_CORPUS_DIR) + "/gcode/plasmatest.ngc", document), kGcProgramEnd);
  Profile program;
  ProfileFromGcDOMUntransformed(document, program);
  program.LinkSegments();
  const std::vector<PartProfile> contours = Contours(program);
  ASSERT_EQ(contours.size(), 15u);

  PartTree tree;
  int closed = 0;
  for (const PartProfile& c : contours) {
    if (!c.closed) continue;
    ++closed;
    tree.AddProfile(c);
  }
  ASSERT_GT(closed, 10);
  ASSERT_TRUE(tree.LiftNestedParts());
  tree.ClassifyChildren();
  ASSERT_TRUE(tree.OrderChildren());
  EXPECT_EQ(tree.CountNodes(), closed + 1);  // ordering loses no part

  int outers = 0;
  int holes = 0;
  int narrowed = 0;
  tree.Visit([&](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
    if (phase != PartTreeNode::VisitPhase::BeforeChildren || node.empty()) return;
    SCOPED_TRACE(testing::Message() << "contour at " << node.bounds.min.x << ", " << node.bounds.min.y);
    const bool outward = node.IsClockwise();
    (outward ? outers : holes) += 1;
    EXPECT_EQ(outward, node.type == PartOuter);
    const float before = Area(node);
    // The program's letters were drawn as torch paths, strokes narrower than
    // twice the kerf: inward, their narrow places are left out (or the whole
    // stroke vanishes) instead of crossing over.
    // A path that the arc-keeping offset took nearer the drawing than the
    // kerf somewhere is remade from a polygon offset, which is said too.
    const std::vector<KerfWarning> warnings = node.ApplyKerf(1.5f);
    if (!warnings.empty() && warnings[0].kind != KerfWarningKind::PolygonOffsetCut) {
      EXPECT_FALSE(outward);
      ++narrowed;
    }
    if (node.empty()) return;
    for (const SegmentPtr& s : node) ASSERT_TRUE(std::isfinite(s->end.x) && std::isfinite(s->end.y));
    if (outward) {
      EXPECT_GT(Area(node), before);
    } else {
      EXPECT_LT(Area(node), before);
    }
  });
  EXPECT_GT(outers, 0);
  EXPECT_GT(holes, narrowed);
  EXPECT_EQ(narrowed, 3);
}

}  // namespace
