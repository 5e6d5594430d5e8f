#include "core/GeometryOps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>


namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kParallelDeterminant = 0.1f;
constexpr float kSegmentParamMin = -0.01f;
constexpr float kSegmentParamMax = 1.01f;
constexpr int kArcBoundsSteps = 16;

// Decimals of RoundPoint.
std::atomic<int> roundDecimals{3};

}  // namespace

float CcwAngle(float x1, float y1, float x2, float y2) {
    float a1 = std::atan2(y1, x1);
    if (a1 < 0.0f) {
        a1 += kTwoPi;
    }
    float a2 = std::atan2(y2, x2);
    if (a2 < 0.0f) {
        a2 += kTwoPi;
    }
    float d = a2 - a1;
    if (d < 0.0f) {
        d += kTwoPi;
    }
    return d;
}

bool IsClockwise(const Point& a, const Point& b) { return a.y * b.x - b.y * a.x >= 0.0f; }

Point PerpendicularFoot(const Point& a, const Point& b, const Point& p) {
    if (a.x == b.x) {
        return {a.x, p.y};
    }
    const float k = (b.y - a.y) / (b.x - a.x);
    const double kd = k;
    const double c = static_cast<double>(a.y) - static_cast<double>(a.x) * kd;
    const double denom = kd * kd + 1.0;
    return {static_cast<float>((p.y * kd + p.x - c * kd) / denom),
            static_cast<float>((p.x * kd + p.y * kd * kd + c) / denom)};
}

bool ProjectPointOnSegment(const Point& a, const Point& b, const Point& p, float& distance, Point& foot) {
    const Point f = PerpendicularFoot(a, b, p);
    if (std::fabs((f.y - a.y) * (b.x - a.x) - (f.x - a.x) * (b.y - a.y)) > GeometryTolerance) {
        return false;
    }
    float lo, hi, v;
    if (std::fabs(a.x - b.x) > GeometryTolerance) {
        lo = std::min(a.x, b.x);
        hi = std::max(a.x, b.x);
        v = f.x;
    } else {
        lo = std::min(a.y, b.y);
        hi = std::max(a.y, b.y);
        v = f.y;
    }
    if (!(v > lo - GeometryTolerance && v < hi + GeometryTolerance)) {
        return false;
    }
    distance = (p - f).Length();
    foot = f;
    return true;
}

bool IsPointOnArc(const Point& start, const Point& end, const Point& centre, bool clockwise, const Point& p) {
    const float r = (start - centre).Length();
    if (std::fabs((p - centre).Length() - r) > GeometryTolerance) {
        return false;
    }
    if ((start - end).Length() < GeometryTolerance) {
        return true;  // a full circle
    }
    // Both angles are measured clockwise from the start: f to the end, g to p.
    const float f = CcwAngle(end - centre, start - centre);
    const float g = CcwAngle(p - centre, start - centre);
    if (clockwise) {
        return f >= g;
    }
    // Counter-clockwise, p lies on the arc when its clockwise angle from the start
    // reaches past the end; the start itself has g = 0 and is on the arc too.
    return f <= g || g == 0.0f;
}

bool NearestPointOnArc(const Point& start, const Point& end, const Point& centre, bool clockwise, const Point& p,
                       float& distance, Point& point) {
    const float r = (centre - start).Length();
    const float d = (p - centre).Length();
    if (d < GeometryTolerance) {
        if (r == 0.0f) {
            return false;
        }
        // Every arc point is equally near: take the start.
        point = start;
        distance = r;
        return true;
    }
    Point u = p - centre;
    u.Normalize();
    const Point p1 = centre + u * r;
    const Point p2 = centre - u * r;
    Point found;
    if (IsPointOnArc(start, end, centre, clockwise, p1)) {
        found = p1;
    } else if (IsPointOnArc(start, end, centre, clockwise, p2)) {
        found = p2;
    } else {
        return false;
    }
    point = found;
    distance = (p - found).Length();
    return true;
}

Point NearestArcCandidate(const Point& start, const Point& end, const Point& centre, bool clockwise,
                          const Point& p) {
    const float r = (centre - start).Length();
    Point u = p - centre;
    u.Normalize();
    const Point p1 = centre + u * r;
    const bool fullCircle = (start - end).Length() < GeometryTolerance;
    if (fullCircle || IsPointOnArc(start, end, centre, clockwise, p1)) {
        return p1;
    }
    return centre - u * r;
}

