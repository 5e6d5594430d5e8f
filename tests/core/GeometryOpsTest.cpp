/*
 * Checks plane and space geometry helpers against values worked out by hand, many of them through
 * tables of named cases. Outputs are often preloaded with odd values such as -7 or -99, so that a
 * helper reporting no result is also shown to have left them alone. Some tests check one helper
 * through another: ArcLength measures the arcs made by FilletCorner and ArcPointAtLength, and
 * ArcBounds is compared bit for bit with a box grown from the points of ArcToPoints. The rounding
 * test at the end changes a setting that outlives the call and has to put it back.
 */
#include "core/GeometryOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// About 8.7e-8 above the true pi. Expected angles use the float value so that they sit as close as
// possible to results computed in float.
constexpr double kPi = 3.1415927410125732;     // pi as float, widened
constexpr double kTwoPi = 6.2831854820251465;  // 2*pi as float, widened

void ExpectPoint(const Point& p, double x, double y, double tol = 1e-5) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

void ExpectVec(const Vector3& v, double x, double y, double z, double tol = 1e-5) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Works in double about the origin and narrows to float at the very end, so expected points carry
// a single rounding. Angles may be negative: -90 degrees at radius 10 gives about (0, -10).
Point OnCircle(double radius, double degrees) {
    const double a = degrees * kPi / 180.0;
    return {static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a))};
}

TEST(CcwAngle, QuadrantsAndDegenerateVectors) {
    struct Case {
        const char* name;
        Point v1, v2;
        double angle;
    };
    // The angle runs counter-clockwise from v1 to v2. Across the negative x axis the directions
    // are 135 and 225 degrees, but atan2 style angles would be 135 and -135; their difference of
    // -270 needs one turn added to give the expected 90.
    const Case kCases[] = {
        {"x to y", {1, 0}, {0, 1}, kPi / 2},
        {"y to x", {0, 1}, {1, 0}, 3 * kPi / 2},
        {"equal", {3, 4}, {3, 4}, 0},
        {"same direction, other length", {1, 1}, {5, 5}, 0},
        {"opposite", {1, 0}, {-1, 0}, kPi},
        {"across the negative x axis", {-1, 1}, {-1, -1}, kPi / 2},
        {"zero vector has angle 0", {0, 0}, {0, 1}, kPi / 2},
        {"to the zero vector", {0, 1}, {0, 0}, 3 * kPi / 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const float a = CcwAngle(c.v1, c.v2);
        EXPECT_NEAR(a, c.angle, 2e-6);
        // The range is half open: equal directions have to give 0 and not a whole turn, and no
        // result may be negative.
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 6.2831855f);
    }
}

TEST(IsClockwise, SideOfTheLineAndOnIt) {
    // The cross product x1*y2 - y1*x2 is -1 for this pair and +1 for the next. It is 0 for both
    // parallel pairs below, which therefore share the true side.
    EXPECT_TRUE(IsClockwise({1, 0}, {0, -1}));
    EXPECT_FALSE(IsClockwise({1, 0}, {0, 1}));
    EXPECT_TRUE(IsClockwise({1, 0}, {2, 0}));   // on the line counts as clockwise
    EXPECT_TRUE(IsClockwise({1, 0}, {-2, 0}));  // and so does the opposite direction
}

