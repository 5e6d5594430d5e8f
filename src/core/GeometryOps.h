#pragma once
// Tolerant geometry tests and constructions on lines and arcs, mostly in the XY
// plane. They hold no state (except the decimals of RoundPoint). Each one's
// tolerance, orientation and degenerate cases are part of its contract: callers
// compare the results of different functions against each other.
//
// Conventions:
// - An arc in the plane is start, end, centre and a clockwise flag (clockwise
//   seen from +Z, from start to end); a caller holding a normal passes normal.z < 0.
// - An arc in space is start, end, centre and a normal; it runs
//   counter-clockwise about the normal (right-hand rule).
// - Angles are radians; a full turn is the float 2*pi (6.2831855).
// - Tolerances: 0.001 mm for on the circle, same point and on the line; 0.1 for
//   the determinant below which two lines count as parallel; -0.01 to 1.01 for
//   the parameter of a point on a segment.
// - Degenerate input (a zero-length segment, a zero radius, legs on one line)
//   gives finite results, never NaN; each function says what it gives.

#include <cstdint>
#include <vector>

#include "core/GeometryTypes.h"

// Counter-clockwise angle in [0, 2*pi) from vector 1 to vector 2; a zero vector has angle 0.
float CcwAngle(float x1, float y1, float x2, float y2);
inline float CcwAngle(const Point& v1, const Point& v2) { return CcwAngle(v1.x, v1.y, v2.x, v2.y); }

// True when turning from a to b goes clockwise or not at all (collinear):
// the z of the cross product a x b is <= 0, i.e. a.y*b.x - b.y*a.x >= 0.
bool IsClockwise(const Point& a, const Point& b);

// The foot of the perpendicular from p on the line a-b, when it lies on the
// segment (0.001 margins). distance and foot are written only when true.
[[nodiscard]] bool ProjectPointOnSegment(const Point& a, const Point& b, const Point& p, float& distance,
                                         Point& foot);

// p lies on the arc: within 0.001 of its radius and inside its sweep (start and
// end included). Start and end within 0.001 make a full circle.
bool IsPointOnArc(const Point& start, const Point& end, const Point& centre, bool clockwise, const Point& p);

// The point of the arc nearest p, with its distance. False when neither radial
// candidate lies on the arc. With p within GeometryTolerance of the centre every
// point is equally near: the start point is given, at distance r (false when r is 0).
[[nodiscard]] bool NearestPointOnArc(const Point& start, const Point& end, const Point& centre, bool clockwise,
                                     const Point& p, float& distance, Point& point);

// Intersection of the infinite lines a1-a2 and b1-b2; false (out untouched) when
// the absolute determinant is below 0.1, so lines through very close points count as parallel.
[[nodiscard]] bool IntersectLines(const Point& a1, const Point& a2, const Point& b1, const Point& b2, Point& out);

// Unit left normal (-dy, dx) of the direction a to b; (0, 0) when a == b.
Point SegmentNormal(const Point& a, const Point& b);

// Points where the segment p1-p2 meets the circle, in order along the segment;
// returns how many were written (0, 1 or 2). Parameters from -0.01 to 1.01
// count, so a segment ending just short of the circle still meets it. A
// zero-length segment meets nothing.
int IntersectSegmentCircle(const Point& p1, const Point& p2, const Point& centre, float radius, Point& out1,
                           Point& out2);

// Appends steps + 1 points of the arc to out (only the end when steps <= 0): the
// start, steps - 1 points between, and the end exactly. Equal start and end
// vectors walk the full circle. out is not cleared; it is returned.
std::vector<Point>& ArcToPoints(const Point& start, const Point& end, const Point& centre, bool clockwise,
                                int steps, std::vector<Point>& out);
// The same into a new list.
std::vector<Point> ArcToPoints(const Point& start, const Point& end, const Point& centre, bool clockwise,
                               int steps);

// Box of the 17 points of the arc at 16 steps: it can fall short of the true
// extreme by the sagitta of one step.
Rect ArcBounds(const Point& start, const Point& end, const Point& centre, bool clockwise);

// Round corner of the given radius between the legs corner-p1 and corner-p2, in
// their plane: the tangent points on each leg, the centre, and the normal about
// which the arc from tangent1 to tangent2 goes the short way round the corner.
// Legs of zero length or on one line have no fillet: every point is the corner
// and the normal is zero.
void FilletCorner(const Vector3& p1, const Vector3& corner, const Vector3& p2, float radius, Vector3& tangent1,
                  Vector3& tangent2, Vector3& centre, Vector3& normal);

