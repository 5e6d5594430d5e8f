// The leads move with the kerf path, and must then keep the path's own
// distance from the drawing: a lead laid out beside the drawn contour can
// reach into the part once the contour it meets has moved by the kerf (an
// arc lead wider than the offset hole, a perpendicular lead longer than
// the offset slot is wide). Such a lead is drawn in towards its contact,
// or, where no length of it keeps clear, left out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "parts/Lead.h"
#include "parts/PartProfile.h"
#include "parts/ProfileSegment.h"
#include "support/KerfTestShapes.h"

namespace {

using kerftest::Circle;
using kerftest::ContourBuilder;

bool Cuts(const ProfileSegment& s) { return s.kind == SegmentKind::LinearMove || s.kind == SegmentKind::ArcMove; }

// The points along what a lead cuts: a lead-in after its torch comes on, a
// lead-out from the contour's end (from) until its torch goes off.
std::vector<Point> CutPoints(const Profile& lead, const Point* from) {
  std::vector<Point> points;
  bool cutting = from != nullptr;
  Point at = from != nullptr ? *from : Point();
  for (const SegmentPtr& s : lead) {
    if (s->IsSpindleOff()) break;
    if (cutting && Cuts(*s)) {
      if (s->kind == SegmentKind::ArcMove) {
        SegmentPtr copy = s->CloneSegment();
        copy->start.x = at.x;
        copy->start.y = at.y;
        std::vector<Position> along;
        copy->AppendPoints(along);
        for (const Position& p : along) points.push_back(p.XY());
      } else {
        for (int i = 0; i <= 200; ++i) points.push_back(at + (s->end.XY() - at) * (static_cast<float>(i) / 200));
      }
    }
    if (s->IsSpindleOn()) cutting = true;
    at = s->end.XY();
  }
  return points;
}

float CutLength(const Profile& lead) {
  float length = 0;
  bool cutting = false;
  for (const SegmentPtr& s : lead) {
    if (s->IsSpindleOn()) cutting = true;
    if (cutting && Cuts(*s)) length += s->Length();
  }
  return length;
}

// Distance from p to the boundary of the box (x0, y0) - (x1, y1).
float ToBox(const Point& p, float x0, float y0, float x1, float y1) {
  const float dx = std::max({x0 - p.x, 0.0f, p.x - x1});
  const float dy = std::max({y0 - p.y, 0.0f, p.y - y1});
  if (dx > 0 || dy > 0) return std::hypot(dx, dy);
  return std::min({p.x - x0, x1 - p.x, p.y - y0, y1 - p.y});
}

enum class Kept { Whole, Shorter, None };

struct MovedLeadCase {
  const char* name;
  std::function<void(PartProfile&)> draw;
  bool outside;
  LeadType type;
  float distance;  // mm
  float kerf;      // mm
  std::function<float(const Point&)> toDrawing;  // closed form, mm
  Kept kept;
};

TEST(KerfMovedLeads, ALeadMovedWithTheKerfKeepsTheKerfFromTheDrawingOrIsDrawnIn) {
  const auto round = [](const Point& p) { return std::fabs(std::hypot(p.x, p.y) - 4.0f); };
  const auto slot6 = [](const Point& p) { return ToBox(p, 0, 0, 20, 6); };
  const auto slot21 = [](const Point& p) { return ToBox(p, 0, 0, 20, 2.1f); };
  const MovedLeadCase kCases[] = {
      {"a 5 mm arc lead in a hole of radius 4 at a kerf of 0.25: its arc fits the path",
       [](PartProfile& p) { Circle(p, 0, 0, 4, false); }, false, LeadArc, 5, 0.25f, round, Kept::Whole},
      {"the same at a kerf of 1: the arc is wider than the path and is drawn in",
       [](PartProfile& p) { Circle(p, 0, 0, 4, false); }, false, LeadArc, 5, 1.0f, round, Kept::Shorter},
      {"a 5 mm perpendicular lead in a slot 6 mm wide at a kerf of 1: it reached the far wall",
       [](PartProfile& p) { ContourBuilder().Line(20, 0).Line(20, 6).Line(0, 6).Line(0, 0).Build(p); },
       false, LeadPerpendicular, 5, 1.0f, slot6, Kept::Shorter},
      {"the same lead in a slot 2.1 mm wide: no length of it keeps clear",
       [](PartProfile& p) { ContourBuilder().Line(20, 0).Line(20, 2.1f).Line(0, 2.1f).Line(0, 0).Build(p); },
       false, LeadPerpendicular, 5, 1.0f, slot21, Kept::None},
      {"a 6 mm perpendicular lead in a hole of radius 4 at a kerf of 1: through the centre to the far path",
       [](PartProfile& p) { Circle(p, 0, 0, 4, false); }, false, LeadPerpendicular, 6, 1.0f, round, Kept::Whole},
      {"a 6.5 mm one: half a kerf beyond the far path, drawn in",
       [](PartProfile& p) { Circle(p, 0, 0, 4, false); }, false, LeadPerpendicular, 6.5f, 1.0f, round, Kept::Shorter},
      {"a 5 mm tangent lead in the same hole, in at 45 degrees from behind: it starts 0.4 mm from the drawing",
       [](PartProfile& p) { Circle(p, 0, 0, 4, false); }, false, LeadTangent, 5, 1.0f, round, Kept::Shorter},
      {"an arc lead outside a round part: there is always room outward",
       [](PartProfile& p) { Circle(p, 0, 0, 4, true); }, true, LeadArc, 5, 1.0f, round, Kept::Whole},
  };
  for (const MovedLeadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    PartProfile part;
    c.draw(part);
    part.type = c.outside ? PartOuter : PartHole;
    part.AddLeadIn(LeadIn(c.type, c.distance, c.outside));
    part.AddLeadOut(LeadOut(c.type, c.distance, c.outside));
    const float inBefore = CutLength(part.leadIn);
    ASSERT_GT(inBefore, 0.0f);
    (void)part.ApplyKerf(c.kerf);
    ASSERT_FALSE(part.empty());
    const Point exit = part.back()->end.XY();
    for (const bool in : {true, false}) {
      SCOPED_TRACE(in ? "lead-in" : "lead-out");
      const Profile& lead = in ? part.leadIn : part.leadOut;
      float nearest = 1e9f;
      for (const Point& p : CutPoints(lead, in ? nullptr : &exit)) nearest = std::min(nearest, c.toDrawing(p));
      if (c.kept != Kept::None) {
        EXPECT_GE(nearest, 0.99f * c.kerf);
      }
    }
    // The lead-in still ends where the contour's cut begins, on the kerf path.
    const Point entry = part.leadIn.back()->end.XY();
    EXPECT_NEAR(c.toDrawing(entry), c.kerf, 2e-3f);
    const float inAfter = CutLength(part.leadIn);
    switch (c.kept) {
      case Kept::Whole: EXPECT_NEAR(inAfter, inBefore, 1e-3f); break;
      case Kept::Shorter:
        EXPECT_GT(inAfter, 0.1f * inBefore);
        EXPECT_LT(inAfter, 0.99f * inBefore);
        break;
      case Kept::None: EXPECT_EQ(inAfter, 0.0f); break;
    }
  }
}

// A hole entered in the middle of its first line is finished by its
// lead-out, which runs on along that line to the entry: drawn in, the
// lead-out still runs all of it, or a strip of the hole stays uncut.
TEST(KerfMovedLeads, ALeadOutDrawnInStillFinishesTheFirstLine) {
  PartProfile hole;
  ContourBuilder().Line(20, 0).Line(20, 6).Line(0, 6).Line(0, 0).Build(hole);
  hole.type = PartHole;
  hole.AddLeadIn(LeadIn(LeadPerpendicular, 5, false));
  hole.AddLeadOut(LeadOut(LeadPerpendicular, 5, false));
  (void)hole.ApplyKerf(1.0f);
  const Point entry = hole.leadIn.back()->end.XY();
  ASSERT_GE(hole.leadOut.size(), 2u);
  EXPECT_NEAR(hole.leadOut[0]->end.x, entry.x, 1e-3f);
  EXPECT_NEAR(hole.leadOut[0]->end.y, entry.y, 1e-3f);
  EXPECT_NEAR(entry.y, 1.0f, 1e-3f);
  // Drawn in, it ends short of the far wall by the kerf at least.
  const Point end = hole.leadOut[1]->end.XY();
  EXPECT_LE(end.y, 6.0f - 0.99f * 1.0f);
  EXPECT_GT(end.y, entry.y);
}

}  // namespace
