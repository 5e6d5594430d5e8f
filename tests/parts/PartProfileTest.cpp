#include "parts/PartProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gcode/GcDOM.h"
#include "parts/ClipperPath.h"
#include "support/KerfTestShapes.h"
#include "parts/Lead.h"
#include "parts/SegmentPool.h"
#include "parts/LeadFit.h"
#include "parts/ProfileGcDOM.h"
#include "parts/ProfileSegment.h"

namespace {

using kerftest::Circle;
using kerftest::ContourBuilder;
using kerftest::RoundedRectangle;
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

// A float as its bits, so that -0 and +0 or two NaNs tell apart.
void AppendBits(std::string& text, float v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, " %08x", std::bit_cast<uint32_t>(v));
  text += buf;
}

// The leads are built straight into segments. They must be, bit for bit,
// what the G-code document of the same lead reads back as (the way leads
// were made before, and the way a saved lead comes back): -0 as +0, a point
// overflowed to infinity turned the same way, an arc of no radius as a line.
std::string SegmentBits(const Profile& p) {
  std::string text;
  auto bits = [&](float v) { AppendBits(text, v); };
  auto position = [&](const Position& q) {
    for (int axis = 0; axis < Position::kAxes; ++axis) bits(q[axis]);
  };
  for (const SegmentPtr& s : p) {
    text += std::to_string(static_cast<int>(s->kind)) + " line " + std::to_string(s->line);
    bits(s->feed);
    position(s->start);
    position(s->end);
    for (float v : {s->bounds.min.x, s->bounds.min.y, s->bounds.max.x, s->bounds.max.y}) bits(v);
    if (s->kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*s);
      for (float v : {arc.centre.x, arc.centre.y, arc.centre.z, arc.normal.x, arc.normal.y, arc.normal.z}) bits(v);
    }
    if (s->IsSpindleOn()) text += " on";
    if (s->IsSpindleOff()) text += " off";
    text += s->comments.empty() ? "\n" : " comments\n";
  }
  text += p.closed ? "closed" : "open";
  for (float v : {p.bounds.min.x, p.bounds.min.y, p.bounds.max.x, p.bounds.max.y}) bits(v);
  return text;
}

Profile ThroughADocument(const std::function<void(GcDOM&)>& build) {
  GcDOM document;
  build(document);
  Profile lead;
  ProfileFromGcDOMUntransformed(document, lead);
  lead.bounds.SetEmpty();
  for (const SegmentPtr& s : lead) lead.bounds.Grow(s->bounds);
  return lead;
}

// Contours that leads are fitted to: holes and outer contours, lines and
// arcs, corners at -0 (a point transform turns -0 into +0).
struct LeadShape {
  const char* name;
  bool outside;
  std::function<void(PartProfile&)> make;
};

std::vector<LeadShape> LeadShapes() {
  constexpr float kNegativeZero = -0.0f;
  return {
      {"outer square", true, [](PartProfile& p) { Square(p, 3, 4, 10, true); }},
      {"hole square", false, [](PartProfile& p) { Square(p, 3, 4, 10, false); }},
      {"outer square at -0", true, [](PartProfile& p) { Square(p, kNegativeZero, kNegativeZero, 10, true); }},
      {"hole square at -0", false, [](PartProfile& p) { Square(p, kNegativeZero, kNegativeZero, 10, false); }},
      {"outer circle", true, [](PartProfile& p) { Circle(p, 1, 2, 6, true); }},
      {"hole circle", false, [](PartProfile& p) { Circle(p, 1, 2, 6, false); }},
      {"small hole circle", false, [](PartProfile& p) { Circle(p, 1, 2, 2, false); }},
      {"outer rounded, last an arc", true,
       [](PartProfile& p) { kerftest::RoundedRectangle(p, 0, 0, 30, 20, 4, true); }},
      {"slanted outer", true,
       [](PartProfile& p) { ContourBuilder().Line(1, 7).Line(9, 3).Line(0.3f, 0.1f).Build(p); }},
  };
}

TEST(PartProfile, LeadsAreWhatTheirDocumentReadsBackAs) {
  const std::vector<LeadShape> shapes = LeadShapes();
  const LeadType types[] = {LeadNone, LeadPerpendicular, LeadTangent, LeadArc};
  const float distances[] = {5, 0, 1e-6f, -3, 2.5e38f};
  for (const LeadShape& shape : shapes) {
    for (LeadType type : types) {
      for (float d : distances) {
        SCOPED_TRACE(std::string(shape.name) + ", type " + std::to_string(type) + ", distance " + std::to_string(d));
        PartProfile part;
        shape.make(part);
        ASSERT_EQ(part.IsClockwise(), shape.outside);
        const LeadIn in(type, d, shape.outside);
        const LeadOut out(type, d, shape.outside);
        part.AddLeadIn(in);
        part.AddLeadOut(out);
        // The arcs of these shapes run with their contour: the builders get
        // their own centres.
        const Point p0 = part.back()->end.XY();
        const ProfileSegment& first = *part.front();
        const ProfileSegment& last = *part.back();
        const auto* firstArc = dynamic_cast<const PSegmentArcMove*>(&first);
        const auto* lastArc = dynamic_cast<const PSegmentArcMove*>(&last);
        const Profile leadIn = ThroughADocument([&](GcDOM& doc) {
          if (firstArc != nullptr) in.AddToArc(p0, firstArc->centre.XY(), doc);
          else in.AddToLine(p0, first.end.XY(), doc);
        });
        const Profile leadOut = ThroughADocument([&](GcDOM& doc) {
          if (shape.outside && lastArc != nullptr) out.AddAfterArcOutside(last.end.XY(), lastArc->centre.XY(), doc);
          else if (shape.outside) out.AddAfterLineOutside(part[part.size() - 2]->end.XY(), last.end.XY(), doc);
          else if (firstArc != nullptr) out.AddAfterArcInside(p0, firstArc->centre.XY(), doc);
          else out.AddAfterLineInside(p0, first.end.XY(), doc);
        });
        EXPECT_EQ(SegmentBits(part.leadIn), SegmentBits(leadIn));
        EXPECT_EQ(SegmentBits(part.leadOut), SegmentBits(leadOut));
      }
    }
  }
}

