/*
 * Pins the numeric behaviour of the geometry value types: quantising, text forms, growing boxes,
 * vectors, 4x4 matrices, quaternions and integer points. Results that must be reproducible to the
 * last bit are compared exactly, while those that go through roots or trigonometry get a small
 * tolerance. Rotations are given as a sine and a cosine, in that order, so (1, 0) is a quarter
 * turn. The tests share only two constants and one comparison helper and build their own values,
 * so they can run in any order.
 */
#include "core/GeometryTypes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.1415927410125732;     // pi as float, widened
constexpr double kTwoPi = 6.2831854820251465;  // 2*pi as float, widened

// The tolerance is absolute and applies to each axis on its own. A failure is reported at the
// lines below, not at the caller, so loops that call this add a SCOPED_TRACE.
void ExpectVec(const Vector3& v, float x, float y, float z, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// 1.23456 * 1000 is 1234.56, cut to 1234 and divided back to 1.234. Rounding to nearest would turn
// 0.999999 into 1 instead of 0.999.
TEST(Quantize, TruncatesTowardZero) {
    struct Case {
        float in, out;
    };
    constexpr Case kCases[] = {
        {1.23456f, 1.234f}, {-1.23456f, -1.234f}, {0.0009f, 0.0f}, {-2.0005f, -2.0f}, {0.999999f, 0.999f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.in);
        // Exact equality holds because 1234 and 1000 are both exact floats, so their quotient is
        // the float nearest to 1.234, which is also what the literal gives.
        EXPECT_EQ(Quantize(c.in, 1000.0f), c.out);
    }
}

TEST(Quantize, OutOfIntegerRangeAndNaNStayUnchanged) {
    // 3.0e6 * 1000 is 3e9, above the largest 32-bit integer 2147483647, so the value must come
    // back as it went in.
    EXPECT_EQ(Quantize(3.0e6f, 1000.0f), 3.0e6f);
    EXPECT_EQ(Quantize(-3.0e6f, 1000.0f), -3.0e6f);
    EXPECT_TRUE(std::isnan(Quantize(NAN, 1000.0f)));
    EXPECT_EQ(Quantize(2000.1234f, 1000.0f), static_cast<float>(2000123) / 1000.0f);
}

// The vector's three components are quantised side by side; each must come
// out bit for bit as the scalar Quantize gives it, at the edges of the
// integer range, for signed zeros, infinities and NaN, and for ordinary values.
TEST(Quantize, VectorComponentsMatchTheScalarBitForBit) {
    // The values near 2147483 straddle 2^31 at factor 1000. In float arithmetic 2147483.5 * 1000
    // rounds to 2147483520, which still fits an int, while 2147483.75 * 1000 rounds to 2^31, one
    // too many; its negative, -2^31, does fit.
    std::vector<float> values = {0.0f,          -0.0f,         1.23456f,      -1.23456f,    0.0009f,
                                 -0.0009f,      2147483.5f,    -2147483.5f,   2147483.75f,  -2147483.75f,
                                 2147484.0f,    -2147484.0f,   3.0e6f,        -3.0e6f,      1.0e-30f,
                                 INFINITY,      -INFINITY,     NAN,           250000.123f,  -4400.0625f};
    // A fixed seed gives the same values on every run, so a failure can be repeated. The unsigned
    // multiplication below wraps by definition.
    unsigned state = 12345;
    // The upper 24 bits divided by 2^24 give a fraction from 0 to below 1. Shifted by -0.5 and
    // scaled by up to 2^25, it reaches magnitudes of 2^24.
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        // Values over the whole range the walk meets, and beyond it.
        values.push_back(std::ldexp(static_cast<float>(state >> 8) / 16777216.0f - 0.5f, static_cast<int>(state % 26)));
    }
    for (float factor : {1000.0f, 100.0f, 3.0f}) {
        // The window moves by one value, not three, so apart from those at the ends every value is
        // tried as x, as y and as z.
        for (std::size_t i = 0; i + 2 < values.size(); ++i) {
            Vector3 v(values[i], values[i + 1], values[i + 2]);
            v.Quantize(factor);
            SCOPED_TRACE(testing::Message() << values[i] << " " << values[i + 1] << " " << values[i + 2] << " by " << factor);
            // Bits are compared because float equality would reject a matching NaN and accept -0
            // for +0.
            EXPECT_EQ(std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(Quantize(values[i], factor)));
            EXPECT_EQ(std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(Quantize(values[i + 1], factor)));
            EXPECT_EQ(std::bit_cast<uint32_t>(v.z), std::bit_cast<uint32_t>(Quantize(values[i + 2], factor)));
        }
    }
}

