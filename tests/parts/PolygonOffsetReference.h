#pragma once
// A reference for the arc-keeping kerf offset: the same contour walked into a
// polygon (arcs within kWalkTolerance) and offset by the polygon clipper, and
// the measures a test compares the two by: the area of the loops and how near
// a path comes to the drawing. Works on the offsetter's records, so that a
// test can check the offsetter's own output, whatever the kerf step around it
// does with a contour it distrusts.

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Geometry.h"
#include "parts/ClipperPath.h"
#include "parts/ProfileOffsetter.h"

namespace offset_reference {

// How far a walked arc's chords may lie inside the arc (mm).
inline constexpr double kWalkTolerance = 0.005;

struct P {
  double x = 0, y = 0;
};

inline double Angle(P from, P centre) { return std::atan2(from.y - centre.y, from.x - centre.x); }

// The signed sweep of an arc record from its start to its end (radians);
// start and end on one point make a whole circle.
inline double Sweep(const OffsetSegment& r) {
  const P c{r.centre.x, r.centre.y};
  double sweep = Angle({r.end.x, r.end.y}, c) - Angle({r.start.x, r.start.y}, c);
  constexpr double kTwoPi = 6.283185307179586;
  const bool whole = r.start.x == r.end.x && r.start.y == r.end.y;
  if (r.clockwise) {
    while (sweep >= 0) sweep -= kTwoPi;
    if (whole) sweep = -kTwoPi;
  } else {
    while (sweep <= 0) sweep += kTwoPi;
    if (whole) sweep = kTwoPi;
  }
  return sweep;
}

// The points of a closed run of records: each record's start, then the points
// along it no farther apart than step on a line, or within kWalkTolerance of
// an arc. step 0 gives a line its start alone.
inline std::vector<P> Walk(const std::vector<OffsetSegment>& records, double step = 0) {
  std::vector<P> points;
  for (const OffsetSegment& r : records) {
    const P s{r.start.x, r.start.y};
    const P e{r.end.x, r.end.y};
    if (r.isLine) {
      const double length = std::hypot(e.x - s.x, e.y - s.y);
      const int n = step > 0 ? static_cast<int>(length / step) + 1 : 1;
      for (int i = 0; i < n; ++i) points.push_back({s.x + (e.x - s.x) * i / n, s.y + (e.y - s.y) * i / n});
      continue;
    }
    const P c{r.centre.x, r.centre.y};
    const double radius = std::hypot(s.x - c.x, s.y - c.y);
    const double sweep = Sweep(r);
    // A chord of angle a lies r (1 - cos(a / 2)) inside the arc.
    const double most = radius > kWalkTolerance ? 2 * std::acos(1 - kWalkTolerance / radius) : 1.0;
    const int n = static_cast<int>(std::fabs(sweep) / most) + 1;
    const double a0 = Angle(s, c);
    for (int i = 0; i < n; ++i) {
      const double a = a0 + sweep * i / n;
      points.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
    }
  }
  return points;
}

inline double SignedArea(const std::vector<P>& polygon) {
  double twice = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const P& a = polygon[i];
    const P& b = polygon[(i + 1) % polygon.size()];
    twice += a.x * b.y - a.y * b.x;
  }
  return twice / 2;
}

// The drawn contour's polygon offset by the clipper: positive grows it,
// negative shrinks it, whichever way it runs. Corners are mitred, as the
// arc-keeping offset joins lines.
inline ClipperLib::Paths PolygonOffset(const std::vector<OffsetSegment>& drawn, double grow) {
  ClipperLib::Path path;
  for (const P& p : Walk(drawn)) path.push_back(ToClipperPoint(static_cast<float>(p.x), static_cast<float>(p.y)));
  ClipperLib::ClipperOffset offset(1000.0, kWalkTolerance * kClipperUnitsPerMm);
  offset.AddPath(path, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  offset.Execute(out, grow * kClipperUnitsPerMm);
  return out;
}

// The area the clipper's loops enclose (mm²): outer loops count, holes in
// them are taken off.
inline double Area(const ClipperLib::Paths& paths) {
  double area = 0;
  for (const ClipperLib::Path& p : paths) area += ClipperLib::Area(p);
  return std::fabs(area) / (static_cast<double>(kClipperUnitsPerMm) * kClipperUnitsPerMm);
}

// Distance from p to one drawn record.
inline double DistanceTo(const OffsetSegment& r, P p) {
  const P s{r.start.x, r.start.y};
  const P e{r.end.x, r.end.y};
  if (r.isLine) {
    const double dx = e.x - s.x, dy = e.y - s.y;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - s.x) * dx + (p.y - s.y) * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(p.x - (s.x + dx * t), p.y - (s.y + dy * t));
  }
  const P c{r.centre.x, r.centre.y};
  const double radius = std::hypot(s.x - c.x, s.y - c.y);
  const double sweep = Sweep(r);
  constexpr double kTwoPi = 6.283185307179586;
  double turned = Angle(p, c) - Angle(s, c);
  if (sweep > 0) {
    while (turned < 0) turned += kTwoPi;
  } else {
    while (turned > 0) turned -= kTwoPi;
  }
  if (std::fabs(turned) <= std::fabs(sweep)) return std::fabs(std::hypot(p.x - c.x, p.y - c.y) - radius);
  return std::min(std::hypot(p.x - s.x, p.y - s.y), std::hypot(p.x - e.x, p.y - e.y));
}

// How near the path's points come to the drawing (mm).
inline double NearestApproach(const std::vector<P>& path, const std::vector<OffsetSegment>& drawn) {
  double nearest = 1e300;
  for (const P& p : path) {
    for (const OffsetSegment& r : drawn) nearest = std::min(nearest, DistanceTo(r, p));
  }
  return nearest;
}

}  // namespace offset_reference