std::string PointBits(const Point& p) {
  std::string text;
  AppendBits(text, p.x);
  AppendBits(text, p.y);
  return text;
}

std::string PathBits(const LeadPath& path) {
  std::string text;
  auto bits = [&](float v) { AppendBits(text, v); };
  for (const Point& p : path.points) {
    bits(p.x);
    bits(p.y);
    text += '\n';
  }
  for (float v : {path.bounds.min.x, path.bounds.min.y, path.bounds.max.x, path.bounds.max.y, path.length}) bits(v);
  return text;
}

// A lead that is only tried is walked from its moves: the path must be the
// one of the lead made of them, bit for bit, and a lead turned down by its far
// end alone must be one the whole test turns down.
TEST(PartProfile, ATriedLeadIsTestedAsTheLeadItWouldBecome) {
  const std::vector<LeadShape> shapes = LeadShapes();
  // What holds the contour: nothing, a hole just around it, a hole far
  // around it.
  PartProfile near;
  Square(near, -12, -12, 45, false);
  PartProfile wide;
  Square(wide, -100, -100, 250, false);
  const LeadObstacle nearHole(near);
  const LeadObstacle wideHole(wide);
  const LeadObstacle* holders[] = {nullptr, &nearHole, &wideHole};
  const LeadType types[] = {LeadPerpendicular, LeadTangent, LeadArc};
  const float distances[] = {5, 20, 0.625f, 0, 1e-6f, -3, 2.5e38f};
  const std::vector<LeadObstacle> noNeighbours;
  const LeadObstacleIndex none(noNeighbours);
  int endFails = 0;
  int endPasses = 0;
  int contactCrossings = 0;
  int endFailsCrossing = 0;
  int endsByBox = 0;
  int farEnds = 0;
  for (const LeadShape& shape : shapes) {
    PartProfile part;
    shape.make(part);
    const LeadObstacle own(part);
    const Position exit = part.back()->end;
    for (LeadType type : types) {
      for (float d : distances) {
        SCOPED_TRACE(std::string(shape.name) + ", type " + std::to_string(type) + ", distance " + std::to_string(d));
        const LeadIn in(type, d, shape.outside);
        const LeadOut out(type, d, shape.outside);
        part.AddLeadIn(in);
        part.AddLeadOut(out);
        const LeadMoves inMoves = part.LeadInMoves(in);
        const LeadMoves outMoves = part.LeadOutMoves(out);
        const LeadPath inPath(part.leadIn);
        const LeadPath outPath(part.leadOut, &exit);
        LeadPath path;
        path.Assign(inMoves);
        EXPECT_EQ(PathBits(path), PathBits(inPath));
        path.Assign(outMoves, &exit);
        EXPECT_EQ(PathBits(path), PathBits(outPath));
        for (const LeadObstacle* around : holders) {
          if (!shape.outside && around != nullptr) continue;  // a hole lies in its part
          // Turned down by the end alone only when the whole test turns the
          // lead down, and the same answer when the end's tests are not made
          // again nor the path measured.
          const LeadEnd inEnd = TestLeadEnd(inMoves, nullptr, true, own, !shape.outside);
          const LeadEnd outEnd = TestLeadEnd(outMoves, &exit, false, own, !shape.outside);
          endPasses += (inEnd == LeadEnd::Passes) + (outEnd == LeadEnd::Passes);
          const bool inFits = LeadFits(inPath, true, own, !shape.outside, around, {});
          const bool outFits = LeadFits(outPath, false, own, !shape.outside, around, {});
          // A lead whose end can be told and whose moves next to the
          // contour cross it is turned down before its far end is looked
          // at: the whole test must turn it down as well, whichever way the
          // end goes.
          // What the box tells is what the end's tests tell.
          // Where the box does not tell, the far end it gives back is the
          // path's (its first point for a lead-in, its last for a lead-out),
          // and the rest of the test on it gives what the whole one does.
          Point inFar(-1234.5f, 99.0f);
          Point outFar(-1234.5f, 99.0f);
          const std::optional<LeadEnd> inByBox = LeadEndByBox(inMoves, nullptr, true, own, !shape.outside, &inFar);
          const std::optional<LeadEnd> outByBox = LeadEndByBox(outMoves, &exit, false, own, !shape.outside, &outFar);
          if (inByBox) {
            EXPECT_EQ(*inByBox, inEnd);
          } else {
            EXPECT_EQ(PointBits(inFar), PointBits(inPath.points.front()));
            EXPECT_EQ(TestLeadEndBeyondBox(inFar, own, !shape.outside), inEnd);
            ++farEnds;
          }
          if (outByBox) {
            EXPECT_EQ(*outByBox, outEnd);
          } else {
            EXPECT_EQ(PointBits(outFar), PointBits(outPath.points.back()));
            EXPECT_EQ(TestLeadEndBeyondBox(outFar, own, !shape.outside), outEnd);
            ++farEnds;
          }
          endsByBox += inByBox.has_value() + outByBox.has_value();
          if (inEnd != LeadEnd::Untold && LeadContactCrosses(inMoves, nullptr, true, own)) {
            ++contactCrossings;
            endFailsCrossing += inEnd == LeadEnd::Fails;
            EXPECT_FALSE(inFits);
          }
          if (outEnd != LeadEnd::Untold && LeadContactCrosses(outMoves, &exit, false, own)) {
            ++contactCrossings;
            endFailsCrossing += outEnd == LeadEnd::Fails;
            EXPECT_FALSE(outFits);
          }
          if (inEnd == LeadEnd::Fails) {
            ++endFails;
            EXPECT_FALSE(inFits);
          } else {
            LeadPath unmeasured;
            unmeasured.Assign(inMoves, nullptr, inEnd != LeadEnd::Passes);
            EXPECT_EQ(LeadFits(unmeasured, true, own, !shape.outside, around, none, 0, noNeighbours, inEnd), inFits);
          }
          if (outEnd == LeadEnd::Fails) {
            ++endFails;
            EXPECT_FALSE(outFits);
          } else {
            LeadPath unmeasured;
            unmeasured.Assign(outMoves, &exit, outEnd != LeadEnd::Passes);
            EXPECT_EQ(LeadFits(unmeasured, false, own, !shape.outside, around, none, 0, noNeighbours, outEnd),
                      outFits);
          }
        }
      }
    }
  }
  EXPECT_GT(endFails, 0);  // the cases reach every shortcut
  EXPECT_GT(endPasses, 0);
  EXPECT_GT(contactCrossings, 0);
  EXPECT_GT(endFailsCrossing, 0);
  EXPECT_GT(endsByBox, 0);
  EXPECT_GT(farEnds, 0);
}

