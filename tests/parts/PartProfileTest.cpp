#include "parts/PartProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "parts/KerfTestShapes.h"
#include "parts/Lead.h"
#include "parts/ProfileSegment.h"

namespace {

using kerftest::Circle;
using kerftest::ContourBuilder;
using kerftest::Square;

Point First(const Profile& p) { return p.front()->start.XY(); }
Point Last(const Profile& p) { return p.back()->end.XY(); }

void ExpectPoint(const Point& got, float x, float y, float tol = 1e-3f) {
  EXPECT_NEAR(got.x, x, tol);
  EXPECT_NEAR(got.y, y, tol);
}

// Outer square 10 x 10 with perpendicular leads of 5.
PartProfile OuterSquareWithLeads() {
  PartProfile part;
  Square(part, 0, 0, 10, true);
  part.type = PartOuter;
  part.AddLeadIn(LeadIn(LeadPerpendicular, 5, true));
  part.AddLeadOut(LeadOut(LeadPerpendicular, 5, true));
  return part;
}

TEST(PartProfile, LeadsMeetTheContour) {
  PartProfile part = OuterSquareWithLeads();
  ASSERT_EQ(part.leadIn.size(), 3u);  // rapid, torch on, feed move
  EXPECT_EQ(part.leadIn[0]->kind, SegmentKind::RapidMove);
  EXPECT_TRUE(part.leadIn[1]->IsSpindleOn());
  ExpectPoint(part.leadIn[1]->end.XY(), -5, 0);
  ExpectPoint(Last(part.leadIn), 0, 0);
  ASSERT_EQ(part.leadOut.size(), 2u);  // feed move, torch off
  EXPECT_EQ(part.leadOut[0]->kind, SegmentKind::LinearMove);
  ExpectPoint(Last(part.leadOut), 0, -5);
  EXPECT_TRUE(part.leadOut.back()->IsSpindleOff());
}

// An outer contour of two segments ending in a line: the lead-out takes its
// direction from the segment before it instead of being built from one point.
TEST(PartProfile, LeadOutOfTwoSegmentContourHasADirection) {
  PartProfile part;  // D shape, clockwise: half circle from (0,0) over to (0,10), then down the line
  ContourBuilder().Arc(0, 10, 0, 5, true).Line(0, 0).Build(part);
  part.AddLeadOut(LeadOut(LeadTangent, 5, true));
  ASSERT_EQ(part.leadOut.size(), 2u);
  ExpectPoint(Last(part.leadOut), 0, -5);
}

TEST(PartProfile, DegenerateContourKeepsItsLeads) {
  PartProfile part = OuterSquareWithLeads();
  const Profile leadBefore = part.leadIn;
  PartProfile zero;
  ContourBuilder().Line(0, 0).Line(0, 10).Line(10, 10).Line(0, 0).Build(zero);  // first line of zero length
  zero.leadIn = leadBefore;
  EXPECT_THROW(zero.AddLeadIn(LeadIn(LeadArc, 5, true)), std::invalid_argument);
  ASSERT_EQ(zero.leadIn.size(), leadBefore.size());
  ExpectPoint(First(zero.leadIn), First(leadBefore).x, First(leadBefore).y);
  PartProfile empty;
  empty.AddLeadIn(LeadIn(LeadArc, 5, true));  // nothing to lead into: nothing happens
  EXPECT_TRUE(empty.leadIn.empty());
}

// The kerf widens the outer contour, and both leads move with its start so
// they still meet it.
TEST(PartProfile, KerfMovesLeadsWithOuterContour) {
  PartProfile part = OuterSquareWithLeads();
  const int id = part.Id();
  part.ApplyKerf(1);
  EXPECT_EQ(part.Id(), id);
  EXPECT_NEAR(part.bounds.min.x, -1, 1e-3);
  EXPECT_NEAR(part.bounds.max.x, 11, 1e-3);
  ExpectPoint(Last(part), -1, -1);
  ExpectPoint(Last(part.leadIn), -1, -1);
  ExpectPoint(part.leadIn[1]->end.XY(), -6, -1);
  ExpectPoint(Last(part.leadOut), -1, -6);
}

// A hole is entered in the middle of its first line; after the kerf the
// lead-in still ends on that (offset) line, inside the hole.
TEST(PartProfile, KerfMovesLeadsWithHole) {
  PartProfile hole;
  ContourBuilder().Line(20, 0).Line(20, 10).Line(0, 10).Line(0, 0).Build(hole);  // counter-clockwise
  hole.type = PartHole;
  hole.AddLeadIn(LeadIn(LeadPerpendicular, 3, false));
  hole.AddLeadOut(LeadOut(LeadPerpendicular, 3, false));
  ExpectPoint(Last(hole.leadIn), 10, 0);
  hole.ApplyKerf(1);
  EXPECT_NEAR(hole.bounds.min.x, 1, 1e-3);
  EXPECT_NEAR(hole.bounds.max.y, 9, 1e-3);
  const Point entry = Last(hole.leadIn);
  EXPECT_NEAR(entry.y, 1, 1e-3);
  EXPECT_GT(entry.x, 1);
  EXPECT_LT(entry.x, 19);
  EXPECT_NEAR(hole.leadIn[1]->end.y, 4, 1e-3);
}

// A crescent (circle of radius 10 about the origin minus the one about (10, 0))
// entered at the origin, in the middle of its concave side: the arc there runs
// against the contour's direction, and the leads must still lie on the scrap
// side, not cut into the part.
TEST(PartProfile, LeadsOnAnArcThatRunsAgainstTheContour) {
  const float h = 8.660254f;
  struct CrescentCase {
    const char* name;
    bool outside;
    float scrapX;  // x of the perpendicular leads' far ends
  };
  const CrescentCase cases[] = {{"outer contour, clockwise", true, 2}, {"hole, counter-clockwise", false, -2}};
  for (const CrescentCase& c : cases) {
    SCOPED_TRACE(c.name);
    PartProfile part;
    if (c.outside) {
      ContourBuilder().Arc(5, -h, 10, 0, false).Arc(5, h, 0, 0, true).Arc(0, 0, 10, 0, false).Build(part);
    } else {
      ContourBuilder().Arc(5, h, 10, 0, true).Arc(5, -h, 0, 0, false).Arc(0, 0, 10, 0, true).Build(part);
    }
    ASSERT_EQ(part.IsClockwise(), c.outside);
    part.AddLeadIn(LeadIn(LeadPerpendicular, 2, c.outside));
    part.AddLeadOut(LeadOut(LeadPerpendicular, 2, c.outside));
    ExpectPoint(part.leadIn[1]->end.XY(), c.scrapX, 0);
    ExpectPoint(Last(part.leadIn), 0, 0);
    ExpectPoint(Last(part.leadOut), c.scrapX, 0);
  }
}

// A round hole of two half arcs is entered at its start point, not at the end
// of its first arc: the leads must follow that point inward, not the opposite
// side of the circle outward into the part.
TEST(PartProfile, KerfMovesLeadsWithHoleOfArcs) {
  PartProfile hole;
  ContourBuilder().Arc(-10, 0, 0, 0, false).Arc(10, 0, 0, 0, false).Build(hole);  // counter-clockwise
  hole.type = PartHole;
  hole.AddLeadIn(LeadIn(LeadPerpendicular, 3, false));
  hole.AddLeadOut(LeadOut(LeadPerpendicular, 3, false));
  ExpectPoint(Last(hole.leadIn), 10, 0);
  hole.ApplyKerf(1);
  ExpectPoint(Last(hole), 9, 0);
  ExpectPoint(Last(hole.leadIn), 9, 0);
  ExpectPoint(hole.leadIn[1]->end.XY(), 6, 0);
  ExpectPoint(Last(hole.leadOut), 6, 0);
}

TEST(PartProfile, FailedKerfLeavesThePartUnchanged) {
  PartProfile hole;
  Circle(hole, 5, 5, 0.5f, false);
  hole.type = PartHole;
  hole.AddLeadIn(LeadIn(LeadPerpendicular, 0.2f, false));
  const Point leadStart = First(hole.leadIn);
  EXPECT_THROW(hole.ApplyKerf(1), std::runtime_error);
  ASSERT_EQ(hole.size(), 1u);
  EXPECT_NEAR(static_cast<const PSegmentArcMove&>(*hole[0]).Radius(), 0.5f, 1e-6);
  ExpectPoint(First(hole.leadIn), leadStart.x, leadStart.y, 0);

  // A slot narrower than twice the kerf would come out crossed over itself.
  for (float kerf : {0.5f, 1.0f}) {
    SCOPED_TRACE(kerf);
    PartProfile slot;
    ContourBuilder().Line(10, 0).Line(10, 1).Line(0, 1).Line(0, 0).Build(slot);  // counter-clockwise
    try {
      slot.ApplyKerf(kerf);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Contour too narrow for the kerf.");
    }
    EXPECT_EQ(Last(slot).y, 0.0f);
    EXPECT_EQ(slot.bounds.max.y, 1.0f);
  }

  PartProfile open;  // an open contour is never offset
  ContourBuilder().Line(10, 0).Line(10, 10).Build(open);
  open.closed = false;
  open.LinkSegments();
  open.ApplyKerf(1);
  ExpectPoint(Last(open), 10, 10, 0);
}

// The kerf step of a list is all or nothing: one part that cannot be offset
// leaves every part as it was and is named in the result.
TEST(PartProfile, KerfOfAListIsAllOrNothing) {
  std::vector<PartProfile> parts(3);
  Square(parts[0], 0, 0, 10, true);
  Circle(parts[1], 50, 50, 0.5f, false);  // vanishes at kerf 1
  Square(parts[2], 100, 0, 10, true);
  std::vector<PartProfile*> list{&parts[0], &parts[1], &parts[2]};

  const KerfResult failed = ApplyKerfToAll(list, 1);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.failedIndex, 1);
  EXPECT_EQ(failed.message, "No segments left.");
  EXPECT_NEAR(parts[0].bounds.max.x, 10, 1e-6);
  EXPECT_NEAR(parts[2].bounds.max.x, 110, 1e-6);