TEST(Position, QuantizedCutsEveryAxis) {
    const Position p(1.23456f, -1.23456f, 0.0009f, -2.0005f, 5.5555f, -0.0001f);
    const Position q = p.Quantized(kQuantizeFactor);
    EXPECT_EQ(q, Position(1.234f, -1.234f, 0.0f, -2.0f, 5.555f, 0.0f));
    EXPECT_EQ(p.x, 1.23456f);  // the source is unchanged
    Position r = p;
    // The in-place form changes r and also returns the result, so both the returned value and r
    // itself are checked.
    EXPECT_EQ(r.Quantize(kQuantizeFactor), q);
    EXPECT_EQ(r, q);
}

TEST(Position, NearlyEqualIsStrictlyBelowTolerance) {
    const Position origin;
    // The default tolerance is 0.001, and a distance equal to it already counts as different.
    EXPECT_FALSE(origin.NearlyEqual(Position(0.001f, 0, 0, 0, 0, 0)));
    EXPECT_TRUE(origin.NearlyEqual(Position(0.0009f, 0, 0, 0, 0, 0)));
    // The distance is over all six axes.
    EXPECT_TRUE(origin.NearlyEqual(Position(0, 0, 0, 0, 0, 0.0009f)));
    // Each axis is below the tolerance, but together they give sqrt(3) * 0.0006, about 0.00104.
    // With 0.0005 the distance is about 0.00087.
    EXPECT_FALSE(origin.NearlyEqual(Position(0.0006f, 0.0006f, 0, 0, 0, 0.0006f)));
    EXPECT_TRUE(origin.NearlyEqual(Position(0.0005f, 0.0005f, 0, 0, 0, 0.0005f)));
}

TEST(Position, ConstructorsAndAxes) {
    const Position fromVec(Vector3(1, 2, 3));
    EXPECT_EQ(fromVec, Position(1, 2, 3, 0, 0, 0));
    const Position fromPoint(Point(4, 5));
    EXPECT_EQ(fromPoint, Position(4, 5, 0, 0, 0, 0));
    EXPECT_EQ(Position(7.0f), Position(7, 7, 7, 7, 7, 7));
    Position p(1, 2, 3, 4, 5, 6);
    // The index runs through x, y, z, a, b, c, so p[4] below is b.
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        EXPECT_EQ(p[axis], static_cast<float>(axis + 1));
    }
    p[4] = 9;
    EXPECT_EQ(p.b, 9.0f);
    EXPECT_THROW(p[6] = 1, std::out_of_range);
    // as_const picks the const overload, which must check its range separately from the writable
    // one.
    EXPECT_THROW(static_cast<void>(std::as_const(p)[-1]), std::out_of_range);
    EXPECT_EQ(p.c, 6.0f);
    // Fill overwrites p itself; the next line relies on that and shows that equality has no
    // tolerance.
    EXPECT_EQ(p.Fill(2), Position(2.0f));
    EXPECT_NE(p, Position(2, 2, 2, 2, 2, 2.0001f));
}

TEST(Position, Lengths) {
    const Position p(3, 4, 12, 1, 2, 2);
    EXPECT_FLOAT_EQ(p.LengthXYZ(), 13.0f);
    // The linear axes give 9 + 16 + 144 = 169, hence the 13 above; the rotary axes add 9, for 178.
    EXPECT_FLOAT_EQ(p.LengthSquared(), 9 + 16 + 144 + 1 + 4 + 4);
    EXPECT_FLOAT_EQ(p.Length(), std::sqrt(178.0f));
    EXPECT_EQ(Position().Normalized(), Position());
    EXPECT_FLOAT_EQ(p.Normalized().Length(), 1.0f);
    EXPECT_EQ(p.XYZ(), Vector3(3, 4, 12));
    EXPECT_EQ(p.XY().x, 3.0f);
    EXPECT_EQ(p.XY().y, 4.0f);
}

