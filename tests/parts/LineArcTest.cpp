#include "parts/LineArc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using line_arc::Shape;
using line_arc::Vec;

Shape Line(Vec s, Vec e) {
  Shape l;
  l.s = s;
  l.e = e;
  return l;
}

// An arc about c of radius r from angle a0 turning sweep radians.
Shape Arc(Vec c, double r, double a0, double sweep) {
  Shape a;
  a.isLine = false;
  a.c = c;
  a.r = r;
  a.sweep = sweep;
  a.s = {c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
  a.e = {c.x + r * std::cos(a0 + sweep), c.y + r * std::sin(a0 + sweep)};
  return a;
}

// NearerThan tells most pairs apart without measuring them; whatever way it
// takes, it must say what the distance says, just below and just above it.
void ExpectNearerThanAgreesWithDistance(const Shape& p, const Shape& q, const std::string& what) {
  const double d = line_arc::Distance(p, q);
  for (const double limit : {d - 1e-6, d + 1e-6, 0.5 * d, 2 * d + 0.1}) {
    if (limit <= 0) continue;
    EXPECT_EQ(line_arc::NearerThan(p, q, limit), d < limit) << what << " distance " << d << " limit " << limit;
    EXPECT_EQ(line_arc::NearerThan(q, p, limit), d < limit) << what << " (swapped) distance " << d << " limit " << limit;
  }
}

TEST(LineArcNearerThan, AgreesWithTheDistanceForLinesRoundArcsOfEverySweep) {
  constexpr double kPi = line_arc::kPi;
  const Vec c{3, -2};
  // Sweeps both ways, within half a turn (where a line beyond an end ray
  // comes nearest at an end) and beyond it (where it need not).
  for (const double sweep : {0.3, kPi / 2, kPi, -kPi / 2, -kPi, 1.5 * kPi, -1.5 * kPi}) {
    for (const double a0 : {0.0, 1.0, -2.5}) {
      const Shape arc = Arc(c, 4, a0, sweep);
      // Lines all round the circle: through it, beside it, inside it,
      // behind the start ray and beyond the end ray.
      for (int i = 0; i < 24; ++i) {
        const double t = i * 2 * kPi / 24;
        for (const double from : {0.5, 3.0, 4.0, 5.5}) {
          const Vec u{std::cos(t), std::sin(t)};
          const Vec s{c.x + from * u.x, c.y + from * u.y};
          for (const double turn : {0.0, kPi / 2, 2.0}) {
            const Vec w{std::cos(t + turn), std::sin(t + turn)};
            const Shape line = Line(s, {s.x + 3 * w.x, s.y + 3 * w.y});
            ExpectNearerThanAgreesWithDistance(
                line, arc,
                "sweep " + std::to_string(sweep) + " a0 " + std::to_string(a0) + " line " + std::to_string(i) +
                    " from " + std::to_string(from) + " turn " + std::to_string(turn));
          }
        }
      }
    }
  }
}

TEST(LineArcNearerThan, TheKerfPathRoundACornerKeepsTheKerfFromBothDrawnLines) {
  // A rounded corner of radius 5 between a line along y = 0 (to x = 10) and
  // one along x = 15 (from y = 5); its kerf path's arc, 1.5 out, ends where
  // each line's kerf path begins. Both lines lie behind one end ray of it.
  const Vec centre{10, 5};
  const double kerf = 1.5;
  const Shape path = Arc(centre, 5 + kerf, -line_arc::kPi / 2, line_arc::kPi / 2);
  const Shape lines[] = {Line({0, 0}, {10, 0}), Line({15, 5}, {15, 20})};
  for (const Shape& drawn : lines) {
    EXPECT_NEAR(line_arc::Distance(drawn, path), kerf, 1e-9);
    EXPECT_FALSE(line_arc::NearerThan(drawn, path, 0.99 * kerf));
    EXPECT_TRUE(line_arc::NearerThan(drawn, path, 1.01 * kerf));
  }
  // The same arc run the other way.
  const Shape back = Arc(centre, 5 + kerf, 0, -line_arc::kPi / 2);
  for (const Shape& drawn : lines) {
    EXPECT_FALSE(line_arc::NearerThan(drawn, back, 0.99 * kerf));
    EXPECT_TRUE(line_arc::NearerThan(drawn, back, 1.01 * kerf));
  }
}

TEST(LineArcDistanceToCircle, SaysWhatTheDistanceToTheWholeCircleSays) {
  constexpr double kPi = line_arc::kPi;
  // A round hole of radius 4 and the pieces of a lead near it: lines and
  // arcs through it, across it, inside it, beside it and round it, arcs
  // whose nearest or farthest point lies inside their sweep or outside it.
  const Vec c{-1, 2};
  const double radius = 4;
  const Shape circle = Arc(c, radius, 0.3, 2 * kPi);
  struct Case {
    Shape piece;
    std::string what;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 12; ++i) {
    const double t = i * 2 * kPi / 12;
    for (const double from : {0.0, 1.5, 3.9, 4.0, 4.5, 7.0}) {
      const Vec at{c.x + from * std::cos(t), c.y + from * std::sin(t)};
      for (const double turn : {0.0, kPi / 2, 2.0, kPi}) {
        const Vec w{std::cos(t + turn), std::sin(t + turn)};
        cases.push_back({Line(at, {at.x + 2.5 * w.x, at.y + 2.5 * w.y}), "line " + std::to_string(i) + " from " +
                                                                          std::to_string(from) + " turn " +
                                                                          std::to_string(turn)});
      }
      for (const double r : {0.5, 2.0, 6.0}) {
        for (const double sweep : {0.4, -0.4, kPi / 2, -kPi, 1.5 * kPi, -1.7 * kPi, 2 * kPi}) {
          for (const double a0 : {0.0, 2.0, -2.5}) {
            cases.push_back({Arc(at, r, t + a0, sweep), "arc " + std::to_string(i) + " from " + std::to_string(from) +
                                                            " r " + std::to_string(r) + " sweep " +
                                                            std::to_string(sweep) + " a0 " + std::to_string(a0)});
          }
        }
      }
    }
  }
  for (const Case& k : cases) {
    EXPECT_NEAR(line_arc::DistanceToCircle(k.piece, c, radius), line_arc::Distance(k.piece, circle), 1e-9) << k.what;
  }
}

}  // namespace
