#pragma once
// Lines and arcs in x-y, in double precision, and how far apart they lie:
// the one set of distance kernels that the offset's loop removal
// (OffsetPieces.h) and the kerf check (KerfPolygonCheck.h) both measure with.
// Inline: both call them for every pair of nearby pieces.
//
// Whether a direction lies within an arc's sweep is told by which side of
// the arc's end radii it lies on (cross products), without an angle: the
// test runs for every point and pair measured.
//
// Thread-safety: values and pure functions; they share nothing.

#include <algorithm>
#include <cmath>

namespace line_arc {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

struct Vec {
  double x = 0, y = 0;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
inline double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
inline double Length(Vec a) { return std::hypot(a.x, a.y); }
// The same length by a plain square root: at the sizes of a drawing (no
// overflow, no underflow) within the last bits of Length, at a fraction of
// its cost. The distance kernels below measure with it.
inline double Norm(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// A line from s to e, or an arc from s to e about c: radius r, turning
// sweep radians (counter-clockwise positive; +-2 pi for a whole circle).
// An arc's s may lie off its circle (a start the offset moved): only its
// direction from c counts.
struct Shape {
  Vec s, e, c;
  double r = 0;
  double sweep = 0;
  bool isLine = true;
};

// Whether the direction w, from the arc's centre, lies within its sweep
// (its end radii included).
inline bool InSweep(const Shape& a, Vec w) {
  if (std::fabs(a.sweep) >= kTwoPi) return true;
  Vec from = a.s - a.c;
  Vec to = a.e - a.c;
  // A clockwise arc covers what the counter-clockwise one from its end to
  // its start does.
  if (a.sweep < 0) std::swap(from, to);
  const bool pastStart = Cross(from, w) >= 0;
  const bool beforeEnd = Cross(w, to) >= 0;
  // Up to half a turn, both; beyond it, what the short way back from the
  // end to the start leaves out.
  return std::fabs(a.sweep) <= kPi ? pastStart && beforeEnd : pastStart || beforeEnd;
}

inline double PointToLine(Vec p, const Shape& l) {
  const Vec d = l.e - l.s;
  const double len2 = Dot(d, d);
  const double t = len2 > 0 ? std::clamp(Dot(p - l.s, d) / len2, 0.0, 1.0) : 0.0;
  return Norm(p - (l.s + d * t));
}

inline double PointToArc(Vec p, const Shape& a) {
  const Vec w = p - a.c;
  const double l = Norm(w);
  if (l == 0) return a.r;
  if (InSweep(a, w)) return std::fabs(l - a.r);
  return std::min(Norm(p - a.s), Norm(p - a.e));
}

inline double PointDistance(Vec p, const Shape& q) { return q.isLine ? PointToLine(p, q) : PointToArc(p, q); }

inline double LineToLine(const Shape& p, const Shape& q) {
  const double d1 = Cross(q.e - q.s, p.s - q.s);
  const double d2 = Cross(q.e - q.s, p.e - q.s);
  const double d3 = Cross(p.e - p.s, q.s - p.s);
  const double d4 = Cross(p.e - p.s, q.e - p.s);
  if (((d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0)) && ((d3 < 0 && d4 > 0) || (d3 > 0 && d4 < 0))) return 0;
  return std::min({PointToLine(p.s, q), PointToLine(p.e, q), PointToLine(q.s, p), PointToLine(q.e, p)});
}

inline double LineToArc(const Shape& s, const Shape& a) {
  // Where the line crosses the arc's circle within the sweep, they meet.
  const Vec d = s.e - s.s;
  const Vec f = s.s - a.c;
  const double qa = Dot(d, d);
  const double qb = 2 * Dot(f, d);
  const double qc = Dot(f, f) - a.r * a.r;
  const double disc = qb * qb - 4 * qa * qc;
  if (qa > 0 && disc >= 0) {
    const double root = std::sqrt(disc);
    for (const double t : {(-qb - root) / (2 * qa), (-qb + root) / (2 * qa)}) {
      if (t >= 0 && t <= 1 && InSweep(a, f + d * t)) return 0;
    }
  }
  double best = std::min({PointToArc(s.s, a), PointToArc(s.e, a), PointToLine(a.s, s), PointToLine(a.e, s)});
  // Outside the circle the line comes nearest along the radius through its
  // point nearest the centre; inside, at an end (counted above).
  const double t = qa > 0 ? std::clamp(-Dot(f, d) / qa, 0.0, 1.0) : 0.0;
  const Vec n = f + d * t;
  const double l = Norm(n);
  if (l > a.r && InSweep(a, n)) best = std::min(best, l - a.r);
  return best;
}

inline double ArcToArc(const Shape& p, const Shape& q) {
  const Vec u = q.c - p.c;
  const double dc = Norm(u);
  // Two whole circles about one centre (a round hole and its kerf path).
  if (dc < 1e-12 && std::fabs(p.sweep) >= kTwoPi && std::fabs(q.sweep) >= kTwoPi) return std::fabs(p.r - q.r);
  double best = std::min({PointToArc(p.s, q), PointToArc(p.e, q), PointToArc(q.s, p), PointToArc(q.e, p)});
  if (dc < 1e-12) {
    // One centre: where their sweeps overlap they lie the radii apart.
    if (InSweep(q, p.s - p.c) || InSweep(q, p.e - p.c) || InSweep(p, q.s - q.c) || InSweep(p, q.e - q.c))
      best = std::min(best, std::fabs(p.r - q.r));
    return best;
  }
  const Vec n = u * (1 / dc);
  if (dc <= p.r + q.r && dc >= std::fabs(p.r - q.r)) {
    const double along = (p.r * p.r - q.r * q.r + dc * dc) / (2 * dc);
    const double h = std::sqrt(std::max(0.0, p.r * p.r - along * along));
    for (const double side : {-1.0, 1.0}) {
      const Vec w{along * n.x - side * h * n.y, along * n.y + side * h * n.x};  // from p's centre
      if (InSweep(p, w) && InSweep(q, w - u)) return 0;
    }
  }
  // Nearest points inside both sweeps lie on the line through the centres.
  for (const double sp : {-1.0, 1.0}) {
    if (!InSweep(p, n * sp)) continue;
    for (const double sq : {-1.0, 1.0}) {
      if (!InSweep(q, n * sq)) continue;
      best = std::min(best, Norm((p.c + n * (sp * p.r)) - (q.c + n * (sq * q.r))));
    }
  }
  return best;
}

// Least distance between two lines or arcs; 0 where they meet.
inline double Distance(const Shape& p, const Shape& q) {
  if (!p.isLine && !q.isLine) return ArcToArc(p, q);
  if (!p.isLine) return LineToArc(q, p);
  if (!q.isLine) return LineToArc(p, q);
  return LineToLine(p, q);
}

// Least distance between a line or an arc and the whole circle about c of
// the radius given; 0 where they meet. The distances from c of the
// piece's points fill one range, whose ends lie at the piece's ends or, on
// an arc, where the line through both centres crosses it: the circle lies
// within that range (they meet) or that far beyond one of its ends.
inline double DistanceToCircle(const Shape& p, Vec c, double radius) {
  double lo = std::min(Norm(p.s - c), Norm(p.e - c));
  double hi = std::max(Norm(p.s - c), Norm(p.e - c));
  if (p.isLine) {
    lo = PointToLine(c, p);
  } else {
    const Vec u = c - p.c;
    const double dc = Norm(u);
    if (dc > 0) {
      const Vec n = u * (1 / dc);
      if (InSweep(p, n)) lo = std::min(lo, std::fabs(dc - p.r));
      if (InSweep(p, n * -1.0)) hi = std::max(hi, dc + p.r);
    }
  }
  if (radius < lo) return lo - radius;
  if (radius > hi) return radius - hi;
  return 0;
}

// Whether p and q come nearer each other than limit: Distance(p, q) <
// limit, with the pairs that the circles under their arcs keep apart told
// from the circles alone (a kerf path along its drawing, mostly).
inline bool NearerThan(const Shape& p, const Shape& q, double limit) {
  if (!p.isLine && !q.isLine) {
    const double dc = Norm(q.c - p.c);
    if (dc - p.r - q.r >= limit || std::fabs(p.r - q.r) - dc >= limit) return false;
  } else if (!p.isLine || !q.isLine) {
    const Shape& line = p.isLine ? p : q;
    const Shape& arc = p.isLine ? q : p;
    // The line's points lie between these distances from the centre.
    const double nearest = PointToLine(arc.c, line);
    const double farthest = std::max(Norm(line.s - arc.c), Norm(line.e - arc.c));
    if (nearest - arc.r >= limit || arc.r - farthest >= limit) return false;
    // An arc of up to half a turn lies on one side of the line through its
    // centre and its start, and of the one through its end: a line wholly
    // on the other side of either comes nearest the arc at one of its ends
    // (a drawn line and the kerf path round the corner it meets, mostly).
    if (std::fabs(arc.sweep) <= kPi) {
      Vec from = arc.s - arc.c;
      Vec to = arc.e - arc.c;
      if (arc.sweep < 0) std::swap(from, to);
      const Vec a = line.s - arc.c;
      const Vec b = line.e - arc.c;
      if ((Cross(from, a) <= 0 && Cross(from, b) <= 0) || (Cross(a, to) <= 0 && Cross(b, to) <= 0))
        return std::min(PointToLine(arc.s, line), PointToLine(arc.e, line)) < limit;
    }
  }
  return Distance(p, q) < limit;
}

}  // namespace line_arc