bool IntersectLines(const Point& a1, const Point& a2, const Point& b1, const Point& b2, Point& out) {
    // In double: far from the origin the products below are millions, and in
    // single precision their difference lost whole hundredths of a millimetre
    // (a kerf corner 0.03 mm off left the offset contour open).
    const double ax = static_cast<double>(a1.x) - a2.x, ay = static_cast<double>(a1.y) - a2.y;
    const double bx = static_cast<double>(b1.x) - b2.x, by = static_cast<double>(b1.y) - b2.y;
    const double det = ax * by - bx * ay;
    if (std::fabs(det) < kParallelDeterminant) {
        return false;
    }
    const double h = static_cast<double>(a1.x) * a2.y - static_cast<double>(a1.y) * a2.x;
    const double l = static_cast<double>(b1.x) * b2.y - static_cast<double>(b1.y) * b2.x;
    out.x = static_cast<float>((h * bx - l * ax) / det);
    out.y = static_cast<float>((h * by - l * ay) / det);
    return true;
}

Point SegmentNormal(const Point& a, const Point& b) {
    Point n = b - a;
    n.Normalize();
    return {-n.y, n.x};
}

int IntersectSegmentCircle(const Point& p1, const Point& p2, const Point& centre, float radius, Point& out1,
                           Point& out2) {
    const Point d = p2 - p1;
    const Point f = p1 - centre;
    const float a = d.Dot(d);
    if (a == 0.0f) {
        return 0;
    }
    const float b = f.Dot(d);
    const float c = f.Dot(f) - radius * radius;
    const double disc = static_cast<double>(b) * b - static_cast<double>(c) * a;
    if (disc < 0.0) {
        return 0;
    }
    const double s = std::sqrt(disc);
    const double t1 = (-b - s) / a;
    const double t2 = (s - b) / a;
    Point* outs[2] = {&out1, &out2};
    int count = 0;
    for (const double t : {t1, t2}) {
        if (t >= kSegmentParamMin && t <= kSegmentParamMax) {
            *outs[count++] = p1 + d * static_cast<float>(t);
        }
    }
    return count;
}

namespace {

// The turn from one point of an arc's walk to the next, seen from the centre:
// the sweep from vs to ve (a whole turn when they meet) split into steps,
// negative for an anticlockwise arc.
double ArcStep(const Point& vs, const Point& ve, bool clockwise, int steps) {
    float sweep;
    if (vs.x == ve.x && vs.y == ve.y) {
        sweep = kTwoPi;
    } else {
        sweep = clockwise ? CcwAngle(ve, vs) : CcwAngle(vs, ve);
    }
    const double step = static_cast<double>(sweep) / steps;
    return clockwise ? step : -step;
}

// Calls visit with the arc's points: start and the points after it, one step
// of the sweep apart (steps of them in all), then end. Both the point list and
// the box of an arc come from this one walk.
template <class Visit>
void WalkArc(const Point& start, const Point& end, const Point& centre, bool clockwise, int steps,
             const Visit& visit) {
    const Point vs = start - centre;
    const Point ve = end - centre;
    if (steps > 0) {
        const double step = ArcStep(vs, ve, clockwise, steps);
        const double sn = std::sin(step);
        const double cs = std::cos(step);
        Point v = vs;
        for (int i = 0; i < steps; ++i) {
            visit(centre + v);
            // A turn by -step: clockwise for a positive step.
            const double x = v.x * cs + v.y * sn;
            const double y = v.y * cs - v.x * sn;
            v = {static_cast<float>(x), static_cast<float>(y)};
        }
    }
    visit(end);
}

}  // namespace

std::vector<Point>& ArcToPoints(const Point& start, const Point& end, const Point& centre, bool clockwise,
                                int steps, std::vector<Point>& out) {
    if (steps > 0) {
        out.reserve(out.size() + static_cast<size_t>(steps) + 1);
    }
    WalkArc(start, end, centre, clockwise, steps, [&out](const Point& p) { out.push_back(p); });
    return out;
}

std::vector<Point> ArcToPoints(const Point& start, const Point& end, const Point& centre, bool clockwise,
                               int steps) {
    std::vector<Point> out;
    ArcToPoints(start, end, centre, clockwise, steps, out);
    return out;
}

Rect ArcBounds(const Point& start, const Point& end, const Point& centre, bool clockwise) {
    // Every arc in a program gets a box, and most are drawn only once: no
    // list of points for it.
    Rect box;
    WalkArc(start, end, centre, clockwise, kArcBoundsSteps, [&box](const Point& p) { box.Grow(p); });
    return box;
}