TEST(ProjectPointOnSegment, FootDistanceAndMargins) {
    struct Case {
        const char* name;
        Point a, b, p;
        bool on;
        Point foot;
        float distance;
    };
    // The foot may overrun an end slightly: x = 10.0005 passes while 10.002 and -0.002 fail, so
    // the margin lies between 0.0005 and 0.002. In the nearly vertical case the foot lies at t =
    // (0.0005*2 + 10*5) / 100 = 0.50001 along the segment, which gives y = 5.0001.
    const Case kCases[] = {
        {"middle", {0, 0}, {10, 0}, {5, 3}, true, {5, 0}, 3},
        {"below", {0, 0}, {10, 0}, {5, -3}, true, {5, 0}, 3},
        {"inside the end margin", {0, 0}, {10, 0}, {10.0005f, 1}, true, {10.0005f, 0}, 1},
        {"past the end margin", {0, 0}, {10, 0}, {10.002f, 1}, false, {}, 0},
        {"before the start", {0, 0}, {10, 0}, {-0.002f, 1}, false, {}, 0},
        {"vertical", {0, 0}, {0, 10}, {3, 5}, true, {0, 5}, 3},
        {"vertical, beyond", {0, 10}, {0, 0}, {3, 11}, false, {}, 0},
        {"diagonal", {0, 0}, {10, 10}, {0, 10}, true, {5, 5}, 7.0710678f},
        {"nearly vertical is ranged on y", {0, 0}, {0.0005f, 10}, {2, 5}, true, {0.00025f, 5.0001f}, 1.99975f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        float distance = -1;
        Point foot(-7, -7);
        // A fatal check, since the foot and distance mean nothing once the result differs. It
        // leaves the whole test, so the cases after a failing one are not run.
        ASSERT_EQ(ProjectPointOnSegment(c.a, c.b, c.p, distance, foot), c.on);
        if (c.on) {
            ExpectPoint(foot, c.foot.x, c.foot.y, 1e-4);
            EXPECT_NEAR(distance, c.distance, 1e-4);
        } else {
            EXPECT_EQ(distance, -1.0f);  // outputs untouched
            EXPECT_EQ(foot.x, -7.0f);
        }
    }
}

TEST(ProjectPointOnSegment, ZeroLengthSegmentGivesNoNaN) {
    float distance = -1;
    Point foot;
    // Dividing by the squared length would be 0/0 here. The results match a vertical line x = 2
    // limited to y = 2: the point (5, 2) has its foot at (2, 2), 3 away, while the foot of (5, 7)
    // would be (2, 7), outside the range.
    EXPECT_TRUE(ProjectPointOnSegment({2, 2}, {2, 2}, {5, 2}, distance, foot));
    EXPECT_FLOAT_EQ(distance, 3.0f);
    EXPECT_FALSE(ProjectPointOnSegment({2, 2}, {2, 2}, {5, 7}, distance, foot));
}

TEST(IsPointOnArc, SweepOrientationAndRadiusTolerance) {
    const Point c(0, 0);
    const Point s(10, 0);
    const Point e(0, 10);
    struct Case {
        const char* name;
        bool clockwise;
        Point p;
        bool on;
    };
    // The radius tolerance lies between 0.0009 and 0.0011. The diagonal case scales its offset by
    // cos 45 = 0.7071 on each axis, so the point moves 0.0009 along the radius. Both 0.0011 cases
    // have a direction inside the sweep, which leaves the radius as the one reason for refusal.
    const Case kCases[] = {
        {"ccw quarter, inside", false, OnCircle(10, 45), true},
        {"ccw quarter, outside", false, OnCircle(10, 135), false},
        {"ccw quarter, just before the start", false, OnCircle(10, -0.5), false},
        {"ccw quarter, end", false, e, true},
        {"ccw quarter, start", false, s, true},
        {"cw three quarters, 45 is outside", true, OnCircle(10, 45), false},
        {"cw three quarters, 135 is inside", true, OnCircle(10, 135), true},
        {"cw three quarters, -90 is inside", true, OnCircle(10, -90), true},
        {"cw three quarters, end", true, e, true},
        {"cw three quarters, start", true, s, true},
        {"0.0009 off the radius", false, {7.0710678f + 0.0009f * 0.70710678f, 7.0710678f + 0.0009f * 0.70710678f},
         true},
        {"0.0011 off the radius", false, {0, 10.0011f}, false},
        {"0.0011 inside the radius", true, {0, -9.9989f}, false},
    };
    for (const Case& c0 : kCases) {
        SCOPED_TRACE(c0.name);
        EXPECT_EQ(IsPointOnArc(s, e, c, c0.clockwise, c0.p), c0.on);
    }
}

TEST(IsPointOnArc, StartEqualEndIsAFullCircle) {
    const Point s(10, 0);
    // The end is 0.0005 from the start, close enough to count as the same point. Taken literally,
    // the counter-clockwise sweep would be 0.0005 / 10 = 0.00005 rad and nearly every tested angle
    // would miss it.
    const Point e(10, 0.0005f);
    for (double deg = 0; deg < 360; deg += 30) {
        SCOPED_TRACE(deg);
        EXPECT_TRUE(IsPointOnArc(s, e, {0, 0}, false, OnCircle(10, deg)));
        EXPECT_TRUE(IsPointOnArc(s, e, {0, 0}, true, OnCircle(10, deg)));
        // A full circle lifts the sweep test but not the radius test: 0.0011 too far out is still
        // refused.
        EXPECT_FALSE(IsPointOnArc(s, e, {0, 0}, true, OnCircle(10.0011, deg)));
    }
}

TEST(NearestPointOnArc, RadialCandidates) {
    const Point c(0, 0);
    const Point s(10, 0);
    const Point e(0, 10);
    struct Case {
        const char* name;
        Point p;
        bool found;
        Point point;
        double distance;
    };
    // Two candidates lie on the line through the centre and p: the circle point on p's side, then
    // the opposite one. For (-5, -5) the near one at 225 degrees is off the quarter, so the one at
    // 45 is taken, at 5*sqrt(2) + 10 = 17.07. For (10, -10) they fall at 315 and 135 degrees, both
    // off the arc, and the arc's ends are not tried instead.
    const Case kCases[] = {
        {"outside, toward the arc", {20, 20}, true, OnCircle(10, 45), 20 * std::sqrt(2.0) - 10},
        {"inside, toward the arc", {3, 4}, true, {6, 8}, 5},
        {"opposite side takes the far candidate", {-5, -5}, true, OnCircle(10, 45), 5 * std::sqrt(2.0) + 10},
        {"below, far candidate on the arc", {0, -20}, true, {0, 10}, 30},
        {"neither candidate on the arc", {10, -10}, false, {}, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        float distance = -1;
        Point point(-7, -7);
        ASSERT_EQ(NearestPointOnArc(s, e, c, false, k.p, distance, point), k.found);
        if (k.found) {
            ExpectPoint(point, k.point.x, k.point.y, 1e-4);
            EXPECT_NEAR(distance, k.distance, 1e-4);
        } else {
            EXPECT_EQ(distance, -1.0f);
            EXPECT_EQ(point.x, -7.0f);
        }
    }
}

TEST(NearestPointOnArc, PointAtTheCentreGivesTheStart) {
    float distance = -1;
    Point point;
    // A point 0.0005 from the centre counts as the centre, where no direction stands out. The
    // start is returned with the radius as distance: exactly 10, not the measured 9.9995.
    ASSERT_TRUE(NearestPointOnArc({10, 0}, {0, 10}, {0, 0}, false, {0.0005f, 0}, distance, point));
    EXPECT_EQ(point.x, 10.0f);
    EXPECT_EQ(point.y, 0.0f);
    EXPECT_EQ(distance, 10.0f);
    // A zero radius has no arc at all.
    EXPECT_FALSE(NearestPointOnArc({0, 0}, {0, 0}, {0, 0}, false, {0, 0}, distance, point));
}

TEST(NearestArcCandidate, TakesTheNearSideWhenOnTheArc) {
    ExpectPoint(NearestArcCandidate({10, 0}, {0, 10}, {0, 0}, false, {20, 20}), 7.0710678, 7.0710678);
    // There is no found flag here, so a point comes back either way. The near side at 225 degrees
    // is off the quarter arc, which leaves the opposite side at 45.
    ExpectPoint(NearestArcCandidate({10, 0}, {0, 10}, {0, 0}, false, {-5, -5}), 7.0710678, 7.0710678);
    // A full circle always takes the near side.
    ExpectPoint(NearestArcCandidate({10, 0}, {10, 0}, {0, 0}, false, {-5, -5}), -7.0710678, -7.0710678);
}

TEST(IntersectLines, CrossingParallelAndTheAbsoluteDeterminant) {
    struct Case {
        const char* name;
        Point a1, a2, b1, b2;
        bool found;
        Point at;
    };
    // The determinant is the cross product of the two direction vectors, so it grows with both
    // lengths. Lines crossing at a right angle give 0.2 * 0.2 = 0.04 and are refused, yet 2 * 2 =
    // 4 is accepted for the same lines. A false result therefore covers short segments as well as
    // parallel ones.
    const Case kCases[] = {
        {"diagonals", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},
        {"outside both segments", {0, 0}, {1, 0}, {5, 1}, {5, 2}, true, {5, 0}},
        {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false, {}},
        {"same line", {0, 0}, {10, 0}, {20, 0}, {30, 0}, false, {}},
        {"perpendicular but short: det 0.04", {0, 0}, {0.2f, 0}, {0.1f, -0.1f}, {0.1f, 0.1f}, false, {}},
        {"the same lines, longer: det 4", {0, 0}, {2, 0}, {1, -1}, {1, 1}, true, {1, 0}},
        // A slot's corner on a big table: the products of the coordinates
        // are millions and must not eat the hundredths.
        {"far from the origin", {4343.5f, 1771.5f}, {4343.5f, 1788.5f}, {4346.5f, 1788.5f}, {4336.5f, 1788.5f},
         true, {4343.5f, 1788.5f}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Point out(-7, -7);
        ASSERT_EQ(IntersectLines(c.a1, c.a2, c.b1, c.b2, out), c.found);
        if (c.found) {
            // Near 4343.5 neighbouring floats are about 0.0005 apart, so the default tolerance of
            // 1e-5 demands the exact value in the far case.
            ExpectPoint(out, c.at.x, c.at.y);
        } else {
            EXPECT_EQ(out.x, -7.0f);
        }
    }
}

TEST(SegmentNormal, UnitLeftNormalAndZeroLength) {
    ExpectPoint(SegmentNormal({0, 0}, {10, 0}), 0, 1);
    ExpectPoint(SegmentNormal({0, 0}, {0, 5}), -1, 0);
    // The direction (3, 4) / 5 = (0.6, 0.8) turned a quarter counter-clockwise becomes (-0.8,
    // 0.6).
    ExpectPoint(SegmentNormal({1, 1}, {4, 5}), -0.8, 0.6);
    // Without a length there is no direction, and the result is the zero vector and not a division
    // by 0. Callers can't count on a unit vector.
    const Point zero = SegmentNormal({3, 3}, {3, 3});
    EXPECT_TRUE(Finite(zero));
    EXPECT_EQ(zero.Length(), 0.0f);
}

TEST(IntersectSegmentCircle, CountsOrderAndParameterMargin) {
    struct Case {
        const char* name;
        Point p1, p2, centre;
        float radius;
        int count;
        Point first, second;
    };
    // Hits are judged by the parameter t along the segment, so the allowed overrun scales with its
    // length: 10 / 9.95 = 1.005 is accepted, 10 / 9.8 = 1.02 is not. For the segment starting
    // inside, t is -0.5 and 0.5; the negative one is dropped and the other moves into the first
    // output. Off centre, the half chord is sqrt(25 - 9) = 4, giving x = 1 and 9.
    const Case kCases[] = {
        {"through the centre", {-10, 0}, {10, 0}, {0, 0}, 5, 2, {-5, 0}, {5, 0}},
        {"reversed: order along the segment", {10, 0}, {-10, 0}, {0, 0}, 5, 2, {5, 0}, {-5, 0}},
        {"touching gives two equal points", {-5, 1}, {5, 1}, {0, 0}, 1, 2, {0, 1}, {0, 1}},
        {"starts inside", {0, 0}, {10, 0}, {0, 0}, 5, 1, {5, 0}, {}},
        {"ends 0.05 short (t = 1.005)", {0, 0}, {9.95f, 0}, {0, 0}, 10, 1, {10, 0}, {}},
        {"ends 0.2 short (t = 1.02)", {0, 0}, {9.8f, 0}, {0, 0}, 10, 0, {}, {}},
        {"misses", {-10, 20}, {10, 20}, {0, 0}, 5, 0, {}, {}},
        {"off-centre circle", {0, 3}, {10, 3}, {5, 0}, 5, 2, {1, 3}, {9, 3}},
        {"zero-length segment", {5, 0}, {5, 0}, {0, 0}, 5, 0, {}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Point o1(-7, -7);
        Point o2(-7, -7);
        ASSERT_EQ(IntersectSegmentCircle(c.p1, c.p2, c.centre, c.radius, o1, o2), c.count);
        if (c.count >= 1) {
            ExpectPoint(o1, c.first.x, c.first.y, 1e-4);
        }
        if (c.count == 2) {
            ExpectPoint(o2, c.second.x, c.second.y, 1e-4);
        } else {
            // With fewer than two hits the second output keeps its old value, so callers have to
            // go by the count.
            EXPECT_EQ(o2.x, -7.0f);
        }
    }
}

TEST(ArcToPoints, QuarterCirclesBothWays) {
    // Four steps give five points, both ends included; a quarter turn makes each step 22.5
    // degrees.
    const std::vector<Point> ccw = ArcToPoints({1, 0}, {0, 1}, {0, 0}, false, 4);
    ASSERT_EQ(ccw.size(), 5u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Point expected = OnCircle(1, 22.5 * k);
        ExpectPoint(ccw[k], expected.x, expected.y);
    }
    EXPECT_EQ(ccw[4].x, 0.0f);  // the end is exact
    EXPECT_EQ(ccw[4].y, 1.0f);

    // Clockwise from (0, 1) to (1, 0) about (0, 0): the short way through 45 degrees.
    const std::vector<Point> cw = ArcToPoints({0, 1}, {1, 0}, {0, 0}, true, 4);
    ASSERT_EQ(cw.size(), 5u);
    ExpectPoint(cw[2], std::sqrt(0.5), std::sqrt(0.5));
    // Counter-clockwise between the same two points goes the long way, through 225 degrees.
    const std::vector<Point> longWay = ArcToPoints({0, 1}, {1, 0}, {0, 0}, false, 6);
    ASSERT_EQ(longWay.size(), 7u);
    // The sweep from 90 degrees round to 0 is 270, or 45 per step, so point 3 lies at 90 + 135 =
    // 225 degrees.
    ExpectPoint(longWay[3], -std::sqrt(0.5), -std::sqrt(0.5));
}

TEST(ArcToPoints, FullCircleAppendsAndDegenerateSteps) {
    std::vector<Point> out = {{99, 99}};
    // Equal start and end mean a whole turn, here in steps of 90 degrees about (10, 5). The five
    // new points follow the one already in the vector, which makes six.
    ArcToPoints({15, 5}, {15, 5}, {10, 5}, false, 4, out);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].x, 99.0f);  // not cleared
    ExpectPoint(out[1], 15, 5);
    ExpectPoint(out[2], 10, 10);
    ExpectPoint(out[3], 5, 5);
    ExpectPoint(out[4], 10, 0);
    EXPECT_EQ(out[5].x, 15.0f);

    // With zero or negative steps the end point alone comes back, so the result is not empty even
    // then.
    const std::vector<Point> none = ArcToPoints({1, 0}, {0, 1}, {0, 0}, false, 0);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].y, 1.0f);
    EXPECT_EQ(ArcToPoints({1, 0}, {0, 1}, {0, 0}, false, -3).size(), 1u);
}

