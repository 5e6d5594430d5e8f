#pragma once
// The pieces of a raw kerf offset in double precision, for the removal of its
// invalid loops (OffsetLoops.cpp): lines and arcs, their boxes, where two
// of them cross, how far a point lies from one (LineArc.h), and a loop's area
// and length.
// Inline: the loop removal calls these for every pair of nearby pieces.
//
// Thread-safety: values and pure functions; they share nothing.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/Geometry.h"
#include "parts/LineArc.h"
#include "parts/ProfileOffsetter.h"

namespace offset_pieces {

using line_arc::Cross;
using line_arc::Dot;
using line_arc::kPi;
using line_arc::kTwoPi;
using line_arc::Length;
using line_arc::Vec;
// Points this close are one point (mm): well below the coordinate rounding.
inline constexpr double kSamePoint = 1e-4;
// Pieces shorter than this carry nothing worth cutting or testing.
inline constexpr double kShortest = 1e-6;

// Length(a) < limit (limit > 0), decided without the slow hypot whenever the
// square sum is clear of the limit by far more than its rounding; only a
// near tie asks hypot, so the answer is always hypot's.
[[gnu::noinline]] inline bool ShorterThanExactly(Vec a, double limit) { return Length(a) < limit; }
inline bool ShorterThan(Vec a, double limit) {
  const double squared = a.x * a.x + a.y * a.y;
  const double limitSquared = limit * limit;
  if (squared < limitSquared * (1 - 1e-9)) return true;
  if (squared > limitSquared * (1 + 1e-9)) return false;
  return ShorterThanExactly(a, limit);
}

// An axis-aligned box; closed, so boxes that touch intersect.
struct Box {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool Intersects(const Box& b) const { return minX <= b.maxX && b.minX <= maxX && minY <= b.maxY && b.minY <= maxY; }
  // p lies more than slack outside the box.
  bool Beyond(Vec p, double slack) const {
    return p.x < minX - slack || p.x > maxX + slack || p.y < minY - slack || p.y > maxY + slack;
  }
};
inline Vec FromPoint(const Point& p) { return {p.x, p.y}; }

// One line or arc in double precision; an arc runs from angle a0 through
// sweep radians (negative clockwise) on the circle of radius r about c.
struct Piece : line_arc::Shape {
  double a0 = 0;
  double length = 0;       // of a line, from s to e; set for whole pieces only
  std::size_t source = 0;  // index of the raw record it comes from

