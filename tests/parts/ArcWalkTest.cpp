#include "parts/ArcWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "core/GeometryOps.h"
#include "parts/ArcWalkPolygon.h"
#include "parts/Profile.h"

namespace {

// The walk through the whole turn back into the arc's plane, point by point,
// as every arc was walked before flat arcs took a shorter way.
std::vector<Vector3> WalkThroughFullTurn(const Vector3& start, const Vector3& end, const Vector3& centre,
                                         const Vector3& normal) {
  Matrix4 toArc;
  toArc.RotateDirectionToZ(normal);
  Matrix4 fromArc;
  fromArc.RotateZToDirection(normal);
  fromArc.Translate(centre);
  Vector3 s = start - centre;
  Vector3 e = end - centre;
  toArc.Transform(s);
  toArc.Transform(e);
  float sweep = CcwAngle(s.x, s.y, e.x, e.y);
  if (std::fabs(sweep) < 0.0001f || (end - start).Length() < GeometryTolerance) sweep = 6.2831855f;
  const float step = sweep / kArcWalkSteps;
  const float dz = (e.z - s.z) / kArcWalkSteps;
  const float sn = std::sin(step);
  const float cs = std::cos(step);
  std::vector<Vector3> out;
  for (int i = 1; i < kArcWalkSteps; ++i) {
    s = s.RotatedZ(sn, cs);
    s.z += dz;
    Vector3 w = s;
    fromArc.Transform(w);
    w.Quantize(kQuantizeFactor);
    out.push_back(w);
  }
  return out;
}

std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }

struct ArcCase {
  const char* name;
  Vector3 start;
  Vector3 end;
  Vector3 centre;
  Vector3 normal;
};

const ArcCase kArcs[] = {
    {"counter-clockwise quarter about the origin", {5, 0, 0}, {0, 5, 0}, {0, 0, 0}, {0, 0, 1}},
    {"clockwise half crossing both axes", {-3, 4, 0}, {3, -4, 0}, {0, 0, 0}, {0, 0, -1}},
    {"full circle off the origin", {12.5f, -7, 0}, {12.5f, -7, 0}, {10, -7, 0}, {0, 0, 1}},
    {"clockwise full circle through zero", {0, 0, 0}, {0, 0, 0}, {-1.25f, 0, 0}, {0, 0, -1}},
    {"helical, rising", {2, 0, 0}, {-2, 0, 3}, {0, 0, 0}, {0, 0, 1}},
    {"helical, clockwise and falling below zero", {2, 0, 1}, {0, 2, -1}, {0, 0, 0}, {0, 0, -1}},
    {"far from the origin", {100003.5f, 20000, 0}, {100000, 20003.5f, 0}, {100000, 20000, 0}, {0, 0, 1}},
    {"tiny", {0.002f, 0, 0}, {0, 0.002f, 0}, {0, 0, 0}, {0, 0, -1}},
    {"in the X-Z plane", {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, -1, 0}},
    {"in the Y-Z plane", {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}},
    {"tilted", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0.6f, 0, 0.8f}},
};

// Flat arcs skip most of the turn back; every point must still come out the
// same to the bit, or programs would save and display differently.
TEST(ArcWalk, PointsAreTheFullTurnsPointsBitForBit) {
  for (const ArcCase& c : kArcs) {
    SCOPED_TRACE(c.name);
    const std::vector<Vector3> expected = WalkThroughFullTurn(c.start, c.end, c.centre, c.normal);
    std::vector<Vector3> points;
    AppendArcInteriorPoints(c.start, c.end, c.centre, c.normal, points);
    std::vector<Position> positions;
    AppendArcInteriorPoints(c.start, c.end, c.centre, c.normal, positions);
    ASSERT_EQ(points.size(), expected.size());
    ASSERT_EQ(positions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Bits(points[i].x), Bits(expected[i].x));
      EXPECT_EQ(Bits(points[i].y), Bits(expected[i].y));
      EXPECT_EQ(Bits(points[i].z), Bits(expected[i].z));
      EXPECT_EQ(Bits(positions[i].x), Bits(expected[i].x));
      EXPECT_EQ(Bits(positions[i].y), Bits(expected[i].y));
      EXPECT_EQ(Bits(positions[i].z), Bits(expected[i].z));
    }
  }
}