TEST(ArcBounds, BoxOfSeventeenPointsCanFallShort) {
    // Half circle counter-clockwise from (1, 0) to (-1, 0): a point lands on the top.
    const Rect half = ArcBounds({1, 0}, {-1, 0}, {0, 0}, false);
    // Sixteen steps over 180 degrees are 11.25 each, so point 8 falls exactly on 90 and the box
    // reaches the top.
    EXPECT_NEAR(half.min.x, -1, 1e-6);
    EXPECT_NEAR(half.max.x, 1, 1e-6);
    EXPECT_NEAR(half.min.y, 0, 1e-6);
    EXPECT_NEAR(half.max.y, 1, 1e-6);

    // 100 degrees in steps of 6.25: no point at 90, so the top falls short by the sagitta.
    const Point end = OnCircle(1, 100);
    const Rect r = ArcBounds({1, 0}, end, {0, 0}, false);
    EXPECT_LT(r.max.y, 1.0f);
    // Point 14 is at 14 * 6.25 = 87.5 degrees and point 15 at 93.75. The first is nearer the top,
    // and its height is cos(2.5) = 0.99905.
    EXPECT_NEAR(r.max.y, std::cos(2.5 * kPi / 180), 1e-6);  // the point at 87.5 degrees
    EXPECT_NEAR(r.min.x, end.x, 1e-6);

    // Clockwise between the same points covers the other 260 degrees.
    const Rect other = ArcBounds({1, 0}, end, {0, 0}, true);
    // The steps are 260 / 16 = 16.25 degrees. Point 6 is 97.5 degrees round, 7.5 past the bottom,
    // at y = -0.9914, so a tolerance of 0.01 is just wide enough.
    EXPECT_NEAR(other.min.y, -1, 0.01);
    EXPECT_NEAR(other.min.x, -1, 0.01);
}