  Vec At(double t) const {
    if (t <= 0) return s;
    if (t >= 1) return e;
    if (isLine) return s + (e - s) * t;
    const double a = a0 + sweep * t;
    return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
  }
  // Parameter of a point known to lie on the circle; false off the arc.
  bool ArcParameter(Vec p, double& t) const {
    const double a = std::atan2(p.y - c.y, p.x - c.x);
    double d = a - a0;
    if (sweep >= 0) {
      while (d < 0) d += kTwoPi;
      while (d >= kTwoPi) d -= kTwoPi;
    } else {
      while (d > 0) d -= kTwoPi;
      while (d <= -kTwoPi) d += kTwoPi;
    }
    t = d / sweep;
    // Near the start, an angle just behind it reads as a whole turn.
    if (t > 1 && std::fabs(std::fabs(d) - kTwoPi) * r < kSamePoint) t = 0;
    const double slack = kSamePoint / std::max(std::fabs(sweep) * r, kShortest);
    return t >= -slack && t <= 1 + slack;
  }
  Box Bounds() const {
    if (isLine) return {std::min(s.x, e.x), std::min(s.y, e.y), std::max(s.x, e.x), std::max(s.y, e.y)};
    return {c.x - r, c.y - r, c.x + r, c.y + r};  // the whole circle: enough here
  }
};

// withLength: a line's length is computed (the crossing search needs it).
inline Piece MakePiece(const OffsetSegment& record, Vec start, std::size_t source, bool withLength = false) {
  Piece p;
  p.isLine = record.isLine;
  p.s = start;
  p.e = FromPoint(record.end);
  p.source = source;
  if (p.isLine) {
    if (withLength) p.length = Length(p.e - p.s);
  } else {
    p.c = FromPoint(record.centre);
    p.r = Length(p.e - p.c);
    p.a0 = std::atan2(p.s.y - p.c.y, p.s.x - p.c.x);
    const double a1 = std::atan2(p.e.y - p.c.y, p.e.x - p.c.x);
    double sweep = a1 - p.a0;
    if (record.clockwise) {
      while (sweep >= 0) sweep -= kTwoPi;
      while (sweep < -kTwoPi) sweep += kTwoPi;
    } else {
      while (sweep <= 0) sweep += kTwoPi;
      while (sweep > kTwoPi) sweep -= kTwoPi;
    }
    // Start and end on one point: a whole circle, not an arc of nothing.
    if (Length(p.e - p.s) < kSamePoint) sweep = record.clockwise ? -kTwoPi : kTwoPi;
    p.sweep = sweep;
  }
  return p;
}

// Distance from p to a drawn record (its source geometry, as a piece).
inline double DistanceTo(const Piece& piece, Vec p) { return line_arc::PointDistance(p, piece); }

// A split point on a piece, at parameter t.
struct Crossing {
  double t;
  Vec p;
};
// Where two pieces meet: parameters on both and the point. Two at most.
struct Hit {
  double ta, tb;
  Vec p;
};
struct Hits {
  Hit hit[2];
  int count = 0;
  void Add(double ta, double tb, Vec p) { hit[count++] = {ta, tb, p}; }
};

// At most two points, in the order found.
struct Points {
  Vec point[2];
  int count = 0;
  void Add(Vec p) { point[count++] = p; }
};

// Points where pieces a and b meet (the circle-circle, line-circle and
// line-line cases), each with its parameter on both.
inline void Intersect(const Piece& a, const Piece& b, Hits& out) {
  if (a.isLine && b.isLine) {
    const Vec da = a.e - a.s;
    const Vec db = b.e - b.s;
    if (a.length < kShortest || b.length < kShortest) return;  // a point crosses nothing
    const double den = Cross(da, db);
    if (std::fabs(den) < 1e-12 * a.length * b.length) return;  // parallel: overlaps are not crossings
    const double ta = Cross(b.s - a.s, db) / den;
    const double tb = Cross(b.s - a.s, da) / den;
    const double sa = kSamePoint / std::max(a.length, kShortest);
    const double sb = kSamePoint / std::max(b.length, kShortest);
    if (ta < -sa || ta > 1 + sa || tb < -sb || tb > 1 + sb) return;
    out.Add(ta, tb, a.s + da * ta);
    return;
  }
  if (!a.isLine && b.isLine) {
    Hits swapped;
    Intersect(b, a, swapped);
    for (int i = 0; i < swapped.count; ++i) out.Add(swapped.hit[i].tb, swapped.hit[i].ta, swapped.hit[i].p);
    return;
  }
  Points points;
  if (a.isLine) {  // line a, arc b
    const Vec d = a.e - a.s;
    const Vec f = a.s - b.c;
    const double A = Dot(d, d);
    if (A <= 0) return;
    const double B = 2 * Dot(f, d);
    const double C = Dot(f, f) - b.r * b.r;
    double disc = B * B - 4 * A * C;
    if (disc < 0) {
      // A tangent line that misses by rounding still touches.
      if (disc > -1e-9 * B * B) disc = 0; else return;
    }
    const double root = std::sqrt(disc);
    for (double t : {(-B - root) / (2 * A), (-B + root) / (2 * A)}) {
      const double slack = kSamePoint / std::sqrt(A);
      if (t < -slack || t > 1 + slack) continue;
      points.Add(a.s + d * t);
      if (root == 0) break;
    }
  } else {  // two arcs
    const Vec d = b.c - a.c;
    const double dist = Length(d);
    if (dist < 1e-9) return;  // concentric: no crossing
    if (dist > a.r + b.r + kSamePoint || dist < std::fabs(a.r - b.r) - kSamePoint) return;
    const double x = (dist * dist + a.r * a.r - b.r * b.r) / (2 * dist);
    const double h2 = a.r * a.r - x * x;
    const double h = h2 > 0 ? std::sqrt(h2) : 0;
    const Vec u = d * (1 / dist);
    const Vec base = a.c + u * x;
    const Vec n{-u.y, u.x};
    points.Add(base + n * h);
    if (h > 0) points.Add(base - n * h);
  }
  for (int i = 0; i < points.count; ++i) {
    const Vec p = points.point[i];
    double ta = 0, tb = 0;
    if (a.isLine) {
      const Vec d = a.e - a.s;
      ta = Dot(p - a.s, d) / Dot(d, d);
    } else if (!a.ArcParameter(p, ta)) {
      continue;
    }
    if (!b.ArcParameter(p, tb)) continue;
    out.Add(ta, tb, p);
  }
}

// The point p lies within tolerance of the inside of piece q (not near its
// ends): t and at give the nearest point of q. box: q's bounds, for a quick
// refusal of points more than slack off it (slack: at least twice the
// tolerance, plus the rounding of points computed on q).
inline bool Touches(const Piece& q, const Box& box, double slack, Vec p, double tolerance, double& t, Vec& at) {
  if (box.Beyond(p, slack)) return false;
  if (q.isLine) {
    const Vec d = q.e - q.s;
    const double len2 = Dot(d, d);
    if (len2 <= 0) return false;
    t = Dot(p - q.s, d) / len2;
    if (t <= 0 || t >= 1) return false;
    if (ShorterThan(p - q.s, tolerance) || ShorterThan(p - q.e, tolerance)) return false;
    at = q.s + d * t;
  } else {
    if (ShorterThan(p - q.s, tolerance) || ShorterThan(p - q.e, tolerance)) return false;
    const Vec pc = p - q.c;
    const double len = Length(pc);
    if (len <= 0) return false;
    at = q.c + pc * (q.r / len);
    if (!q.ArcParameter(at, t) || t <= 0 || t >= 1) return false;
  }
  return ShorterThan(p - at, tolerance);
}

// Twice the signed area of a loop; arcs count with their chord and their
// circular segment.
// piece(i), i below count, gives the loop's pieces in order (a Figure).
struct Figure {
  Vec s, e;
  double r, sweep;
  bool isLine;
};
// Taken about the loop's first point: a loop closed across a short gap
// (see the chaining) then misses only the gap's own small share, not one
// as large as its distance from the origin.
template <class PieceAt>
inline double SignedArea2(std::size_t count, PieceAt piece) {
  double area = 0;
  const Vec origin = count > 0 ? piece(0).s : Vec{};
  for (std::size_t i = 0; i < count; ++i) {
    const Figure p = piece(i);
    area += Cross(p.s - origin, p.e - origin);
    if (!p.isLine) area += p.r * p.r * (p.sweep - std::sin(p.sweep));
  }
  return area;
}

// The loop's length: with hypot when exact is true, else with a plain square
// root that differs from it only in the last bits of each term.
template <class PieceAt>
inline double Perimeter(std::size_t count, PieceAt piece, bool exact) {
  double perimeter = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Figure p = piece(i);
    if (!p.isLine) {
      perimeter += std::fabs(p.sweep) * p.r;
    } else {
      const Vec d = p.e - p.s;
      perimeter += exact ? Length(d) : std::sqrt(d.x * d.x + d.y * d.y);
    }
  }
  return perimeter;
}

inline OffsetSegment ToRecord(Vec s, Vec e, const OffsetSegment& like) {
  OffsetSegment r = like;
  r.start = r.offsetStart = Point(static_cast<float>(s.x), static_cast<float>(s.y));
  r.end = r.offsetEnd = Point(static_cast<float>(e.x), static_cast<float>(e.y));
  return r;
}


}  // namespace offset_pieces