TEST(GeometryText, PointAndPositionRoundTrip) {
    EXPECT_EQ(Point(1.5f, -2.25f).ToText(), "1.500000,-2.250000");
    EXPECT_EQ(Position(1, 2, 3, 4, 5, -6.5f).ToText(), "1.000000,2.000000,3.000000,4.000000,5.000000,-6.500000");
    const auto p = Point::FromText("3.25,-4");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->x, 3.25f);
    EXPECT_EQ(p->y, -4.0f);
    EXPECT_FALSE(Point::FromText("3.25").has_value());
    EXPECT_FALSE(Point::FromText("").has_value());
    // The round trip is exact only because these values fit in the six decimals that are written.
    const auto q = Position::FromText(Position(1, 2, 3, 4, 5, -6.5f).ToText());
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(*q, Position(1, 2, 3, 4, 5, -6.5f));
    EXPECT_FALSE(Position::FromText("1,2,3,4,5").has_value());
}

TEST(Boxes, EmptyBoxTakesFirstPoint) {
    Rect r;
    EXPECT_TRUE(r.IsEmpty());
    // An empty box is inside out, with min far above max, so the first point replaces both corners
    // and an empty box added to another never wins a comparison. Coordinates beyond 1e15 would
    // break this.
    EXPECT_EQ(r.min.x, 1e15f);
    EXPECT_EQ(r.max.y, -1e15f);
    // 1e15 has no exact float; this is the nearest one.
    EXPECT_EQ(static_cast<double>(r.min.x), 999999986991104.0);
    r.Grow(Point(3, 4));
    // A box of a single point has no extent but is not empty.
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_EQ(r.min.x, 3.0f);
    EXPECT_EQ(r.min.y, 4.0f);
    EXPECT_EQ(r.max.x, 3.0f);
    EXPECT_EQ(r.max.y, 4.0f);
    r.Grow(Point(-1, 10));
    EXPECT_EQ(r.min.x, -1.0f);
    EXPECT_EQ(r.max.y, 10.0f);
    // An empty box added to a box changes nothing.
    Rect copy = r;
    copy.Grow(Rect());
    EXPECT_EQ(copy.min.x, r.min.x);
    EXPECT_EQ(copy.max.x, r.max.x);

    Box3 b;
    EXPECT_TRUE(b.IsEmpty());
    b.Grow(Vector3(1, 2, 3));
    EXPECT_EQ(b.min, Vector3(1, 2, 3));
    EXPECT_EQ(b.max, Vector3(1, 2, 3));
    Box3 other;
    other.Grow(Vector3(-5, 0, 9));
    b.Grow(other).Grow(Box3());
    EXPECT_EQ(b.min, Vector3(-5, 0, 3));
    EXPECT_EQ(b.max, Vector3(1, 2, 9));
}

TEST(Vectors, ZeroLengthNormalizeGivesNoNaN) {
    Point p;
    p.Normalize();
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    Vector3 v;
    v.Normalize();
    EXPECT_EQ(v, Vector3());
    Vector3 w(0, 3, 4);
    w.Normalize();
    ExpectVec(w, 0, 0.6f, 0.8f);
    EXPECT_EQ(Point64().Normalized().x, 0.0f);
    EXPECT_EQ(Quaternion().Normalized(), Quaternion());
    EXPECT_EQ(Quaternion().Inverse(), Quaternion());
}

TEST(Vectors, PointOperations) {
    const Point a(3, 4);
    EXPECT_FLOAT_EQ(a.Length(), 5.0f);
    EXPECT_FLOAT_EQ(a.Dot(Point(2, -1)), 2.0f);
    const Point prod = a * Point(2, 3);
    EXPECT_EQ(prod.x, 6.0f);
    EXPECT_EQ(prod.y, 12.0f);
    const Point r = Point(1, 0).Rotated(1, 0);  // 90 degrees counter-clockwise
    EXPECT_NEAR(r.x, 0.0f, 1e-7);
    EXPECT_NEAR(r.y, 1.0f, 1e-7);
    // The tolerance lies between 0.004 and 0.006.
    EXPECT_TRUE(a.AlmostEqual(Point(3.004f, 4)));
    EXPECT_FALSE(a.AlmostEqual(Point(3.006f, 4)));
}

TEST(Vectors, CrossAndRotatedZ) {
    ExpectVec(Vector3::Cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), 0, 0, 1);
    ExpectVec(Vector3::Cross(Vector3(0, 1, 0), Vector3(1, 0, 0)), 0, 0, -1);
    ExpectVec(Vector3(1, 0, 7).RotatedZ(1, 0), 0, 1, 7);
    ExpectVec(Vector3(2.0f), 2, 2, 2);
}