// A far end beyond a contour's box is told by the box alone: a hole's lead
// fails there, an outer contour's passes only when the end lies clear of
// every edge. Ends just past the box, within and beyond the clearance and
// the margin around it, on each side of a square part and hole.
TEST(PartProfile, AFarEndBeyondTheBoxIsToldAsItsEdgesTellIt) {
  struct EndCase {
    const char* name;
    float x, y;
  };
  constexpr EndCase kEnds[] = {
      {"below, within the clearance", 5, -0.005f}, {"below, past the clearance", 5, -0.02f},
      {"below, within the margin", 5, -0.9f},      {"below, past the margin", 5, -1.2f},
      {"above, on the row of the top", 5, 10},      {"above, within the clearance", 5, 10.004f},
      {"left, in the rows", -0.005f, 5},            {"left, past the margin", -1.5f, 5},
      {"corner, past the margin", -1.2f, -1.2f},    {"right, within the clearance", 10.005f, 10.2f},
  };
  for (bool outside : {true, false}) {
    PartProfile square;
    Square(square, 0, 0, 10, outside);
    const LeadObstacle own(square);
    for (const EndCase& c : kEnds) {
      SCOPED_TRACE(std::string(outside ? "part, " : "hole, ") + c.name);
      // A lead-in from the end to a contact well away from it.
      LeadMoves moves;
      moves.Add(LeadMove::Kind::Rapid, Point(c.x, c.y));
      moves.Add(LeadMove::Kind::TorchOn, Point(c.x, c.y));
      moves.Add(LeadMove::Kind::Feed, Point(10, 5));
      LeadPath path;
      path.Assign(moves);
      const bool fits = LeadFits(path, true, own, !outside, nullptr, {});
      const LeadEnd end = TestLeadEnd(moves, nullptr, true, own, !outside);
      const std::optional<LeadEnd> byBox = LeadEndByBox(moves, nullptr, true, own, !outside);
      if (byBox) {
        EXPECT_EQ(*byBox, end);
      }
      if (end == LeadEnd::Fails) {
        EXPECT_FALSE(fits);
      } else {
        const std::vector<LeadObstacle> noNeighbours;
        const LeadObstacleIndex none(noNeighbours);
        EXPECT_EQ(LeadFits(path, true, own, !outside, nullptr, none, 0, noNeighbours, end), fits);
      }
    }
  }
}

// The part list turns an arc lead in a hole down by its moves next to the
// contact before it looks at the lead's far end, and makes the path only of
// a lead that passed both. On round holes whose radius lies on either side
// of the lead's own (the pierce point falls inside or outside the hole),
// started anywhere and made of one to four arcs, that order must decide
// every lead as the whole test does.
TEST(PartProfile, TurningALeadDownByItsContactFirstDecidesAsTheWholeTest) {
  std::mt19937 random(36);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const std::vector<LeadObstacle> noNeighbours;
  const LeadObstacleIndex none(noNeighbours);
  const auto hasArc = [](const LeadMoves& moves) {
    return std::any_of(moves.begin(), moves.end(),
                       [](const LeadMove& m) { return m.kind == LeadMove::Kind::ArcCCW; });
  };
  // As the part list decides: the contact first, then the far end, then
  // the path.
  const auto shortcut = [&](const LeadMoves& moves, const Position* exit, const LeadObstacle& own) {
    const bool leadIn = exit == nullptr;
    Point far;
    const std::optional<LeadEnd> byBox = LeadEndByBox(moves, exit, leadIn, own, true, &far);
    if (byBox == LeadEnd::Fails) return false;
    if (byBox != LeadEnd::Untold && hasArc(moves) && LeadContactCrosses(moves, exit, leadIn, own)) return false;
    const LeadEnd end = byBox ? *byBox : TestLeadEndBeyondBox(far, own, true);
    EXPECT_EQ(end, TestLeadEnd(moves, exit, leadIn, own, true));
    if (end == LeadEnd::Fails) return false;
    LeadPath path;
    path.Assign(moves, exit, end != LeadEnd::Passes);
    return LeadFits(path, leadIn, own, true, nullptr, none, 0, noNeighbours, end);
  };
  int crossings = 0;
  int fits = 0;
  int turnedDown = 0;
  int byBoxFails = 0;
  for (int i = 0; i < 400; ++i) {
    const float cx = (unit(random) - 0.5f) * 1000.0f;
    const float cy = (unit(random) - 0.5f) * 1000.0f;
    const float r = 0.2f * std::pow(100.0f, unit(random));  // 0.2 .. 20 mm
    const float start = unit(random) * 6.2831853f;
    const int arcs = 1 << (i % 3);
    ContourBuilder b;
    for (int k = 1; k <= arcs; ++k) {
      const float a = start + 6.2831853f * static_cast<float>(k) / static_cast<float>(arcs);
      b.Arc(k == arcs ? cx + r * std::cos(start) : cx + r * std::cos(a),
            k == arcs ? cy + r * std::sin(start) : cy + r * std::sin(a), cx, cy, false);
    }
    PartProfile hole;
    b.Build(hole);
    const LeadObstacle own(hole);
    const Position exit = hole.back()->end;
    // An arc lead's radius is its distance over the square root of two:
    // distances around the one whose radius is the hole's, and others.
    const float boundary = r * 1.41421356f;
    const float distances[] = {boundary * (0.8f + 0.4f * unit(random)), boundary * (0.98f + 0.04f * unit(random)),
                               boundary, 3.0f * r * unit(random), 0.05f * unit(random)};
    for (LeadType type : {LeadArc, LeadTangent, LeadPerpendicular}) {
      for (float d : distances) {
        SCOPED_TRACE("hole " + std::to_string(i) + ", type " + std::to_string(type) + ", distance " +
                     std::to_string(d));
        const LeadIn in(type, d, false);
        const LeadOut out(type, d, false);
        hole.AddLeadIn(in);
        hole.AddLeadOut(out);
        const LeadMoves inMoves = hole.LeadInMoves(in);
        const LeadMoves outMoves = hole.LeadOutMoves(out);
        const bool inFits = LeadFits(LeadPath(hole.leadIn), true, own, true, nullptr, {});
        const bool outFits = LeadFits(LeadPath(hole.leadOut, &exit), false, own, true, nullptr, {});
        EXPECT_EQ(shortcut(inMoves, nullptr, own), inFits);
        EXPECT_EQ(shortcut(outMoves, &exit, own), outFits);
        crossings += hasArc(inMoves) && TestLeadEnd(inMoves, nullptr, true, own, true) != LeadEnd::Untold &&
                     LeadContactCrosses(inMoves, nullptr, true, own);
        byBoxFails += LeadEndByBox(inMoves, nullptr, true, own, true) == LeadEnd::Fails;
        fits += inFits + outFits;
        turnedDown += !inFits + !outFits;
      }
    }
  }
  // The cases reach both answers and the contact's shortcut.
  EXPECT_GT(crossings, 0);
  EXPECT_GT(fits, 0);
  EXPECT_GT(turnedDown, 0);
  EXPECT_GT(byBoxFails, 0);
}