void FilletCorner(const Vector3& p1, const Vector3& corner, const Vector3& p2, float radius, Vector3& tangent1,
                  Vector3& tangent2, Vector3& centre, Vector3& normal) {
    Vector3 u1 = p1 - corner;
    Vector3 u2 = p2 - corner;
    u1.Normalize();
    u2.Normalize();
    Vector3 n = Vector3::Cross(u1, u2);
    n.Normalize();
    const float theta = std::acos(std::clamp(u1.Dot(u2), -1.0f, 1.0f));
    const float half = std::sin(theta / 2.0f);
    if (n == Vector3() || half == 0.0f) {
        // A zero leg or legs on one line: no circle touches both.
        tangent1 = tangent2 = centre = corner;
        normal = Vector3();
        return;
    }
    Vector3 w1 = Vector3::Cross(u1, -n);
    w1.Normalize();
    const float d = std::sin(kHalfPi - theta / 2.0f) * radius / half;
    tangent1 = corner + u1 * d;
    tangent2 = corner + u2 * d;
    centre = tangent1 + w1 * radius;
    normal = -n;
}

float ArcLength(const Vector3& start, const Vector3& end, const Vector3& centre, const Vector3& normal) {
    const float r = (start - centre).Length();
    const float sweep = (start - centre).AngleTo(end - centre, normal);
    if (!(sweep > 0.001f)) {
        return kTwoPi * r;
    }
    return r * sweep;
}

Position ArcPointAtLength(const Position& start, const Vector3& centre, const Vector3& normal, float length) {
    Vector3 v = start.XYZ() - centre;
    const float r = v.Length();
    if (r == 0.0f) {
        return start;
    }
    const float angle = length / (r * kTwoPi) * kTwoPi;
    Quaternion::FromAxisAngle(angle, normal).Rotate(v);
    const Vector3 p = centre + v;
    return {p.x, p.y, p.z, start.a, start.b, start.c};
}

void CircleTangentPointsFromOrigin(const Point& centre, float radius, Point& p1, Point& p2) {
    const float cx = centre.x;
    const float cy = centre.y;
    const float d2 = cx * cx + cy * cy;
    // The origin inside the circle (or at its centre) has no tangent lines.
    if (!(d2 > 0.0f && d2 >= radius * radius)) {
        return;
    }
    const float s = std::sqrt(d2 - radius * radius);  // tangent length
    // A touch point T sees the centre at a right angle: T.C = s^2 and |T| = s,
    // so T = (s^2/d2) C -+ (s r/d2) (-cy, cx). Taking the angles at the centre
    // from acos alone (and pairing the four signed candidates by their
    // distance) picked mirror images for a circle straight above, below or
    // beside the origin.
    const float along = s * s / d2;
    const float across = s * radius / d2;
    const Point base = centre * along;
    const Point side(-cy * across, cx * across);
    // The touch point of the angle acos((s*cy - r*cx)/d2), then that of
    // acos((-s*cy - r*cx)/d2); the one whose angle at the centre is negative
    // ranks after the other's positive angle.
    const Point first = base - side;
    const Point second = base + side;
    const bool firstBelow = first.y < cy;
    const bool secondBelow = second.y < cy;
    if (firstBelow && !secondBelow) {
        p1 = second;
        p2 = first;
    } else {
        p1 = first;
        p2 = second;
    }
}

Point PolarPoint(const Point& centre, double radius, double angle) {
    return {static_cast<float>(centre.x + std::cos(angle) * radius),
            static_cast<float>(centre.y + std::sin(angle) * radius)};
}

bool IsBetween(const Position& a, const Position& b, const Position& c) {
    const float excess = (b - a).Length() + (c - b).Length() - (c - a).Length();
    return std::fabs(excess) < GeometryTolerance / 10.0f;
}

bool CircleCentre(const Point& p1, const Point& p2, const Point& p3, Point& centre) {
    const Point d1 = p2 - p1;
    const Point d2 = p3 - p2;
    const Point m1 = (p1 + p2) * 0.5f;
    const Point m2 = (p2 + p3) * 0.5f;
    return IntersectLines(m1, m1 + Point(-d1.y, d1.x), m2, m2 + Point(-d2.y, d2.x), centre);
}

bool PointInEllipse(float halfWidth, float halfHeight, float x, float y) {
    if (halfWidth <= 0.0f || halfHeight <= 0.0f) {
        return false;
    }
    return x * x / (halfWidth * halfWidth) + y * y / (halfHeight * halfHeight) <= 1.0f;
}

float Clamp(float value, float min, float max) { return std::min(std::max(value, min), max); }

int Orientation(const Point& a, const Point& b, const Point& c) {
    const float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return cross > 0.0f ? 1 : (cross < 0.0f ? -1 : 0);
}

Point PointToward(const Point& from, const Point& to, float distance) {
    Point dir = to - from;
    dir.Normalize();
    return from + dir * distance;
}