TEST(Vectors, DistanceToSegmentClampsFoot) {
    const Vector3 a(0, 0, 0);
    const Vector3 b(10, 0, 0);
    EXPECT_FLOAT_EQ(Vector3(5, 3, 4).DistanceToSegment(a, b), 5.0f);
    // The foot of the perpendicular would fall at x = -3, outside the segment, so the distance is
    // taken to the end a: sqrt(9 + 16) = 5. Without the clamp it would be 4.
    EXPECT_FLOAT_EQ(Vector3(-3, 4, 0).DistanceToSegment(a, b), 5.0f);
    EXPECT_FLOAT_EQ(Vector3(13, 4, 0).DistanceToSegment(a, b), 5.0f);
    EXPECT_FLOAT_EQ(Vector3(3, 4, 0).DistanceToSegment(a, a), 5.0f);  // degenerate segment
}

// The angle is the counter-clockwise sweep seen from the tip of the normal, so reversing the
// normal turns a quarter into three quarters. No sweep at all is reported as a full turn, never as
// 0.
TEST(Vectors, AngleTo) {
    struct Case {
        const char* name;
        Vector3 from, to, normal;
        double angle;
    };
    const Case kCases[] = {
        {"same vector is a full turn", {1, 0, 0}, {1, 0, 0}, {0, 0, 1}, kTwoPi},
        {"same vector, other normal", {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, kTwoPi},
        {"quarter ccw", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, kPi / 2},
        {"quarter seen from below", {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 3 * kPi / 2},
        {"half", {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, kPi},
        {"lengths do not matter", {5, 0, 0}, {0, 0.5f, 0}, {0, 0, 1}, kPi / 2},
        {"zero vector is a full turn", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, kTwoPi},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const float a = c.from.AngleTo(c.to, c.normal);
        EXPECT_FALSE(std::isnan(a));
        EXPECT_NEAR(a, c.angle, 2e-6);
    }
}

TEST(Vectors, AngleToNearlyParallelUnitVectorsIsNotNaN) {
    // Unit vectors whose float dot product rounds above 1.
    const Vector3 a(0.6f, 0.8f, 0.0f);
    const Vector3 b(0.6000001f, 0.7999999f, 0.0f);
    const float angle = a.AngleTo(b, Vector3(0, 0, 1));
    EXPECT_FALSE(std::isnan(angle));
    // The tolerance is wide because the cosine is flat near zero: an error of 1e-7 in the dot
    // product can move the angle by about 4e-4.
    EXPECT_NEAR(angle, kTwoPi, 1e-3);  // a sweep of (nearly) zero is a full turn
}

TEST(Matrix4, IdentityAndRotationOrder) {
    Matrix4 m;
    Vector3 p(1, 2, 3);
    m.Transform(p);
    ExpectVec(p, 1, 2, 3);

    // Each call acts after those before it: (1, 0, 0) moves to (11, 0, 0) and then turns to (0,
    // 11, 0). The opposite order would give (10, 1, 0).
    m.Translate(Vector3(10, 0, 0));
    m.RotateZ(1, 0);
    Vector3 q(1, 0, 0);
    m.Transform(q);
    ExpectVec(q, 0, 11, 0);  // the rotation acts after the translation
    // Elements 12 to 14 hold the translation. The later rotation has turned it too, so the 10 now
    // stands in y.
    EXPECT_EQ(m.m[13], 10.0f);
}

// The direction is opposite to the usual right-handed turn about Y, which takes X to -Z.
TEST(Matrix4, RotateYTurnsXTowardZ) {
    Matrix4 m;
    m.RotateY(1, 0);
    Vector3 x(1, 0, 0);
    Vector3 z(0, 0, 1);
    m.Transform(x);
    m.Transform(z);
    ExpectVec(x, 0, 0, 1);
    ExpectVec(z, -1, 0, 0);
}

TEST(Matrix4, RotateXAndPositionKeepsRotaryAxes) {
    Matrix4 m;
    m.RotateX(1, 0);
    Position p(0, 1, 0, 7, 8, 9);
    m.Transform(p);
    EXPECT_NEAR(p.y, 0.0f, 1e-7);
    EXPECT_NEAR(p.z, 1.0f, 1e-7);
    // The matrix moves only x, y and z; the rotary axes pass through as they are.
    EXPECT_EQ(p.a, 7.0f);
    EXPECT_EQ(p.c, 9.0f);
    Matrix4 t(Vector3(1, 2, 3));
    Point pt(1, 1);
    t.Transform(pt);
    EXPECT_EQ(pt.x, 2.0f);
    EXPECT_EQ(pt.y, 3.0f);
}

TEST(Matrix4, DirectionToZAndBack) {
    Matrix4 up;
    up.RotateDirectionToZ(Vector3(0, 0, 1));
    // A direction already along Z must give the exact identity, with no rounding left in it.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(up.m[i], Matrix4().m[i]) << i;
    }

    // All are unit vectors, as the comparison with (0, 0, 1) needs. (0, 0, -1) is the special
    // case: it is opposite to Z, so a cross product with Z gives no axis to turn about.
    const Vector3 dirs[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0.6f, 0, 0.8f}, {0.48f, 0.6f, 0.64f}, {-1, 0, 0}};
    for (const Vector3& d : dirs) {
        SCOPED_TRACE(testing::Message() << d.x << "," << d.y << "," << d.z);
        Matrix4 toZ;
        toZ.RotateDirectionToZ(d);
        Vector3 v = d;
        toZ.Transform(v);
        ExpectVec(v, 0, 0, 1, 1e-6f);

        Matrix4 fromZ;
        fromZ.RotateZToDirection(d);
        Vector3 z(0, 0, 1);
        fromZ.Transform(z);
        ExpectVec(z, d.x, d.y, d.z, 1e-6f);
    }
}

TEST(Matrix4, ProductScaleAndInverse) {
    Matrix4 m;
    m.RotateZ(0.6f, 0.8f);
    m.Scale(Vector3(2, 3, 4));
    m.Translate(Vector3(5, -6, 7));
    Matrix4 inv;
    ASSERT_TRUE(m.Inverse(inv));
    const Matrix4 id = m * inv;
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(id.m[i], Matrix4().m[i], 1e-5f) << i;
    }
    Vector3 p(1, 2, 3);
    m.Transform(p);
    inv.Transform(p);
    ExpectVec(p, 1, 2, 3, 1e-5f);

    Matrix4 singular;
    // A zero scale in y flattens space, so no inverse exists. Inverse must return false and leave
    // its output argument alone.
    singular.Scale(Vector3(1, 0, 1));
    Matrix4 untouched(Vector3(9, 9, 9));
    EXPECT_FALSE(singular.Inverse(untouched));
    EXPECT_EQ(untouched.m[12], 9.0f);
}