// Whether p lies inside polygon (even-odd) or within tolerance of an edge.
bool InsideOrNear(const Point& p, const std::vector<Point>& polygon, double tolerance) {
  bool inside = false;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const double ax = polygon[j].x, ay = polygon[j].y, bx = polygon[i].x, by = polygon[i].y;
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / length2, 0.0, 1.0) : 0.0;
    if (std::hypot(ax + t * dx - p.x, ay + t * dy - p.y) <= tolerance) return true;
    if ((ay > p.y) != (by > p.y) && p.x < (bx - ax) * (p.y - ay) / (by - ay) + ax) inside = !inside;
  }
  return inside;
}

// An obstacle is the contour's polygon, its box and the boxes of its runs of
// edges, bit for bit as the polygon gives them: every lead test reads them.
// A counter-clockwise arc alone is walked by its tangents instead, one
// point more, so that the arc and its walked points lie inside the obstacle
// (within the walk's rounding to 0.001 mm).
// The table holds arcs both ways, tiny and full circles, run lengths on
// either side of a run's end, and zeros of either sign where the box keeps
// the first of two equal values (run 0 starts at the last point).
TEST(LeadObstacle, IsThePolygonWithItsBoxAndRunsBitForBit) {
  const auto polygonOf = [](int corners, float r, bool clockwise) {
    ContourBuilder b;
    for (int k = 1; k <= corners; ++k) {
      const float a = (clockwise ? -1.0f : 1.0f) * 6.2831853f * static_cast<float>(k) / static_cast<float>(corners);
      b.Line(r * std::cos(a), r * std::sin(a));
    }
    Profile p;
    b.Build(p);
    return p;
  };
  std::vector<std::pair<const char*, Profile>> shapes;
  const auto add = [&shapes](const char* name, Profile p) { shapes.emplace_back(name, std::move(p)); };
  for (const bool clockwise : {false, true}) {
    Profile circle;
    Circle(circle, 3.0f, -2.0f, 7.5f, clockwise);
    add(clockwise ? "circle, clockwise" : "circle", std::move(circle));
    Profile tiny;
    Circle(tiny, -0.5f, 0.25f, 0.002f, clockwise);
    add(clockwise ? "tiny circle, clockwise" : "tiny circle", std::move(tiny));
    Profile rounded;
    RoundedRectangle(rounded, -10.0f, -4.0f, 30.0f, 12.0f, 2.5f, clockwise);
    add(clockwise ? "rounded rectangle, clockwise" : "rounded rectangle", std::move(rounded));
  }
  for (const int corners : {3, 15, 16, 17, 32, 33}) add("polygon of lines", polygonOf(corners, 4.0f, corners % 2 == 0));
  {
    // The smallest x is 0 at the first point and -0 at the last, the largest
    // y -0 at the first of two points with the other zero.
    ContourBuilder b;
    b.Line(0.0f, -3.0f).Line(2.0f, -0.0f).Line(3.0f, 0.0f).Line(1.0f, -5.0f).Line(-0.0f, -1.0f);
    Profile zeros;
    b.Build(zeros);
    add("zeros of either sign", std::move(zeros));
  }
  {
    ContourBuilder b;
    b.Line(0.0f, 0.0f).Line(std::numeric_limits<float>::quiet_NaN(), 1.0f).Line(2.0f, 2.0f).Arc(4.0f, 0.0f, 3.0f, 1.0f,
                                                                                                  true);
    Profile notANumber;
    b.Build(notANumber);
    add("a point not a number", std::move(notANumber));
  }
  add("no contour", Profile());
  const auto bits = [](const Rect& r) {
    return std::vector<std::uint32_t>{std::bit_cast<std::uint32_t>(r.min.x), std::bit_cast<std::uint32_t>(r.min.y),
                                      std::bit_cast<std::uint32_t>(r.max.x), std::bit_cast<std::uint32_t>(r.max.y)};
  };
  for (const auto& [name, contour] : shapes) {
    SCOPED_TRACE(name);
    std::vector<Point> polygon;
    Rect bounds;
    for (const Position& p : contour.Polygon()) {
      polygon.push_back(p.XY());
      bounds.Grow(p.XY());
    }
    std::size_t n = polygon.size();
    const LeadObstacle obstacle(contour);
    const std::size_t counterClockwiseArcs =
        std::count_if(contour.begin(), contour.end(), [](const SegmentPtr& s) {
          return s->kind == SegmentKind::ArcMove && !static_cast<const PSegmentArcMove&>(*s).IsClockwise();
        });
    if (counterClockwiseArcs == 0) {
      ASSERT_EQ(obstacle.polygon.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(obstacle.polygon[i]), std::bit_cast<std::uint64_t>(polygon[i])) << i;
      }
    } else {
      ASSERT_EQ(obstacle.polygon.size(), n + counterClockwiseArcs);
      const bool finite = std::all_of(polygon.begin(), polygon.end(),
                                      [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
      for (std::size_t i = 0; finite && i < n; ++i) {
        EXPECT_TRUE(InsideOrNear(polygon[i], obstacle.polygon, 0.0015)) << i;
      }
      // The box and runs are the obstacle's own polygon's.
      polygon = obstacle.polygon;
      n = polygon.size();
      bounds.SetEmpty();
      for (const Point& p : polygon) bounds.Grow(p);
    }
    EXPECT_EQ(bits(obstacle.bounds), bits(bounds));
    ASSERT_EQ(obstacle.runs.size(), (n + LeadObstacle::kEdgeRun - 1) / LeadObstacle::kEdgeRun);
    for (std::size_t k = 0; k < obstacle.runs.size(); ++k) {
      // Run k: the edges ending at points k * kEdgeRun .. (k + 1) * kEdgeRun - 1.
      const std::size_t first = k * LeadObstacle::kEdgeRun;
      Rect run;
      run.Grow(polygon[first == 0 ? n - 1 : first - 1]);
      for (std::size_t i = first; i < std::min(n, first + LeadObstacle::kEdgeRun); ++i) run.Grow(polygon[i]);
      EXPECT_EQ(bits(obstacle.runs[k]), bits(run)) << "run " << k;
    }
  }
}

// The fitting test passes over edges and moves by their boxes and looks
// near the lead's contact first. A short straight lead of 20 moves is laid
// across each edge of a contour lying beside it, crossing it in each of its
// moves in turn (the first and last of a run of moves, the edge from the last
// point back to the first); whichever pair crosses, the lead must be turned
// down. Stopped a whisker short of the edge, or ending on a corner of it, the
// same lead fits: touching is no crossing.
TEST(PartProfile, ALeadCrossingANeighbourAnywhereIsTurnedDown) {
  struct Shape {
    const char* name;
    std::function<void(PartProfile&)> make;
  };
  const Shape shapes[] = {
      {"circle", [](PartProfile& p) { Circle(p, 0, 0, 10, false); }},
      {"circle walked clockwise", [](PartProfile& p) { Circle(p, 0, 0, 10, true); }},
      {"tiny circle", [](PartProfile& p) { Circle(p, 0, 0, 0.4f, false); }},
      {"triangle", [](PartProfile& p) { ContourBuilder().Line(7, -3).Line(-4, 6).Line(-4, -5).Build(p); }},
      {"rounded rectangle", [](PartProfile& p) { RoundedRectangle(p, -9, -6, 9, 6, 2.5f, true); }},
  };
  // The lead runs in a wide hole; the contour is a part lying in it.
  PartProfile hole;
  Square(hole, -100, -100, 200, false);
  const LeadObstacle own(hole);
  constexpr int kMoves = 20;
  for (const Shape& shape : shapes) {
    PartProfile part;
    shape.make(part);
    const LeadObstacle neighbour(part);
    const std::vector<const LeadObstacle*> others = {&neighbour};
    const std::vector<Point>& polygon = neighbour.polygon;
    ASSERT_GE(polygon.size(), 3u) << shape.name;
    Point centroid;
    for (const Point& q : polygon) centroid = centroid + q / static_cast<float>(polygon.size());
    // Each move as long as a tenth of the edge (the tiny circle's edges are
    // shorter than the fitting's clearance), at most 0.05 mm.
    const auto stepFor = [](const Point& a, const Point& b) { return std::min(0.05f, (b - a).Length() / 10); };
    const auto expectFits = [&](std::vector<Point> points, bool fits, const std::string& what) {
      for (bool leadIn : {true, false}) {
        // The far end (the first point of a lead-in, the last of a lead-out)
        // lies outside the contour.
        LeadPath path;
        path.points = points;
        if (!leadIn) std::reverse(path.points.begin(), path.points.end());
        for (const Point& q : path.points) path.bounds.Grow(q);
        for (std::size_t i = 1; i < path.points.size(); ++i) {
          path.length += (path.points[i] - path.points[i - 1]).Length();
        }
        EXPECT_EQ(LeadFits(path, leadIn, own, true, nullptr, others), fits)
            << shape.name << ", " << what << (leadIn ? ", lead-in" : ", lead-out");
      }
    };
    for (std::size_t e = 0; e < polygon.size(); ++e) {
      const Point& a = polygon[e == 0 ? polygon.size() - 1 : e - 1];
      const Point& b = polygon[e];
      const Point middle = (a + b) * 0.5f;
      Point normal = Point(b.y - a.y, a.x - b.x) / (b - a).Length();
      const Point away = middle - centroid;
      if (normal.x * away.x + normal.y * away.y < 0) normal = normal * -1.0f;
      const float step = stepFor(a, b);
      for (int k = 1; k <= kMoves; ++k) {
        // From outside inward; the edge lies halfway along move k.
        std::vector<Point> points;
        for (int j = 0; j <= kMoves; ++j) points.push_back(middle + normal * ((k - 0.5f - j) * step));
        expectFits(points, false, "edge " + std::to_string(e) + " crossed in move " + std::to_string(k));
      }
      std::vector<Point> shortOf;
      std::vector<Point> toCorner;
      for (int j = 0; j <= kMoves; ++j) {
        shortOf.push_back(middle + normal * ((kMoves + 0.5f - j) * step));
        toCorner.push_back(b + normal * (static_cast<float>(kMoves - j) * step));
      }
      toCorner.back() = b;
      expectFits(shortOf, true, "short of edge " + std::to_string(e));
      expectFits(toCorner, true, "ending on the corner of edge " + std::to_string(e));
    }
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

// A contour too small for the kerf as a whole vanishes, leads and all, with
// a warning where it was: cut inside out it would gouge the part around it.
TEST(PartProfile, ContourSmallerThanTheKerfVanishes) {
  struct Case {
    const char* name;
    float kerf;
  };
  for (const Case& c : {Case{"round hole", 1.0f}, Case{"slot at exactly twice the kerf", 0.5f}, Case{"slot", 1.0f}}) {
    SCOPED_TRACE(c.name);
    PartProfile hole;
    if (std::string(c.name) == "round hole") {
      Circle(hole, 5, 5, 0.5f, false);
    } else {
      ContourBuilder().Line(10, 0).Line(10, 1).Line(0, 1).Line(0, 0).Build(hole);  // counter-clockwise
    }
    hole.type = PartHole;
    hole.name = "Part7";
    hole.AddLeadIn(LeadIn(LeadPerpendicular, 0.2f, false));
    const std::vector<KerfWarning> warnings = hole.ApplyKerf(c.kerf);
    EXPECT_TRUE(hole.empty());
    EXPECT_TRUE(hole.leadIn.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, KerfWarningKind::ContourVanished);
    EXPECT_EQ(warnings[0].part, "Part7");
  }
}

// The test that an offset contour did not turn inside out decides as the
// walked area does, also when it would pass or fail by a hair: areas before
// the offset are tried across the bounds the shortcut works with and float
// step by float step around the threshold, on offset contours that nearly
// vanish, tiny and huge arcs, far from the origin, both directions.
TEST(PartProfile, InsideOutTestDecidesAsTheWalkedArea) {
  std::vector<std::pair<std::string, PartProfile>> shapes;
  const auto add = [&shapes](const std::string& name, PartProfile shape) { shapes.emplace_back(name, std::move(shape)); };
  for (const bool clockwise : {true, false}) {
    const std::string way = clockwise ? " clockwise" : " counter-clockwise";
    for (const float r : {0.0015f, 0.5f, 3.0f, 250.0f}) {
      for (const Point at : {Point(0, 0), Point(4000, -1700), Point(-90000, 120000)}) {
        PartProfile circle;
        Circle(circle, at.x, at.y, r, clockwise);
        add("circle r " + std::to_string(r) + " at " + std::to_string(at.x) + way, std::move(circle));
      }
    }
    for (const float r : {0.001f, 1.0f, 5.0f}) {
      PartProfile rounded;
      RoundedRectangle(rounded, 3000, 20, 3030, 32, r, clockwise);
      add("rounded r " + std::to_string(r) + way, std::move(rounded));
    }
    PartProfile square;
    Square(square, -5000, 7000, 0.01f, clockwise);
    add("small square far" + way, std::move(square));
  }
  // Offsets that nearly vanish: a hole a hair larger than the kerf, a part
  // with a slot a hair wider than it.
  for (const float hair : {0.012f, 0.02f, 0.05f}) {
    PartProfile hole;
    Circle(hole, 700, 300, 1.5f + hair, false);
    (void)hole.ApplyKerf(1.5f);
    ASSERT_FALSE(hole.empty());
    add("offset of a hole larger by " + std::to_string(hair), std::move(hole));
    PartProfile slotted;
    ContourBuilder().Line(0, 40).Line(29, 40).Line(29, 25).Line(31 + hair, 25).Line(31 + hair, 40).Line(60, 40)
        .Line(60, 0).Line(0, 0).Build(slotted);
    (void)slotted.ApplyKerf(1.0f + hair / 4);
    ASSERT_FALSE(slotted.empty());
    add("offset of a slot wider by " + std::to_string(hair), std::move(slotted));
  }
  const auto walked = [](float before, const Profile& offset, float kerf) {
    const float after = offset.SignedArea();
    const bool flipped = (before < 0.0f) != (after < 0.0f) || (after == 0.0f && before != 0.0f);
    const float tolerance = 1e-5f * std::fabs(before) + 1e-6f;
    const bool wrongWay = kerf > 0.0f ? after > before + tolerance : after < before - tolerance;
    return kerf != 0.0f && (flipped || wrongWay);
  };
  int passed = 0;
  int failed = 0;
  for (const auto& [name, offset] : shapes) {
    SCOPED_TRACE(name);
    const float after = offset.SignedArea();
    double low = after;
    double high = after;
    (void)offset.SignedAreaRange(low, high);
    const double width = std::max(high - low, 1e-30);
    for (const float kerf : {1.5f, -1.5f, 0.0f}) {
      // Where before + tolerance (kerf > 0) or before - tolerance meets the area.
      const float sign = kerf >= 0.0f ? -1.0f : 1.0f;
      const float threshold = (after + sign * 1e-6f) / (1.0f - sign * 1e-5f * (after < 0.0f ? -1.0f : 1.0f));
      std::vector<float> befores{after, -after, 0.0f, 1e-30f, -1e-30f, after * 1.001f, after * 0.999f};
      for (int k = -60; k <= 60; ++k) befores.push_back(threshold + static_cast<float>(k * width / 40));
      float up = threshold;
      float down = threshold;
      for (int k = 0; k < 40; ++k) {
        up = std::nextafter(up, std::numeric_limits<float>::infinity());
        down = std::nextafter(down, -std::numeric_limits<float>::infinity());
        befores.push_back(up);
        befores.push_back(down);
      }
      for (const float before : befores) {
        const bool expected = walked(before, offset, kerf);
        ASSERT_EQ(KerfTurnedInsideOut(before, offset, kerf), expected) << "before " << before << " kerf " << kerf;
        (expected ? failed : passed) += 1;
      }
    }
  }
  // Both answers come up many times near the threshold.
  EXPECT_GT(passed, 1000);
  EXPECT_GT(failed, 1000);
}

// A contour that cannot be offset at all (here an arc standing in the XZ
// plane) is left as it was and the exception passes on.
TEST(PartProfile, FailedKerfLeavesThePartUnchanged) {
  PartProfile part;
  part.push_back(std::make_unique<PSegmentLinearMove>(1, Position(10, 0, 0, 0, 0, 0), 0));
  part.push_back(std::make_unique<PSegmentArcMove>(2, Position(0, 0, 0, 0, 0, 0), Vector3(5, 0, 0),
                                                   Vector3(0, 1, 0), 0));
  part.closed = true;
  part.LinkSegments();
  part.UpdateBounds();
  part.AddLeadIn(LeadIn(LeadPerpendicular, 2, true));
  const Point leadStart = First(part.leadIn);
  EXPECT_THROW(part.ApplyKerf(1), std::invalid_argument);
  ASSERT_EQ(part.size(), 2u);
  ExpectPoint(Last(part), 0, 0, 0);
  ExpectPoint(First(part.leadIn), leadStart.x, leadStart.y, 0);

  PartProfile open;  // an open contour is never offset
  ContourBuilder().Line(10, 0).Line(10, 10).Build(open);
  open.closed = false;
  open.LinkSegments();
  open.ApplyKerf(1);
  ExpectPoint(Last(open), 10, 10, 0);
}

// The leads meet the contour at its start corner, and the kerf moves them
// with that corner: on a hole written the usual way (counter-clockwise from a
// corner) the lead-in still ends on the offset contour and pierces inside the
// hole, never in the part.
TEST(PartProfile, KerfLeadsFollowTheStartCorner) {
  struct Case {
    const char* name;
    bool clockwise;
    Point pierce;  // where the program's lead-in starts
  };
  const Case kCases[] = {{"hole", false, {3, 3}}, {"outer contour", true, {-3, -3}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PartProfile part;
    Square(part, 0, 0, 20, c.clockwise);  // starts and ends at the corner (0, 0)
    part.type = c.clockwise ? PartOuter : PartHole;
    part.leadIn.push_back(std::make_unique<PSegmentRapidMove>(1, Position(c.pierce), 0));
    part.leadIn.push_back(std::make_unique<PSegmentSpindle>(2, Position(c.pierce), SpindleClockwise));
    part.leadIn.push_back(std::make_unique<PSegmentLinearMove>(3, Position(0, 0, 0, 0, 0, 0), 0));
    part.leadIn.LinkSegments();
    (void)part.ApplyKerf(1);
    const float sign = c.clockwise ? -1.0f : 1.0f;
    ExpectPoint(Last(part), sign, sign);
    ExpectPoint(Last(part.leadIn), sign, sign);
    ExpectPoint(part.leadIn[1]->end.XY(), c.pierce.x + sign, c.pierce.y + sign);
  }
}

// The kerf step of a list offsets every part that can be offset: a hole too
// small vanishes with a warning, a part that cannot be offset is named and
// keeps its contour, and the others get their kerf all the same.
TEST(PartProfile, KerfOfAListOffsetsEveryPartThatCan) {
  std::vector<PartProfile> parts(4);
  Square(parts[0], 0, 0, 10, true);
  Circle(parts[1], 50, 50, 0.5f, false);  // vanishes at kerf 1
  Square(parts[2], 100, 0, 10, true);
  ContourBuilder().Line(200, 10).Line(210, 10).Line(200, 0).Build(parts[3]);
  parts[3][1]->end.x = std::numeric_limits<float>::infinity();  // cannot be offset
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i].name = "P" + std::to_string(i);
  std::vector<PartProfile*> list{&parts[0], &parts[1], &parts[2], &parts[3]};

  const KerfResult result = ApplyKerfToAll(list, 1);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failedIndex, 3);
  EXPECT_EQ(result.message.rfind("P3: ", 0), 0u) << result.message;
  EXPECT_NEAR(parts[0].bounds.max.x, 11, 1e-3);
  EXPECT_TRUE(parts[1].empty());
  EXPECT_NEAR(parts[2].bounds.max.x, 111, 1e-3);
  EXPECT_TRUE(std::isinf(parts[3][1]->end.x));
  ASSERT_EQ(result.warnings.size(), 2u);
  EXPECT_EQ(result.warnings[0].kind, KerfWarningKind::ContourVanished);
  EXPECT_EQ(result.warnings[0].part, "P1");
  EXPECT_NEAR(result.warnings[0].position.x, 50, 1e-3);
  EXPECT_EQ(result.warnings[1].kind, KerfWarningKind::OffsetFailed);
  EXPECT_EQ(result.warnings[1].part, "P3");

  Circle(parts[1], 50, 50, 3, false);
  parts[3][1]->end.x = 210;
  // A closed "contour" of rapid moves and a plunge has nothing to offset:
  // it stays as it is, and is no failure.
  PartProfile moves;
  moves.push_back(std::make_unique<PSegmentRapidMove>(1, Position(300, 0, 0, 0, 0, 0), 0));
  moves.push_back(std::make_unique<PSegmentLinearMove>(2, Position(300, 0, -2, 0, 0, 0), 0));
  moves.push_back(std::make_unique<PSegmentRapidMove>(3, Position(300, 0, 0, 0, 0, 0), 0));
  moves.closed = true;
  moves.LinkSegments();
  list.push_back(&moves);
  const KerfResult ok = ApplyKerfToAll(list, 1);
  EXPECT_EQ(moves.size(), 3u);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.failedIndex, -1);
  EXPECT_TRUE(ok.warnings.empty());
  EXPECT_NEAR(static_cast<const PSegmentArcMove&>(*parts[1][0]).Radius(), 2, 1e-4);
}

// A large list's parts take their offsets as they are made, and let go of the
// drawn contours on the way: the segment pool, which keeps whatever room it
// once took, does not grow by a second copy of every contour. (Run alone, as
// the suite runs it, the pool starts with nothing free to hide the growth.)
TEST(PartProfile, KerfOfALargeListNeverHoldsEveryContourTwice) {
  constexpr int kParts = 5000;  // far more segments than are offset on one thread
  std::vector<PartProfile> parts(kParts);
  std::vector<PartProfile*> list;
  std::size_t drawnBytes = 0;
  for (int i = 0; i < kParts; ++i) {
    // Holes: their offsets keep the drawn contours' four lines, so a pool that
    // reuses the drawn contours' blocks needs none of its own for them.
    Square(parts[i], 20.0f * static_cast<float>(i % 100), 20.0f * static_cast<float>(i / 100), 10, false);
    drawnBytes += parts[i].size() * sizeof(PSegmentLinearMove);
    list.push_back(&parts[i]);
  }
  const std::size_t before = segment_pool::SlabBytes();
  const KerfResult result = ApplyKerfToAll(list, 1);
  ASSERT_TRUE(result.ok) << result.message;
  ASSERT_EQ(parts[kParts - 1].size(), 4u);
  EXPECT_NEAR(parts[kParts - 1].bounds.max.x, 20.0f * 99 + 9, 1e-3);
  EXPECT_LE(segment_pool::SlabBytes() - before, drawnBytes / 4) << "of " << drawnBytes << " bytes drawn";
}

// Small lists are offset on the calling thread, large ones on worker
// threads: either way each part comes out as its own kerf step makes it, and
// the first part that failed is the one named.
TEST(PartProfile, KerfOfAListIsEachPartsOwnKerfOnEitherSideOfTheThreadThreshold) {
  // A square, a part with a slot narrower than the kerf, a hole too small
  // for it, over and over; the one part that cannot be offset comes late.
  const auto make = [](std::vector<PartProfile>& parts, std::size_t count) {
    parts.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const float x = static_cast<float>(i % 40) * 100.0f;
      const float y = static_cast<float>(i / 40) * 100.0f;
      switch (i % 3) {
        case 0: Square(parts[i], x, y, 50, true); break;
        case 1:
          ContourBuilder().Line(x, y + 40).Line(x + 29, y + 40).Line(x + 29, y + 25).Line(x + 31, y + 25)
              .Line(x + 31, y + 40).Line(x + 60, y + 40).Line(x + 60, y).Line(x, y).Build(parts[i]);
          break;
        default: Circle(parts[i], x + 20, y + 20, 0.5f, false); break;
      }
      parts[i].name = "P" + std::to_string(i);
    }
    parts[count - 3][1]->end.x = std::numeric_limits<float>::infinity();  // a square
    parts[count - 2][1]->end.y = std::numeric_limits<float>::quiet_NaN();  // a slotted part
  };
  const auto segments = [](const std::vector<PartProfile>& parts) {
    std::size_t n = 0;
    for (const PartProfile& p : parts) n += p.size();
    return n;
  };
  // Whole rounds of the three shapes (thirteen segments).
  for (const std::size_t count : {std::size_t{30}, (kSideBySideSegments / 13 + 1) * 3}) {
    std::vector<PartProfile> listed;
    std::vector<PartProfile> alone;
    make(listed, count);
    make(alone, count);
    SCOPED_TRACE(std::to_string(segments(listed)) + " segments");
    EXPECT_EQ(segments(listed) >= kSideBySideSegments, count > 30);

    std::vector<PartProfile*> list;
    for (PartProfile& p : listed) list.push_back(&p);
    const KerfResult result = ApplyKerfToAll(list, 1.5f);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedIndex, static_cast<int>(count - 3));
    EXPECT_EQ(result.message.rfind("P" + std::to_string(count - 3) + ": ", 0), 0u) << result.message;

    std::vector<KerfWarning> expected;
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(listed[i].name);
      try {
        for (KerfWarning& w : alone[i].ApplyKerf(1.5f)) expected.push_back(std::move(w));
      } catch (const std::exception&) {
        // Failed alone too: the list left it as it was.
        expected.push_back({KerfWarningKind::OffsetFailed, alone[i].name, {}, ""});
      }
      ASSERT_EQ(listed[i].size(), alone[i].size());
      for (std::size_t k = 0; k < listed[i].size(); ++k) {
        const ProfileSegment& a = *listed[i][k];
        const ProfileSegment& b = *alone[i][k];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.start.x), std::bit_cast<std::uint32_t>(b.start.x)) << k;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.start.y), std::bit_cast<std::uint32_t>(b.start.y)) << k;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.end.x), std::bit_cast<std::uint32_t>(b.end.x)) << k;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.end.y), std::bit_cast<std::uint32_t>(b.end.y)) << k;
      }
    }
    ASSERT_EQ(result.warnings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(result.warnings[i].kind, expected[i].kind) << i;
      EXPECT_EQ(result.warnings[i].part, expected[i].part) << i;
    }
  }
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
  const ClipperLib::Path path = ClipperPath(part);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0].X, 1500000);
  EXPECT_EQ(path[1].Y, -2250000);
  EXPECT_EQ(ToClipperPoint(-0.0000019f, 0.0000019f).X, -1);  // truncated toward zero
  EXPECT_EQ(ToClipperPoint(-0.0000019f, 0.0000019f).Y, 1);
  // Beyond the clipper's range a coordinate is pinned to its edge; not a
  // number is 0.
  struct Units {
    float mm;
    ClipperLib::cInt units;
  };
  constexpr ClipperLib::cInt kEdge = 3999999937226997760;  // 4e18 as a float
  const Units kUnits[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {2.5f, 2500000},
      {-1e12f, -999999984306749440},  // the product in single precision
      {3.9999998e12f, 3999999662349090816},
      {4e12f, kEdge},
      {-4e12f, -kEdge},
      {1e30f, kEdge},
      {-std::numeric_limits<float>::infinity(), -kEdge},
      {std::numeric_limits<float>::infinity(), kEdge},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Units& u : kUnits) {
    SCOPED_TRACE(u.mm);
    EXPECT_EQ(ToClipperUnits(u.mm), u.units);
  }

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