// A walk of only some of the points (a lead's test needs only those next to
// its contour) must hand over exactly those points of the whole walk, bit for
// bit: every step before them is still taken.
TEST(ArcWalk, PartOfTheWalkIsThoseOfTheWholeWalksPoints) {
  const struct {
    int first;
    int last;
  } kWindows[] = {{1, 63}, {1, 1}, {2, 9}, {55, 63}, {63, 63}, {32, 40}, {-5, 3}, {60, 99}, {9, 8}, {70, 80}};
  for (const ArcCase& c : kArcs) {
    const std::vector<Vector3> whole = WalkThroughFullTurn(c.start, c.end, c.centre, c.normal);
    for (const auto& window : kWindows) {
      SCOPED_TRACE(testing::Message() << c.name << ", points " << window.first << " .. " << window.last);
      std::vector<Vector3> part;
      WalkArcInteriorSteps(window.first, window.last, c.start, c.end, c.centre, c.normal,
                           [&part](const Vector3& w) { part.push_back(w); });
      const int first = std::max(window.first, 1);
      const int last = std::min(window.last, kArcWalkSteps - 1);
      ASSERT_EQ(part.size(), static_cast<std::size_t>(std::max(last - first + 1, 0)));
      for (std::size_t i = 0; i < part.size(); ++i) {
        const Vector3& expected = whole[static_cast<std::size_t>(first - 1) + i];
        EXPECT_EQ(Bits(part[i].x), Bits(expected.x)) << i;
        EXPECT_EQ(Bits(part[i].y), Bits(expected.y)) << i;
        EXPECT_EQ(Bits(part[i].z), Bits(expected.z)) << i;
      }
      // The same window of x and y alone.
      std::vector<Point> xy;
      WalkArcInteriorStepsXY(window.first, window.last, c.start, c.end, c.centre, c.normal,
                             [&xy](float x, float y) { xy.emplace_back(x, y); });
      ASSERT_EQ(xy.size(), part.size());
      for (std::size_t i = 0; i < xy.size(); ++i) {
        EXPECT_EQ(Bits(xy[i].x), Bits(part[i].x)) << i;
        EXPECT_EQ(Bits(xy[i].y), Bits(part[i].y)) << i;
      }
    }
  }
}

// The walk of x and y alone leaves z out only where x and y cannot depend on
// it: an arc whose frame is not flat, or whose height is not finite, must
// give what the whole walk gives, NaN for NaN.
TEST(ArcWalk, XAndYAloneAreTheWalksXAndYBitForBit) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  std::vector<ArcCase> cases(std::begin(kArcs), std::end(kArcs));
  const ArcCase kMore[] = {
      {"zeros of either sign", {-0.0f, 2, -0.0f}, {2, -0.0f, 0}, {-0.0f, -0.0f, -0.0f}, {0, 0, 1}},
      {"clockwise, centre at a negative zero", {0, -1, 0}, {-1, -0.0f, 0}, {-0.0f, 0, 0}, {0, 0, -1}},
      {"start at an infinite height", {1, 0, kInf}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}},
      {"end at a height not a number", {1, 0, 0}, {0, 1, kNaN}, {0, 0, 0}, {0, 0, -1}},
      {"start not a number", {kNaN, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}},
      {"full circle, tiny", {0.0015f, 0, 0}, {0.0015f, 0, 0}, {0, 0, 0}, {0, 0, -1}},
  };
  cases.insert(cases.end(), std::begin(kMore), std::end(kMore));
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vector3> whole;
    WalkArcInterior(c.start, c.end, c.centre, c.normal, [&whole](const Vector3& w) { whole.push_back(w); });
    std::vector<Point> xy;
    WalkArcInteriorXY(c.start, c.end, c.centre, c.normal, [&xy](float x, float y) { xy.emplace_back(x, y); });
    ASSERT_EQ(xy.size(), whole.size());
    for (std::size_t i = 0; i < xy.size(); ++i) {
      EXPECT_EQ(Bits(xy[i].x), Bits(whole[i].x)) << i;
      EXPECT_EQ(Bits(xy[i].y), Bits(whole[i].y)) << i;
    }
  }
}

// VisitPolygon walks arcs without a buffer; it must hand over exactly the
// points of Polygon, whatever the segments.
TEST(ArcWalk, VisitedPolygonIsThePolygon) {
  Profile profile;
  profile.push_back(std::make_unique<PSegmentLinearMove>(1, Position(Point{5, 0}), 0));
  for (const ArcCase& c : kArcs) {
    profile.push_back(std::make_unique<PSegmentLinearMove>(1, Position(c.start), 0));
    profile.push_back(std::make_unique<PSegmentArcMove>(1, Position(c.end), c.centre, c.normal, 0));
  }
  profile.LinkSegments();
  const std::vector<Position> expected = profile.Polygon();
  std::vector<Position> visited;
  profile.VisitPolygon([&visited](const Position& p) { visited.push_back(p); });
  ASSERT_EQ(visited.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const float a[] = {visited[i].x, visited[i].y, visited[i].z, visited[i].a, visited[i].b, visited[i].c};
    const float b[] = {expected[i].x, expected[i].y, expected[i].z, expected[i].a, expected[i].b, expected[i].c};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Bits(a[k]), Bits(b[k])) << "axis " << k;
  }
  std::vector<Point> xy;
  VisitPolygonXY(profile, [&xy](float x, float y) { xy.emplace_back(x, y); });
  ASSERT_EQ(xy.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Bits(xy[i].x), Bits(expected[i].x)) << i;
    EXPECT_EQ(Bits(xy[i].y), Bits(expected[i].y)) << i;
  }
}

}  // namespace
