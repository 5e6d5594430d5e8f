/*
 * Compares evaluated B-spline curves with shapes known in closed form, and checks that malformed
 * input yields no curve but a reason. Each curve comes from BSpline::Make, whose result is tested
 * before At evaluates it.
 */
#include "parts/BSpline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(BSpline, RationalQuadraticDrawsAnExactQuarterCircle) {
  // The middle weight, cos 45°, makes the curve a circle. With weight 1 it would be a parabola
  // whose midpoint (0.75, 0.75) lies 1.06 from the origin.
  const double w = std::sqrt(0.5);
  const auto arc = BSpline::Make(2, {{1, 0}, {1, 1}, {0, 1}}, {0, 0, 0, 1, 1, 1}, {1, w, 1});
  ASSERT_TRUE(arc);
  for (int i = 0; i <= 20; ++i) {
    const BSplinePoint p = arc->At(i / 20.0);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12) << i;
  }
  EXPECT_DOUBLE_EQ(arc->At(1).x, 0.0);
  EXPECT_DOUBLE_EQ(arc->At(1).y, 1.0);
  // Outside the domain the ends are kept.
  EXPECT_DOUBLE_EQ(arc->At(-5).x, 1.0);
  EXPECT_DOUBLE_EQ(arc->At(7).y, 1.0);
}

TEST(BSpline, UniformCubicMatchesItsClosedForm) {
  // Uniform knots 0..7 over four points: the one span [3, 4] is the uniform
  // cubic basis (1 - t)^3 / 6, (3t^3 - 6t^2 + 4) / 6, ...
  const auto s = BSpline::Make(3, {{0, 0}, {1, 0}, {2, 0}, {3, 6}}, {0, 1, 2, 3, 4, 5, 6, 7}, {});
  ASSERT_TRUE(s);
  // The domain runs from knots[degree] to knots[point count], here knots[3] to knots[4].
  EXPECT_EQ(s->DomainStart(), 3.0);
  EXPECT_EQ(s->DomainEnd(), 4.0);
  const double t = 0.25;
  // Only the last point has a nonzero y, so y is 6 times its basis value alone: 0.25^3 = 0.015625.
  const double b3 = t * t * t / 6;
  EXPECT_NEAR(s->At(3 + t).y, 6 * b3, 1e-12);
}

TEST(BSpline, MalformedCurvesAreRefusedWithAReason) {
  struct Bad {
    const char* name;
    int degree;
    std::vector<BSplinePoint> points;
    std::vector<double> knots;
    std::vector<double> weights;
  };
  // Outside the "knot count" row, each has points + degree + 1 knots (2 + 3 + 1 = 6 for "too few
  // points"), so the count cannot cause the refusal.
  const Bad cases[] = {
      {"degree zero", 0, {{0, 0}, {1, 1}}, {0, 1, 2}, {}},
      {"too few points", 3, {{0, 0}, {1, 1}}, {0, 0, 0, 1, 1, 1}, {}},
      {"knot count", 1, {{0, 0}, {1, 1}}, {0, 0, 1}, {}},
      {"descending knots", 1, {{0, 0}, {1, 1}}, {0, 1, 0.5, 1}, {}},
      {"empty domain", 1, {{0, 0}, {1, 1}}, {0, 1, 1, 2}, {}},
      {"nan point", 1, {{0, NAN}, {1, 1}}, {0, 0, 1, 1}, {}},
      {"zero weight", 1, {{0, 0}, {1, 1}}, {0, 0, 1, 1}, {1, 0}},
      {"weight count", 1, {{0, 0}, {1, 1}}, {0, 0, 1, 1}, {1}},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_FALSE(BSpline::Make(c.degree, c.points, c.knots, c.weights, &reason));
    EXPECT_FALSE(reason.empty());
  }
}

}  // namespace
