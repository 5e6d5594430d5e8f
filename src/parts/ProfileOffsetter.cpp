#include "parts/ProfileOffsetter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/GeometryOps.h"
#include "parts/OffsetLoops.h"
#include "parts/Profile.h"
#include "parts/ProfileSegment.h"

namespace {

bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

std::string AtLine(int32_t line) { return " (line " + std::to_string(line) + ")."; }

// A non-finite record would offset by NaN: refuse it with the source line so
// the operator can find it.
void CheckFinite(const OffsetSegment& r) {
  if (!Finite(r.start) || !Finite(r.end) || !Finite(r.centre))
    throw std::invalid_argument("Kerf offset: coordinate is not a finite number" + AtLine(r.line));
}

// A line shorter than the coordinate rounding, or an arc whose start or end
// lies on its centre, has no direction to offset along. It changes nothing of
// the contour's shape, so it is left out rather than failing the part.
bool Degenerate(const OffsetSegment& r) {
  if (r.isLine) return (r.end - r.start).Length() < GeometryTolerance;
  return (r.start - r.centre).Length() < GeometryTolerance || (r.end - r.centre).Length() < GeometryTolerance;
}

Point Unit(const Point& v) { return v / v.Length(); }

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// A line that goes straight on from the line before it, at the same feed and
// height, is one edge with it: drawings break a straight edge into pieces of
// a few hundredths of a millimetre. Offset piece by piece, the trim at a
// corner reaches past such a piece and turns it back on itself, and the
// pieces after it run back over the corner: the path crosses itself where
// the contour has room, and the place is taken for narrower than the kerf.
bool ContinuesStraight(const OffsetSegment& run, const OffsetSegment& next) {
  if (!run.isLine || !next.isLine || run.feed != next.feed || run.z != next.z) return false;
  const Position a(run.start.x, run.start.y, 0, 0, 0, 0);
  const Position b(run.end.x, run.end.y, 0, 0, 0, 0);
  const Position c(next.end.x, next.end.y, 0, 0, 0, 0);
  return IsBetween(a, b, c);
}

// Lines of a few micrometres (a drawing's rounding: a step back of 0.001 mm,
// a stub between two long pieces) turn the corner trims of their neighbours
// backwards, and the path loses its way there. After a line, such a piece is
// taken into it: the line runs on to the piece's end, a change of shape far
// below what a torch cuts.
constexpr float kCrumbLength = 0.01f;  // mm
float SquaredLength(const Point& v) { return v.x * v.x + v.y * v.y; }
bool Crumb(const OffsetSegment& before, const OffsetSegment& r) {
  constexpr float kSquared = kCrumbLength * kCrumbLength;
  return r.isLine && before.isLine && SquaredLength(r.end - r.start) < kSquared && before.feed == r.feed &&
         before.z == r.z && SquaredLength(r.end - before.start) >= kSquared;
}

// A line that runs straight back over part of the line before it (a stray
// stroke along an edge) encloses nothing: offset, its two sides land on
// both sides of the edge, one of them inside the part, and the hole was
// left out. The edge ends where the stroke back ends.
bool TurnsBackOver(const OffsetSegment& before, const OffsetSegment& r) {
  if (!before.isLine || !r.isLine) return false;
  const Point along = before.end - before.start;
  const Point step = r.end - r.start;
  if (along.x * step.x + along.y * step.y >= 0.0f || before.feed != r.feed || before.z != r.z) return false;
  const float length = along.Length();
  const Point back = r.end - before.start;
  const float at = (back.x * along.x + back.y * along.y) / length;  // from before.start, mm
  const float aside = std::fabs(back.x * along.y - back.y * along.x) / length;
  return at > kCrumbLength && at < length - kCrumbLength && aside < GeometryTolerance;
}

// A line and an arc that meet at a tangent have offsets that meet at a
// tangent too; far from the origin the rounding of the points can make the
// offset line pass just beside the arc's offset circle. Offset ends this
// near each other meet: the joint is bridged, and neither is removed.
bool OffsetEndsMeet(const OffsetSegment& prev, const OffsetSegment& cur, float distance) {
  const Point& at = cur.offsetStart;
  const float tolerance = std::max({kOffsetGougeTolerance, 0.05f * std::fabs(distance),
                                    4e-7f * std::max(std::fabs(at.x), std::fabs(at.y))});
  return (prev.offsetEnd - cur.offsetStart).Length() <= tolerance;
}

// An arc moves radially: a clockwise arc grows by d, a counter-clockwise arc
// shrinks by d. At or below zero the offset turns it inside out.
float OffsetRadius(const OffsetSegment& r, float d) {
  const float radius = (r.start - r.centre).Length();
  return r.clockwise ? radius + d : radius - d;
}

// The travel of a record's offset, in radians from start to end (a whole turn
// when they meet).
double OffsetSweep(const OffsetSegment& arc) {
  const double a0 = std::atan2(static_cast<double>(arc.offsetStart.y) - arc.centre.y,
                               static_cast<double>(arc.offsetStart.x) - arc.centre.x);
  const double a1 = std::atan2(static_cast<double>(arc.offsetEnd.y) - arc.centre.y,
                               static_cast<double>(arc.offsetEnd.x) - arc.centre.x);
  double sweep = arc.clockwise ? a0 - a1 : a1 - a0;
  while (sweep <= 0) sweep += kTwoPi;
  while (sweep > kTwoPi) sweep -= kTwoPi;
  return sweep;
}

// The direction of travel of a drawn record at p, one of its ends.
Point Tangent(const OffsetSegment& r, const Point& p) {
  if (r.isLine) return r.end - r.start;
  const Point radial = p - r.centre;
  return r.clockwise ? Point(radial.y, -radial.x) : Point(-radial.y, radial.x);
}

// How a line and an arc next to each other were joined.
enum class LineArcJoint {
  Met,         // they meet (or nearly: bridged by the path linking)
  Rounded,     // a round of the offset distance about the drawn corner joins them
  DropFirst,   // the first of the two is used up: it goes
  DropSecond,  // the second goes
};

// The offset line is taken as a whole line and the arc's offset as its whole
// circle: they cross at most twice. Of the crossings, the one nearest the
// arc's own offset end at the joint is the corner (the other lies across the
// circle, off the arc); a crossing past the end of either record extends it,
// when that corner lies near the drawn one. A crossing that uses a record up
// (the line trimmed past its other end, the arc past its other end) tells
// that record goes. With no crossing, at a corner where the offsets part
// (turning against the side they move to) a round about the drawn corner
// closes the gap; elsewhere the record after the joint goes, as the offset
// that cannot be reached.
LineArcJoint JoinLineAndArc(OffsetSegment& first, OffsetSegment& second, float distance) {
  const bool lineFirst = first.isLine;
  const OffsetSegment& line = lineFirst ? first : second;
  const OffsetSegment& arc = lineFirst ? second : first;
  const Point joint = lineFirst ? arc.offsetStart : arc.offsetEnd;  // the arc's offset end here
  const Point drawnCorner = lineFirst ? line.end : line.start;
  const double cx = arc.centre.x;
  const double cy = arc.centre.y;
  const double radius = std::hypot(static_cast<double>(joint.x) - cx, static_cast<double>(joint.y) - cy);
  const double sx = line.offsetStart.x;
  const double sy = line.offsetStart.y;
  const double dx = static_cast<double>(line.offsetEnd.x) - sx;
  const double dy = static_cast<double>(line.offsetEnd.y) - sy;
  const double a = dx * dx + dy * dy;
  const double fx = sx - cx;
  const double fy = sy - cy;
  const double b = fx * dx + fy * dy;
  const double c = fx * fx + fy * fy - radius * radius;
  const double disc = b * b - a * c;
  const double sweep = OffsetSweep(arc);
  const double reach = 4.0 * std::fabs(distance);
  const double jointAngle = std::atan2(static_cast<double>(joint.y) - cy, static_cast<double>(joint.x) - cx);
  bool found = false;
  bool lineUsedUp = false;
  bool arcUsedUp = false;
  double best = 0;
  Point corner;
  if (a > 0 && disc >= 0) {
    const double root = std::sqrt(disc);
    for (const double t : {(-b - root) / a, (-b + root) / a}) {
      const double px = sx + dx * t;
      const double py = sy + dy * t;
      // How far the arc's end here moves along its travel to the crossing:
      // positive shortens the arc, negative extends it.
      double turn = std::atan2(py - cy, px - cx) - jointAngle;
      while (turn > kPi) turn -= kTwoPi;
      while (turn <= -kPi) turn += kTwoPi;
      if (arc.clockwise) turn = -turn;
      const double arcTrim = lineFirst ? turn : -turn;
      const double lineTrim = lineFirst ? 1 - t : t;  // in line lengths
      const double fromDrawn = std::hypot(px - drawnCorner.x, py - drawnCorner.y);
      if ((arcTrim < 0 || lineTrim < 0) && !(fromDrawn <= reach)) continue;
      if (lineTrim >= 1) {
        lineUsedUp = true;
        continue;
      }
      if (arcTrim >= sweep) {
        arcUsedUp = true;
        continue;
      }
      const double fromJoint = std::hypot(px - joint.x, py - joint.y);
      if (!found || fromJoint < best) {
        found = true;
        best = fromJoint;
        corner = Point(static_cast<float>(px), static_cast<float>(py));
      }
    }
  }
  if (found) {
    first.offsetEnd = second.offsetStart = corner;
    return LineArcJoint::Met;
  }
  if (lineUsedUp) return lineFirst ? LineArcJoint::DropFirst : LineArcJoint::DropSecond;
  if (arcUsedUp) return lineFirst ? LineArcJoint::DropSecond : LineArcJoint::DropFirst;
  if (OffsetEndsMeet(first, second, distance)) return LineArcJoint::Met;
  const Point t1 = Tangent(first, drawnCorner);
  const Point t2 = Tangent(second, drawnCorner);
  const float turn = t1.x * t2.y - t1.y * t2.x;
  if ((turn < 0.0f) == (distance > 0.0f) && turn != 0.0f) return LineArcJoint::Rounded;
  return LineArcJoint::DropSecond;
}

// How far along an arc's travel (rad, negative backwards) the direction of
// (px, py) from its centre lies from that of p.
double TurnAlong(const OffsetSegment& arc, const Point& p, double px, double py) {
  const double cx = arc.centre.x;
  const double cy = arc.centre.y;
  double turn = std::atan2(py - cy, px - cx) - std::atan2(static_cast<double>(p.y) - cy, static_cast<double>(p.x) - cx);
  while (turn > kPi) turn -= kTwoPi;
  while (turn <= -kPi) turn += kTwoPi;
  return arc.clockwise ? -turn : turn;
}

// Two arcs that meet at a kink turning towards the side they move to have
// offsets that cross before their ends: left to the path linking, the bridge
// between the ends ran back inside the band the kerf must keep clear. Each
// is cut back to the crossing of the two offset circles, where that crossing
// lies on both offset arcs near the drawn corner.
void JoinArcs(OffsetSegment& prev, OffsetSegment& cur, float distance) {
  constexpr float kMet = 1e-5f;  // mm
  if ((prev.offsetEnd - cur.offsetStart).Length() <= kMet) return;
  const double r1 = std::hypot(static_cast<double>(prev.offsetEnd.x) - prev.centre.x,
                               static_cast<double>(prev.offsetEnd.y) - prev.centre.y);
  const double r2 = std::hypot(static_cast<double>(cur.offsetStart.x) - cur.centre.x,
                               static_cast<double>(cur.offsetStart.y) - cur.centre.y);
  const double ux = static_cast<double>(cur.centre.x) - prev.centre.x;
  const double uy = static_cast<double>(cur.centre.y) - prev.centre.y;
  const double dc = std::hypot(ux, uy);
  if (!(dc > 0) || dc > r1 + r2 || dc < std::fabs(r1 - r2)) return;
  const double along = (r1 * r1 - r2 * r2 + dc * dc) / (2 * dc);
  const double h = std::sqrt(std::max(0.0, r1 * r1 - along * along));
  const Point& corner = cur.start;
  const double reach = 4.0 * std::fabs(distance);
  bool found = false;
  double best = 0;
  double bx = 0;
  double by = 0;
  for (const double side : {-1.0, 1.0}) {
    const double px = prev.centre.x + (along * ux - side * h * uy) / dc;
    const double py = prev.centre.y + (along * uy + side * h * ux) / dc;
    const double fromCorner = std::hypot(px - corner.x, py - corner.y);
    if (!(fromCorner <= reach)) continue;
    // Both arcs shortened, neither used up.
    const double back = TurnAlong(prev, prev.offsetEnd, px, py);
    const double on = TurnAlong(cur, cur.offsetStart, px, py);
    if (!(back < 0 && -back < OffsetSweep(prev) && on > 0 && on < OffsetSweep(cur))) continue;
    if (!found || fromCorner < best) {
      found = true;
      best = fromCorner;
      bx = px;
      by = py;
    }
  }
  if (!found) return;
  prev.offsetEnd = cur.offsetStart = Point(static_cast<float>(bx), static_cast<float>(by));
}

}  // namespace