bool IsNearLine(const Point& a, const Point& b, const Point& p, float maxDistance, float& distance) {
    const Point ab = b - a;
    const float len = ab.Length();
    const Point ap = p - a;
    distance = len > 0.0f ? std::fabs(ab.x * ap.y - ab.y * ap.x) / len : ap.Length();
    return distance <= maxDistance;
}

bool IsNearLine(const Vector3& a, const Vector3& b, const Vector3& p, float maxDistance, float& distance) {
    const Vector3 ab = b - a;
    const float len = ab.Length();
    const Vector3 ap = p - a;
    distance = len > 0.0f ? Vector3::Cross(ab, ap).Length() / len : ap.Length();
    return distance <= maxDistance;
}

bool IsOnSegment(const Point& a, const Point& b, const Point& p, float tolerance) {
    const Vector3 q(p.x, p.y, 0.0f);
    return q.DistanceToSegment(Vector3(a.x, a.y, 0.0f), Vector3(b.x, b.y, 0.0f)) <= tolerance;
}

bool IsCollinear(const Point& a, const Point& b, const Point& c) {
    const double cross = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
    return std::fabs(cross) < 1e-9;
}

namespace {

int RegionCode(int64_t x, int64_t y, int64_t xMin, int64_t yMin, int64_t xMax, int64_t yMax) {
    int code = 0;
    if (x < xMin) {
        code |= ClipLeft;
    } else if (x > xMax) {
        code |= ClipRight;
    }
    if (y < yMin) {
        code |= ClipBelow;
    } else if (y > yMax) {
        code |= ClipAbove;
    }
    return code;
}

}  // namespace

int ClipSegment(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t xMin, int32_t yMin, int32_t xMax,
                int32_t yMax) {
    // 64-bit arithmetic: the products of two int32 spans overflow 32 bits.
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    int codeA = RegionCode(ax, ay, xMin, yMin, xMax, yMax);
    int codeB = RegionCode(bx, by, xMin, yMin, xMax, yMax);
    while (true) {
        if ((codeA | codeB) == 0) {
            break;
        }
        if ((codeA & codeB) != 0) {
            return 0;
        }
        const int out = codeA != 0 ? codeA : codeB;
        int64_t x = 0, y = 0;
        if (out & ClipAbove) {
            x = ax + (bx - ax) * (yMax - ay) / (by - ay);
            y = yMax;
        } else if (out & ClipBelow) {
            x = ax + (bx - ax) * (yMin - ay) / (by - ay);
            y = yMin;
        } else if (out & ClipRight) {
            y = ay + (by - ay) * (xMax - ax) / (bx - ax);
            x = xMax;
        } else {
            y = ay + (by - ay) * (xMin - ax) / (bx - ax);
            x = xMin;
        }
        if (out == codeA) {
            ax = x;
            ay = y;
            codeA = RegionCode(ax, ay, xMin, yMin, xMax, yMax);
        } else {
            bx = x;
            by = y;
            codeB = RegionCode(bx, by, xMin, yMin, xMax, yMax);
        }
    }
    x1 = static_cast<int32_t>(ax);
    y1 = static_cast<int32_t>(ay);
    x2 = static_cast<int32_t>(bx);
    y2 = static_cast<int32_t>(by);
    return ClipKept;
}

Position OffsetAroundNormal(const Position& p, const Vector3& centre, const Vector3& normal) {
    const Vector3 moved = p.XYZ() - Vector3::Cross(normal, p.XYZ() - centre);
    return {moved.x, moved.y, moved.z, p.a, p.b, p.c};
}

float CorneringLimit(float dot, float k1, float k2, float max) {
    if (dot > 0.9999f) {
        return max;
    }
    const float s = std::sqrt((1.0f - std::max(dot, -1.0f)) / 2.0f);
    if (s >= 1.0f) {
        return max;  // a full reversal: k/(1 - s) grows without bound
    }
    return std::min(max, k1 * k2 * s / (1.0f - s));
}

float MeanSquareRoot(float a, float b, float c, float d) {
    const float sum = (a * a + b * b) / 2.0f + c * d;
    return sum > 0.0f ? std::sqrt(sum) : 0.0f;
}

Point RoundPoint(const Point& p) {
    const int n = roundDecimals.load(std::memory_order_relaxed);
    const double scale = std::pow(10.0, n);
    auto round = [scale](float v) {
        const double scaled = v * scale + 0.5;
        // Outside the int range nothing is left to round.
        if (!(scaled > std::numeric_limits<int>::min() && scaled < std::numeric_limits<int>::max())) {
            return v;
        }
        return static_cast<float>(static_cast<int>(scaled) / scale);
    };
    return {round(p.x), round(p.y)};
}

int SetRoundDecimals(int decimals) { return roundDecimals.exchange(decimals, std::memory_order_relaxed); }