// Length of the arc in its own plane; start == end is the full circumference.
float ArcLength(const Vector3& start, const Vector3& end, const Vector3& centre, const Vector3& normal);

// The point reached after length (mm) along the arc from start about normal;
// a, b, c are taken from start. A zero radius gives start.
Position ArcPointAtLength(const Position& start, const Vector3& centre, const Vector3& normal, float length);

// Where the two lines from the origin touch the circle. With no solution (the
// origin inside the circle) p1 and p2 keep what they held.
void CircleTangentPointsFromOrigin(const Point& centre, float radius, Point& p1, Point& p2);

// centre + (cos, sin) * radius, computed in double.
Point PolarPoint(const Point& centre, double radius, double angle);

// b lies on the straight segment a-c: the detour through b (six-axis lengths)
// is below GeometryTolerance / 10.
bool IsBetween(const Position& a, const Position& b, const Position& c);

// Centre of the circle through three points; false when the perpendicular
// bisectors count as parallel (IntersectLines' 0.1 limit).
[[nodiscard]] bool CircleCentre(const Point& p1, const Point& p2, const Point& p3, Point& centre);

// (x, y) lies inside or on the ellipse about the origin; false when a half axis is <= 0.
bool PointInEllipse(float halfWidth, float halfHeight, float x, float y);

// min(max(value, min), max).
float Clamp(float value, float min, float max);

// ---- Helpers the rest of the program does not call -------------------------------

// Orientation of a, b, c: 1 counter-clockwise, -1 clockwise, 0 on one line.
int Orientation(const Point& a, const Point& b, const Point& c);

// The point at distance from `from` toward `to`; `from` itself when the two coincide.
Point PointToward(const Point& from, const Point& to, float distance);

// Distance from p to the infinite line through a and b (to a when a == b), and
// whether it is at most maxDistance.
bool IsNearLine(const Point& a, const Point& b, const Point& p, float maxDistance, float& distance);
bool IsNearLine(const Vector3& a, const Vector3& b, const Vector3& p, float maxDistance, float& distance);

// p lies within tolerance of the segment a-b.
bool IsOnSegment(const Point& a, const Point& b, const Point& p, float tolerance);

// Foot of the perpendicular from p on the line a-b, without a range test
// (ProjectPointOnSegment's construction).
Point PerpendicularFoot(const Point& a, const Point& b, const Point& p);

// The radial candidate of NearestPointOnArc: the point of the circle toward p
// when the arc is a full circle or that point lies on the arc, else the opposite one.
Point NearestArcCandidate(const Point& start, const Point& end, const Point& centre, bool clockwise,
                          const Point& p);

// Three points on one line (cross product below 1e-9, in double).
bool IsCollinear(const Point& a, const Point& b, const Point& c);

// Region-code bits of the segment clipper.
enum ClipRegion : int {
    ClipLeft = 1,
    ClipRight = 2,
    ClipBelow = 4,
    ClipAbove = 8,
    ClipKept = ClipLeft | ClipRight | ClipBelow | ClipAbove,
};
// Clips the segment (x1, y1)-(x2, y2) to the rectangle [xMin, xMax] x [yMin, yMax]:
// 0 when it lies wholly outside, ClipKept when a part remains, the end points
// then replaced by the clipped ones.
int ClipSegment(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t xMin, int32_t yMin, int32_t xMax,
                int32_t yMax);

// p moved by minus the cross product of normal with its offset from centre
// (x, y, z; a, b, c kept).
Position OffsetAroundNormal(const Position& p, const Vector3& centre, const Vector3& normal);

// Speed allowed through a corner: with d the dot product of the unit
// directions in and out and s = sqrt((1 - d)/2) (sine of half the turn), the
// result is k1*k2*s/(1 - s) capped at max. A join that is practically
// straight (d > 0.9999) needs no slow-down and returns max outright.
float CorneringLimit(float dot, float k1, float k2, float max);

// sqrt((a^2 + b^2)/2 + c*d); 0 when the sum is negative.
float MeanSquareRoot(float a, float b, float c, float d);

// Rounds both coordinates half up to the decimals set by SetRoundDecimals
// (default 3): (int)(v*10^n + 0.5)/10^n.
Point RoundPoint(const Point& p);
// Sets the decimals of RoundPoint (process-wide); returns the previous number.
int SetRoundDecimals(int decimals);