Point ArcCentreThroughEnds(const Point& start, const Point& end, const Point& centre) {
  const double dx = static_cast<double>(end.x) - start.x;
  const double dy = static_cast<double>(end.y) - start.y;
  const double chord2 = dx * dx + dy * dy;
  // A whole circle starts and ends on one point: on its circle already.
  if (!(chord2 > 1e-12)) return centre;
  const double mx = (static_cast<double>(start.x) + end.x) / 2;
  const double my = (static_cast<double>(start.y) + end.y) / 2;
  // The stored centre moved along the chord onto the ends' bisector.
  const double t = ((centre.x - mx) * dx + (centre.y - my) * dy) / chord2;
  const double shift = std::sqrt(chord2) * std::fabs(t);
  constexpr double kAlreadyOn = 1e-5;  // mm: float steps, not rounding
  if (!(shift > kAlreadyOn) || shift > kLoaderArcCentreRounding) return centre;
  return Point(static_cast<float>(centre.x - t * dx), static_cast<float>(centre.y - t * dy));
}

OffsetSegment OffsetSegment::Line(int32_t line, const Point& start, const Point& end) {
  OffsetSegment r;
  r.isLine = true;
  r.line = line;
  r.start = r.offsetStart = start;
  r.end = r.offsetEnd = end;
  return r;
}