  Circle(parts[1], 50, 50, 3, false);
  const KerfResult ok = ApplyKerfToAll(list, 1);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.failedIndex, -1);
  EXPECT_NEAR(parts[0].bounds.max.x, 11, 1e-3);
  EXPECT_NEAR(static_cast<const PSegmentArcMove&>(*parts[1][0]).Radius(), 2, 1e-4);
  EXPECT_NEAR(parts[2].bounds.max.x, 111, 1e-3);
}

TEST(PartProfile, HoleOptimizer) {
  struct Case {
    const char* name;
    int type;
    bool halves;     // two half arcs instead of one closed arc
    float diameter;  // mm
    float feed;      // the arc's feed before
    float expected;  // after ApplyHoleOptimizer(10, 60)
  };
  const Case cases[] = {
      {"small hole", PartHole, false, 8, 0, -0.6f},
      {"exactly the limit", PartHole, false, 10, 0, 0},
      {"larger", PartHole, false, 12, 0, 0},
      {"feed already set", PartHole, false, 8, 1500, 1500},
      {"two half arcs", PartHole, true, 8, 0, 0},
      {"outer contour", PartOuter, false, 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartProfile part;
    const float r = c.diameter / 2;
    if (c.halves) {
      ContourBuilder().Arc(-r, 0, 0, 0, false, c.feed).Arc(r, 0, 0, 0, false, c.feed).Build(part);
    } else {
      ContourBuilder().Arc(r, 0, 0, 0, false, c.feed).Build(part);
    }
    part.type = c.type;
    part.ApplyHoleOptimizer(10, 60);
    EXPECT_FLOAT_EQ(part[0]->feed, c.expected);
  }
}

TEST(PartProfile, ClipperPathAndCopies) {
  PartProfile part;
  ContourBuilder().Line(1.5f, 0).Line(1.5f, -2.25f).Line(0, 0).Build(part);
  const ClipperLib::Path path = part.ClipperPath();
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0].X, 1500000);
  EXPECT_EQ(path[1].Y, -2250000);
  EXPECT_EQ(ToClipperPoint(-0.0000019f, 0.0000019f).X, -1);  // truncated toward zero
  EXPECT_EQ(ToClipperPoint(-0.0000019f, 0.0000019f).Y, 1);

  part.name = "part 1";
  part.AddLeadIn(LeadIn(LeadTangent, 2, true));
  const PartProfile copy(part);
  EXPECT_NE(copy.Id(), part.Id());
  EXPECT_EQ(copy.name, "part 1");
  EXPECT_EQ(copy.leadIn.size(), part.leadIn.size());
  PartProfile other;
  const int otherId = other.Id();
  other = part;
  EXPECT_EQ(other.Id(), otherId);
  EXPECT_EQ(other.size(), 3u);
  other.ClearSegments();
  EXPECT_TRUE(other.empty() && other.leadIn.empty() && other.leadOut.empty());
}

}  // namespace