TEST(Quaternion, RotateAboutAxis) {
    const Quaternion q = Quaternion::FromAxisAngle(static_cast<float>(kPi / 2), Vector3(0, 0, 1));
    Vector3 v(1, 0, 5);
    q.Rotate(v);
    ExpectVec(v, 0, 1, 5, 1e-6f);
    // Hamilton product: i * j = k.
    EXPECT_EQ(Quaternion(0, 1, 0, 0) * Quaternion(0, 0, 1, 0), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion(0, 0, 1, 0) * Quaternion(0, 1, 0, 0), Quaternion(0, 0, 0, -1));
    // Two quarter turns make a half turn; dividing one back off leaves a quarter.
    const Quaternion half = q * q;
    Vector3 u(1, 0, 0);
    half.Rotate(u);
    ExpectVec(u, -1, 0, 0, 1e-6f);
    const Quaternion back = half / q;
    EXPECT_NEAR(back.w, q.w, 1e-6f);
    EXPECT_NEAR(back.z, q.z, 1e-6f);
    EXPECT_FLOAT_EQ(Quaternion(1, 2, 2, 4).Norm(), 5.0f);
}

TEST(Point64, Arithmetic) {
    const Point64 a(7, -3);
    EXPECT_EQ(a + Point64(1, 1), Point64(8, -2));
    EXPECT_EQ(-a, Point64(-7, 3));
    EXPECT_EQ(a * 3, Point64(21, -9));
    // Integer division cuts toward zero: -3 / 2 is -1, not -2.
    EXPECT_EQ(a / 2, Point64(3, -1));
    EXPECT_DOUBLE_EQ(Point64(3, 4).Length(), 5.0);
    EXPECT_FLOAT_EQ(Point64(3, 4).Normalized().x, 0.6f);
}

}  // namespace