OffsetSegment OffsetSegment::Arc(int32_t line, const Point& start, const Point& end, const Point& centre,
                                 bool clockwise) {
  OffsetSegment r;
  r.isLine = false;
  r.line = line;
  r.start = r.offsetStart = start;
  r.end = r.offsetEnd = end;
  r.centre = centre;
  r.clockwise = clockwise;
  return r;
}

ProfileOffsetter::ProfileOffsetter(const Profile& profile) { Reset(profile); }

void ProfileOffsetter::Reset(const Profile& profile) {
  source.clear();
  result.clear();
  closed = profile.closed;
  if (profile.empty()) return;
  source.reserve(profile.size());
  Point prev = profile.back()->end.XY();
  for (const SegmentPtr& segment : profile) {
    OffsetSegment r;
    bool keep = true;
    if (segment->kind == SegmentKind::LinearMove) {
      r = OffsetSegment::Line(segment->line, prev, segment->end.XY());
    } else if (segment->kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*segment);
      // The offset is planar: an arc in another plane has no side to move to.
      if (arc.normal.x != 0.0f || arc.normal.y != 0.0f || arc.normal.z == 0.0f)
        throw std::invalid_argument("Kerf offset: arc not in the XY plane" + AtLine(segment->line));
      const Point end = arc.end.XY();
      r = OffsetSegment::Arc(segment->line, prev, end, ArcCentreThroughEnds(prev, end, arc.centre.XY()),
                             arc.normal.z < 0);
    } else {
      keep = false;
    }
    if (keep) {
      r.feed = segment->feed;
      r.z = segment->end.z;
      CheckFinite(r);
      if (Degenerate(r)) {
        // nothing to offset
      } else if (!source.empty() && (Crumb(source.back(), r) || TurnsBackOver(source.back(), r))) {
        source.back().end = source.back().offsetEnd = r.end;
      } else if (!source.empty() && ContinuesStraight(source.back(), r)) {
        source.back().end = source.back().offsetEnd = r.end;
      } else {
        source.push_back(r);
      }
    }
    prev = segment->end.XY();
  }
}