TEST(ArcBounds, SameBitsAsTheBoxOfTheWalkedPoints) {
    // The box must be exactly that of the 17 points ArcToPoints walks at 16
    // steps: stored boxes, quadtree filing and written output depend on its
    // bits. Arcs of every direction and sweep, tiny and huge radii, far from
    // the origin, full circles, and a centre that is not a number.
    const auto walkedBox = [](const Point& s, const Point& e, const Point& c, bool cw) {
        Rect box;
        for (const Point& p : ArcToPoints(s, e, c, cw, 16)) box.Grow(p);
        return box;
    };
    // Comparing bytes tells -0.0 from 0.0 and accepts NaNs with equal bits; operator == on floats
    // does the reverse on both counts.
    const auto same = [](const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof(Rect)) == 0; };
    // The fixed seed repeats the same arcs on each run with a given standard library, so a
    // reported failure can be reproduced.
    std::mt19937 random(36);
    std::uniform_real_distribution<double> angle(0.0, 2 * kPi);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double radii[] = {1e-5, 0.003, 0.5, 1, 7.25, 150, 2500, 1e5};
    const double offsets[] = {0, 1, 1000, 3e5};
    int mismatches = 0;
    for (int i = 0; i < 40000; ++i) {
        // The index picks one of 8 radii, and the offset moves on after each round of 8, so 32
        // iterations pair every radius with every offset. The sweep kind goes by i % 5, and as 5
        // and 32 share no factor, 160 iterations cover each combination. The random factor scales
        // the radius by 0.5 to 1.5.
        const double r = radii[i % 8] * (1 + 0.5 * unit(random));
        const double far = offsets[(i / 8) % 4];
        const Point c(static_cast<float>(far * unit(random)), static_cast<float>(far * unit(random)));
        const double a = angle(random);
        // Sweeps of every size, a good share of them tiny or a whole turn.
        double sweep = angle(random);
        // Gives a sweep between 0 and 2e-6 rad. Once rounded to float, the end can land on the
        // start itself or very close to it, which is where a tiny arc borders on a whole turn.
        if (i % 5 == 1) sweep = 1e-6 * (1 + unit(random));
        if (i % 5 == 2) sweep = 2 * kPi - 1e-6 * (1 + unit(random));
        const Point s(c.x + static_cast<float>(r * std::cos(a)), c.y + static_cast<float>(r * std::sin(a)));
        // Copying the start gives a whole turn exactly, which a computed end could miss by a
        // rounding.
        const Point e = i % 5 == 3 ? s
                                   : Point(c.x + static_cast<float>(r * std::cos(a + sweep)),
                                           c.y + static_cast<float>(r * std::sin(a + sweep)));
        for (const bool cw : {false, true}) {
            // The increment sits behind &&, so it runs for mismatches alone. Each one is counted,
            // but only the first five are printed.
            if (!same(ArcBounds(s, e, c, cw), walkedBox(s, e, c, cw)) && ++mismatches <= 5) {
                ADD_FAILURE() << "start " << s.x << "," << s.y << " end " << e.x << "," << e.y << " centre "
                              << c.x << "," << c.y << (cw ? " cw" : " ccw");
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Hand-picked inputs that the random loop is unlikely to reach: an arc shrunk to one point, a
    // NaN in the centre or in the start, and x values of -0.0 and 0.0, which compare equal but
    // differ in their bits.
    const Point odd[][3] = {{{0, 0}, {0, 0}, {0, 0}},
                            {{1, 0}, {1, 0}, {nan, 0}},
                            {{nan, 1}, {2, 2}, {0, 0}},
                            {{-0.0f, 1}, {0.0f, -1}, {0, 0}}};
    for (const auto& o : odd) {
        for (const bool cw : {false, true}) {
            EXPECT_TRUE(same(ArcBounds(o[0], o[1], o[2], cw), walkedBox(o[0], o[1], o[2], cw)));
        }
    }
}

TEST(FilletCorner, RightAngleAndClosedForms) {
    Vector3 t1, t2, centre, normal;
    // The tangent points lie r / tan(45) = 1 from the corner. Seen from the centre (1, 1), t1 is
    // at 270 degrees and t2 at 180, so the short way is clockwise and the normal points along -Z.
    FilletCorner({5, 0, 0}, {0, 0, 0}, {0, 5, 0}, 1, t1, t2, centre, normal);
    ExpectVec(t1, 1, 0, 0);
    ExpectVec(t2, 0, 1, 0);
    ExpectVec(centre, 1, 1, 0);
    ExpectVec(normal, 0, 0, -1);
    // The arc goes the short way round the corner: a quarter of the circle.
    EXPECT_NEAR(ArcLength(t1, t2, centre, normal), kPi / 2, 1e-5);

    // 60 degree corner at (2, 3), radius 2: tangents at r/tan(30) = 2*sqrt(3) along
    // each leg, the centre at r/sin(30) = 4 along the bisector, an arc of 120 degrees.
    const Vector3 corner(2, 3, 0);
    const Vector3 leg2(0.5f, 0.8660254f, 0);
    FilletCorner(corner + Vector3(10, 0, 0), corner, corner + leg2 * 10, 2, t1, t2, centre, normal);
    const double d = 2 * std::sqrt(3.0);
    ExpectVec(t1, 2 + d, 3, 0);
    ExpectVec(t2, 2 + d * 0.5, 3 + d * 0.8660254, 0);
    ExpectVec(centre, 2 + 4 * 0.8660254, 3 + 4 * 0.5, 0);
    EXPECT_NEAR((t1 - centre).Length(), 2, 1e-5);
    EXPECT_NEAR((t2 - centre).Length(), 2, 1e-5);
    // The arc spans 180 minus the corner angle, 120 degrees or 2*pi/3, times the radius 2. A
    // normal of the wrong sign would measure the other 240 degrees.
    EXPECT_NEAR(ArcLength(t1, t2, centre, normal), 2 * 2 * kPi / 3, 1e-4);
}

TEST(FilletCorner, DegenerateLegsGiveNoNaN) {
    struct Case {
        const char* name;
        Vector3 p1, p2;
    };
    // Straight and folded legs are parallel, so their cross product is zero and gives no normal; a
    // leg of zero length can't be scaled to a unit vector.
    const Case kCases[] = {
        {"straight through", {-5, 0, 0}, {5, 0, 0}},
        {"folded back", {5, 0, 0}, {3, 0, 0}},
        {"zero first leg", {0, 0, 0}, {0, 5, 0}},
        {"zero second leg", {5, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Vector3 t1, t2, centre, normal;
        FilletCorner(c.p1, {0, 0, 0}, c.p2, 1, t1, t2, centre, normal);
        EXPECT_TRUE(Finite(t1) && Finite(t2) && Finite(centre) && Finite(normal));
        EXPECT_EQ(t1, Vector3());
        EXPECT_EQ(centre, Vector3());
    }
}

TEST(ArcLength, ClosedForms) {
    struct Case {
        const char* name;
        Vector3 start, end, centre, normal;
        double length;
    };
    // The normal decides which way the arc runs, counter-clockwise when seen from its tip.
    // Reversing it turns a quarter of the circle, pi at radius 2, into three quarters, 3*pi. In
    // the XZ plane x cross z is -y, which is why that normal makes a quarter. Equal ends count as
    // a whole turn, so the zero radius case is a full turn times 0.
    const Case kCases[] = {
        {"quarter ccw, r 2", {2, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, 0, 1}, kPi},
        {"same points clockwise: three quarters", {2, 0, 0}, {0, 2, 0}, {0, 0, 0}, {0, 0, -1}, 3 * kPi},
        {"start == end: full circle", {2, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 0, 1}, 2 * kTwoPi},
        {"half circle off the origin", {6, 5, 1}, {4, 5, 1}, {5, 5, 1}, {0, 0, 1}, kPi},
        {"quarter in the XZ plane", {2, 0, 0}, {0, 0, 2}, {0, 0, 0}, {0, -1, 0}, kPi},
        {"zero radius", {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {0, 0, 1}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const float len = ArcLength(c.start, c.end, c.centre, c.normal);
        EXPECT_FALSE(std::isnan(len));
        EXPECT_NEAR(len, c.length, 1e-5);
    }
}

TEST(ArcPointAtLength, WalksTheCircleAndKeepsRotaryAxes) {
    const Position start(10, 0, 0, 1, 2, 3);
    // The angle is length / radius: 10*pi/2 over 10 is a quarter turn, and the sign of the normal
    // sets the direction.
    const Position ccw = ArcPointAtLength(start, {0, 0, 0}, {0, 0, 1}, static_cast<float>(10 * kPi / 2));
    ExpectVec(ccw.XYZ(), 0, 10, 0, 1e-4);
    // The arc moves x, y and z only; the rotary values come from the start position.
    EXPECT_EQ(ccw.a, 1.0f);
    EXPECT_EQ(ccw.c, 3.0f);
    const Position cw = ArcPointAtLength(start, {0, 0, 0}, {0, 0, -1}, static_cast<float>(10 * kPi / 2));
    ExpectVec(cw.XYZ(), 0, -10, 0, 1e-4);
    const Position none = ArcPointAtLength(start, {0, 0, 0}, {0, 0, 1}, 0);
    ExpectVec(none.XYZ(), 10, 0, 0);

    // Walking a length and measuring it back agree.
    for (const float length : {1.0f, 7.5f, 20.0f, 40.0f}) {
        SCOPED_TRACE(length);
        const Position p = ArcPointAtLength(start, {0, 0, 0}, {0, 0, 1}, length);
        EXPECT_NEAR(p.XYZ().Length(), 10, 1e-4);
        // The four lengths stay below the circumference of 62.8. Beyond it the two ends would no
        // longer tell how many turns were walked, and ArcLength would give a shorter value.
        EXPECT_NEAR(ArcLength(start.XYZ(), p.XYZ(), {0, 0, 0}, {0, 0, 1}), length, 2e-4);
    }
}

TEST(ArcPointAtLength, ZeroRadiusGivesTheStart) {
    const Position start(1, 2, 3, 4, 5, 6);
    // The angle would be 5 / 0 here. The start comes back whole, rotary axes included.
    const Position p = ArcPointAtLength(start, {1, 2, 3}, {0, 0, 1}, 5);
    EXPECT_EQ(p, start);
}

TEST(CircleTangentPointsFromOrigin, TouchesTheCircle) {
    struct Case {
        const char* name;
        Point centre;
        float radius;
    };
    const Case kCases[] = {
        {"above", {0, 10}, 5},
        {"diagonal", {20, 15}, 7},
        {"below left", {-8, -6}, 3},
        // On an axis the signed angle candidates pair up as mirror images: these
        // gave points off the tangents, or one point twice.
        {"straight below", {0, -10}, 5},
        {"beside, on the x axis", {10, 0}, 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Point p1(-99, -99), p2(-99, -99);
        CircleTangentPointsFromOrigin(c.centre, c.radius, p1, p2);
        // The sight line, the radius and the line to the centre form a right triangle. For centre
        // (0, 10) and radius 5 the tangent length is sqrt(100 - 25) = 8.660.
        const double tangentLength = std::sqrt(c.centre.Dot(c.centre) - c.radius * c.radius);
        // The two touch points lie on either side of the line to the centre.
        EXPECT_NEAR((p1 - p2).Length(), 2 * tangentLength * c.radius / c.centre.Length(), 1e-3);
        for (const Point& p : {p1, p2}) {
            EXPECT_NEAR((p - c.centre).Length(), c.radius, 1e-4);  // on the circle
            EXPECT_NEAR(p.Length(), tangentLength, 1e-3);          // at the tangent length
            EXPECT_NEAR((p - c.centre).Dot(p), 0, 1e-2);           // radius perpendicular to the sight line
        }
    }
}

TEST(CircleTangentPointsFromOrigin, KnownPointAndNoSolution) {
    // Centre (0, 10), radius 5: tangent points (+-4.330, 7.5).
    Point p1, p2;
    CircleTangentPointsFromOrigin({0, 10}, 5, p1, p2);
    // Which of the two points comes first is left open, so only the size of x is checked here and
    // the mirrored sign two lines on.
    EXPECT_NEAR(std::fabs(p1.x), 4.3301270, 1e-4);
    EXPECT_NEAR(p1.y, 7.5, 1e-4);
    EXPECT_NEAR(p1.x, -p2.x, 1e-4);

    // The origin inside the circle: nothing is written.
    Point q1(-99, -99), q2(-98, -98);
    CircleTangentPointsFromOrigin({1, 0}, 5, q1, q2);
    EXPECT_EQ(q1.x, -99.0f);
    EXPECT_EQ(q2.x, -98.0f);
    CircleTangentPointsFromOrigin({0, 0}, 5, q1, q2);
    EXPECT_EQ(q1.x, -99.0f);
}

TEST(PolarPoint, Quadrants) {
    ExpectPoint(PolarPoint({1, 2}, 3, 0), 4, 2);
    ExpectPoint(PolarPoint({1, 2}, 3, kPi / 2), 1, 5);
    // Angles are in radians and may be negative: half a turn clockwise from (1, 2) still ends at
    // (1 - 3, 2).
    ExpectPoint(PolarPoint({1, 2}, 3, -kPi), -2, 2);
}

TEST(IsBetween, DetourTolerance) {
    const Position a;
    const Position c(10, 0, 0, 0, 0, 0);
    // The measure is the detour |ab| + |bc| - |ac|. Here that is 2*sqrt(25 + 0.0001) - 10, and its
    // limit lies between the excesses of this line and the next. Because it is a difference of
    // lengths, a small sideways offset enters squared.
    EXPECT_TRUE(IsBetween(a, Position(5, 0.01f, 0, 0, 0, 0), c));   // excess about 0.00002
    EXPECT_FALSE(IsBetween(a, Position(5, 0.03f, 0, 0, 0, 0), c));  // excess about 0.00018
    EXPECT_TRUE(IsBetween(a, a, c));
    EXPECT_TRUE(IsBetween(a, c, c));
    // The detour is 11 + 1 - 10 = 2, so lying on the line is not enough.
    EXPECT_FALSE(IsBetween(a, Position(11, 0, 0, 0, 0, 0), c));  // on the line, past the end
    EXPECT_FALSE(IsBetween(a, Position(5, 0, 0, 0.03f, 0, 0), c));  // the rotary axes count
}

TEST(CircleCentre, ThreePoints) {
    Point centre;
    ASSERT_TRUE(CircleCentre(OnCircle(5, 10), OnCircle(5, 100), OnCircle(5, 200), centre));
    ExpectPoint(centre, 0, 0, 1e-4);
    // Each of the three points is 10 away from (3, 7).
    ASSERT_TRUE(CircleCentre({13, 7}, {3, 17}, {-7, 7}, centre));
    ExpectPoint(centre, 3, 7, 1e-4);
    Point untouched(-7, -7);
    EXPECT_FALSE(CircleCentre({0, 0}, {1, 1}, {2, 2}, untouched));  // collinear
    // Points 0.2 apart: the bisector determinant is below the 0.1 limit.
    EXPECT_FALSE(CircleCentre(OnCircle(0.2, 0), OnCircle(0.2, 60), OnCircle(0.2, 120), untouched));
    EXPECT_EQ(untouched.x, -7.0f);
}

TEST(PointInEllipse, InsideOnAndDegenerateAxes) {
    EXPECT_TRUE(PointInEllipse(4, 2, 0, 0));
    EXPECT_TRUE(PointInEllipse(4, 2, 4, 0));  // on the boundary
    EXPECT_TRUE(PointInEllipse(4, 2, 0, -2));
    // The sum (x/a)^2 + (y/b)^2 is 0.5625 + 0.5625 = 1.125, just outside, although x and y are
    // each within their own axis.
    EXPECT_FALSE(PointInEllipse(4, 2, 3, 1.5f));
    EXPECT_TRUE(PointInEllipse(4, 2, 2, 1));
    // An axis of zero or less describes no ellipse, so even its centre is refused.
    EXPECT_FALSE(PointInEllipse(0, 2, 0, 0));
    EXPECT_FALSE(PointInEllipse(4, -1, 0, 0));
}

TEST(Clamp, Range) {
    EXPECT_EQ(Clamp(5, 0, 10), 5.0f);
    EXPECT_EQ(Clamp(-1, 0, 10), 0.0f);
    EXPECT_EQ(Clamp(11, 0, 10), 10.0f);
}

TEST(GeometryHelpers, OrientationTowardAndLineDistance) {
    EXPECT_EQ(Orientation({0, 0}, {1, 0}, {1, 1}), 1);
    EXPECT_EQ(Orientation({0, 0}, {1, 0}, {1, -1}), -1);
    EXPECT_EQ(Orientation({0, 0}, {1, 0}, {2, 0}), 0);
    // The unit direction is (3, 4) / 5, so 10 units lead to (1 + 6, 1 + 8). The target is only 5
    // away and does not stop the walk.
    ExpectPoint(PointToward({1, 1}, {4, 5}, 10), 7, 9);
    ExpectPoint(PointToward({1, 1}, {1, 1}, 10), 1, 1);  // no direction: stays

    float distance = 0;
    // The line is unbounded, so x = 50 is no obstacle, and a distance equal to the limit counts as
    // near.
    EXPECT_TRUE(IsNearLine(Point(0, 0), Point(10, 0), Point(50, 0.5f), 0.5f, distance));
    EXPECT_FLOAT_EQ(distance, 0.5f);
    EXPECT_FALSE(IsNearLine(Point(0, 0), Point(10, 0), Point(5, -0.6f), 0.5f, distance));
    EXPECT_FALSE(IsNearLine(Point(2, 2), Point(2, 2), Point(5, 6), 1, distance));
    // With equal ends the distance is taken to that point, sqrt(9 + 16) = 5. It is written
    // although the call returned false.
    EXPECT_FLOAT_EQ(distance, 5.0f);
    EXPECT_TRUE(IsNearLine(Vector3(0, 0, 0), Vector3(0, 0, 10), Vector3(3, 4, -20), 5, distance));
    EXPECT_FLOAT_EQ(distance, 5.0f);

    EXPECT_TRUE(IsOnSegment({0, 0}, {10, 0}, {5, 0.05f}, 0.1f));
    // Unlike IsNearLine, this stops at the ends: 0.2 past one is more than the tolerance of 0.1.
    EXPECT_FALSE(IsOnSegment({0, 0}, {10, 0}, {10.2f, 0}, 0.1f));
    ExpectPoint(PerpendicularFoot({0, 0}, {10, 0}, {20, 3}), 20, 0);
    EXPECT_TRUE(IsCollinear({0, 0}, {1, 1}, {3, 3}));
    // The cross product is 1*3.001 - 1*3 = 0.001, already too much to count as collinear.
    EXPECT_FALSE(IsCollinear({0, 0}, {1, 1}, {3, 3.001f}));
}

TEST(GeometryHelpers, ClipSegmentToRectangle) {
    struct Case {
        const char* name;
        int32_t x1, y1, x2, y2;
        int result;
        int32_t cx1, cy1, cx2, cy2;
    };
    // The corner case follows y = x + 10 and meets the rectangle at (0, 10) alone. It is still
    // kept, as a segment of zero length. Rejected segments return 0 with their coordinates
    // unchanged.
    const Case kCases[] = {
        {"inside", 1, 1, 5, 5, ClipKept, 1, 1, 5, 5},
        {"crossing horizontally", -10, 5, 20, 5, ClipKept, 0, 5, 10, 5},
        {"crossing a corner", -5, 5, 5, 15, ClipKept, 0, 10, 0, 10},
        {"diagonal", -10, -10, 20, 20, ClipKept, 0, 0, 10, 10},
        {"wholly left", -5, 0, -1, 10, 0, -5, 0, -1, 10},
        {"wholly above", 0, 11, 10, 30, 0, 0, 11, 10, 30},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // ClipSegment edits its coordinates in place, so it works on copies of the constant case.
        int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        EXPECT_EQ(ClipSegment(x1, y1, x2, y2, 0, 0, 10, 10), c.result);
        EXPECT_EQ(x1, c.cx1);
        EXPECT_EQ(y1, c.cy1);
        EXPECT_EQ(x2, c.cx2);
        EXPECT_EQ(y2, c.cy2);
    }
}

TEST(GeometryHelpers, SmallFormulas) {
    // Minus normal x (p - centre): a quarter-turn step clockwise about +Z.
    const Position moved = OffsetAroundNormal({1, 0, 0, 7, 8, 9}, {0, 0, 0}, {0, 0, 1});
    // The step is -(z cross x) = (0, -1, 0), added to the point. It runs along the tangent, so the
    // distance from the centre grows from 1 to sqrt(2).
    ExpectVec(moved.XYZ(), 1, -1, 0);
    EXPECT_EQ(moved.a, 7.0f);

    EXPECT_EQ(CorneringLimit(1.0f, 2, 3, 50), 50.0f);
    // d = 0: s = sqrt(0.5), k1*k2*s/(1 - s) = 6 * 2.4142136.
    EXPECT_NEAR(CorneringLimit(0.0f, 2, 3, 50), 6 * 2.4142136, 1e-4);
    // The formula gives 14.49, below the cap of 50 above but over 10, so the last argument wins
    // here.
    EXPECT_EQ(CorneringLimit(0.0f, 2, 3, 10), 10.0f);
    EXPECT_EQ(CorneringLimit(-1.0f, 2, 3, 50), 50.0f);  // reversal: no NaN, no infinity
    EXPECT_EQ(CorneringLimit(-1.5f, 2, 3, 50), 50.0f);

    EXPECT_FLOAT_EQ(MeanSquareRoot(3, 5, 1, 8), std::sqrt(25.0f));
    // The numbers agree with (a*a + b*b)/2 + c*d: 17 + 8 = 25 above and -1 here, where a negative
    // value under the root yields 0 and not NaN.
    EXPECT_EQ(MeanSquareRoot(0, 0, -1, 1), 0.0f);
}

TEST(GeometryHelpers, RoundPointDecimals) {
    ExpectPoint(RoundPoint({1.23456f, 2.0004f}), 1.235, 2.0, 1e-6);
    // The call returns the previous setting, so this also confirms that rounding started at 3
    // decimals.
    EXPECT_EQ(SetRoundDecimals(1), 3);
    ExpectPoint(RoundPoint({1.25f, 7.94f}), 1.3, 7.9, 1e-6);
    // Puts the 3 decimals back, as the setting stays in force after the test; leaving it at 1
    // would change later rounding in the same process and make a repeat of this test fail.
    EXPECT_EQ(SetRoundDecimals(3), 1);
}

}  // namespace