void ProfileOffsetter::OffsetPass(float d) {
  if (!std::isfinite(d)) throw std::invalid_argument("Kerf offset: distance is not a finite number.");
  // Kept records move down over the dropped ones, in order.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    OffsetSegment& r = source[i];
    if (r.isLine) {
      const Point n = SegmentNormal(r.start, r.end);
      r.offsetStart = r.start + n * d;
      r.offsetEnd = r.end + n * d;
    } else {
      // An arc whose radius the offset uses up would come out inside out and
      // gouge the part: drop it and let its neighbours meet.
      if (OffsetRadius(r, d) <= 0.0f) continue;
      const float side = r.clockwise ? d : -d;
      r.offsetStart = r.start + Unit(r.start - r.centre) * side;
      r.offsetEnd = r.end + Unit(r.end - r.centre) * side;
    }
    if (kept != i) source[kept] = r;
    ++kept;
  }
  source.resize(kept);
  if (source.empty()) throw std::runtime_error("No segments left.");
}

void ProfileOffsetter::JoinLines(OffsetSegment& prev, OffsetSegment& cur) {
  Point corner;
  if (IntersectLines(prev.offsetStart, prev.offsetEnd, cur.offsetStart, cur.offsetEnd, corner)) {
    prev.offsetEnd = corner;
    cur.offsetStart = corner;
    return;
  }
  // Short lines that turn a little are parallel to the test above, which
  // weighs their lengths: the short lines of a fine polyline (a small
  // ellipse, a spline) turn by a few degrees, and left unjoined their
  // bridges cut every corner and the whole offset was taken for a gouge.
  // Their offset lines meet near the corner they share; the angle between
  // them tells whether they are parallel, and a joint that would reach
  // beyond a few times the offset distance from the corner is left bridged.
  // The directions are the drawn lines': a line the trim at its other end
  // has cut down to a point (a notch or a tab exactly as deep as the
  // distance) still has its direction there, and runs on to this corner.
  const double ax = static_cast<double>(prev.end.x) - prev.start.x;
  const double ay = static_cast<double>(prev.end.y) - prev.start.y;
  const double bx = static_cast<double>(cur.end.x) - cur.start.x;
  const double by = static_cast<double>(cur.end.y) - cur.start.y;
  const double cross = ax * by - ay * bx;
  if (!(std::fabs(cross) > 1e-9 * std::hypot(ax, ay) * std::hypot(bx, by))) return;
  const double wx = static_cast<double>(cur.offsetStart.x) - prev.offsetStart.x;
  const double wy = static_cast<double>(cur.offsetStart.y) - prev.offsetStart.y;
  const double t = (wx * by - wy * bx) / cross;
  const double jx = prev.offsetStart.x + t * ax;
  const double jy = prev.offsetStart.y + t * ay;
  // How far the offset line lies from the drawn one.
  const double distance = std::fabs((static_cast<double>(prev.offsetStart.x) - prev.start.x) * ay -
                                    (static_cast<double>(prev.offsetStart.y) - prev.start.y) * ax) /
                          std::hypot(ax, ay);
  if (!(std::hypot(jx - prev.end.x, jy - prev.end.y) <= 4 * distance)) return;
  corner = Point(static_cast<float>(jx), static_cast<float>(jy));
  prev.offsetEnd = corner;
  cur.offsetStart = corner;
}

void ProfileOffsetter::FillResult() {
  result.clear();
  result.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const OffsetSegment& r = source[i];
    if (r.roundBefore) {
      // Round the drawn corner at the offset distance, turning as it turns.
      const Point from = source[i == 0 ? source.size() - 1 : i - 1].offsetEnd;
      const Point a = from - r.start;
      const Point b = r.offsetStart - r.start;
      OffsetSegment round = OffsetSegment::Arc(r.line, from, r.offsetStart, r.start, a.x * b.y - a.y * b.x < 0);
      round.feed = r.feed;
      round.z = r.z;
      result.push_back(round);
    }
    OffsetSegment out = r;
    out.roundBefore = false;
    out.start = r.offsetStart;
    out.end = r.offsetEnd;
    if (r.isLine) {
      out.centre = Point();
      out.clockwise = false;
    }
    result.push_back(out);
  }
}

void ProfileOffsetter::OffsetTrimmed(float distance) {
  OffsetPass(distance);
  const std::size_t count = source.size();
  for (std::size_t i = 0; i < count; ++i) {
    OffsetSegment& prev = source[i == 0 ? count - 1 : i - 1];
    OffsetSegment& cur = source[i];
    if (&prev == &cur) continue;
    if (prev.isLine && cur.isLine) JoinLines(prev, cur);
    if (!prev.isLine && !cur.isLine) JoinArcs(prev, cur, distance);
  }
  FillResult();
}

void ProfileOffsetter::OffsetCollapsing(float distance) {
  OffsetPass(distance);
  // The list as it stands is source[0, kept) followed by source[next,
  // count): each record is met once, and a kept one moves down over the
  // removed ones, so many removals cost no more than few.
  const std::size_t count = source.size();
  std::size_t kept = 0;
  std::size_t next = 0;
  // One predecessor loses at most one record: a second that cannot reach
  // it is a sign the first removal was wrong, and taking every record after
  // it in turn cut a keyhole as its slot alone. It is left for the path
  // linking to bridge and the loop cleaning to judge.
  bool predecessorLostOne = false;
  for (; next < count; ++next) {
    if (kept == 0 && next + 1 == count) break;  // one record left: it has no neighbour
    // The record before this one; before the first, the list's last.
    OffsetSegment& prev = kept == 0 ? source[count - 1] : source[kept - 1];
    OffsetSegment& cur = source[next];
    bool removed = false;
    if (prev.isLine && cur.isLine) {
      JoinLines(prev, cur);
    } else if (!prev.isLine && !cur.isLine) {
      if (&prev != &cur) JoinArcs(prev, cur, distance);
    } else if (prev.isLine != cur.isLine) {
      const LineArcJoint joint = JoinLineAndArc(prev, cur, distance);
      if (joint == LineArcJoint::Rounded) cur.roundBefore = true;
      removed = joint == LineArcJoint::DropSecond && !predecessorLostOne;
      if (joint == LineArcJoint::DropFirst && kept > 0) {
        // The record before is used up between its neighbours' trims: it
        // goes, and this one meets the record before that, once; what is
        // left to mend there is left to the path linking and the loop
        // cleaning.
        --kept;
        OffsetSegment& before = kept == 0 ? source[count - 1] : source[kept - 1];
        if (&before != &cur && before.isLine && cur.isLine) {
          JoinLines(before, cur);
        } else if (&before != &cur && before.isLine != cur.isLine) {
          cur.roundBefore = JoinLineAndArc(before, cur, distance) == LineArcJoint::Rounded;
        }
      }
    }
    // A removed record is skipped: the same predecessor meets the next one.
    predecessorLostOne = removed;
    if (!removed) {
      if (kept != next) source[kept] = source[next];
      ++kept;
    }
  }
  for (; next < count; ++next, ++kept) {
    if (kept != next) source[kept] = source[next];
  }
  source.resize(kept);
  if (source.empty()) throw std::runtime_error("No segments left.");
  FillResult();
}

Profile ProfileOffsetter::ToProfile() const { return ToProfile(result, closed); }

Profile ProfileOffsetter::ToProfile(const std::vector<OffsetSegment>& records, bool closed) {
  Profile profile;
  profile.closed = closed;
  profile.reserve(records.size());
  for (const OffsetSegment& r : records) {
    const Position end(r.end.x, r.end.y, r.z, 0, 0, 0);
    if (r.isLine) {
      profile.push_back(std::make_unique<PSegmentLinearMove>(r.line, end, r.feed));
    } else {
      const Vector3 normal(0, 0, r.clockwise ? -1.0f : 1.0f);
      profile.push_back(
          std::make_unique<PSegmentArcMove>(r.line, end, Vector3(r.centre.x, r.centre.y, 0), normal, r.feed));
    }
  }
  // Linking refreshes every segment's box already.
  profile.LinkSegments();
  profile.UniteSegmentBounds();
  return profile;
}

bool DumpOffsetSegments(const ProfileOffsetter& offsetter, const std::string& fileName) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(fileName.c_str(), "w"), &std::fclose);
  if (!file) return false;
  int i = 0;
  for (const OffsetSegment& r : offsetter.Source()) {
    std::fprintf(file.get(), "%d ", i++);
    if (r.isLine) {
      std::fprintf(file.get(), "line (%g,%g)-(%g,%g)\n", r.start.x, r.start.y, r.end.x, r.end.y);
    } else {
      std::fprintf(file.get(), "arc (%g,%g)-(%g,%g) c (%g,%g)\n", r.start.x, r.start.y, r.end.x, r.end.y,
                   r.centre.x, r.centre.y);
    }
  }
  return true;
}
