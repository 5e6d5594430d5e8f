#include "parts/KerfPolygonCheck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "parts/ClipperPath.h"
#include "parts/ProfileOffsetter.h"
#include "parts/ProfileSegment.h"

namespace {

using line_arc::kPi;
using line_arc::kTwoPi;
constexpr double kUnits = static_cast<double>(kClipperUnitsPerMm);
// Loops of less area than this (mm²) are specks of rounding where the
// offset only just closes a narrow place: nothing a torch could cut, and
// counted by neither path.
constexpr double kSpeckMm2 = 0.01;
// The clipper squares a corner whose mitre would reach beyond this many
// kerfs; the arc-keeping path joins lines at their crossing as far as that.
constexpr double kMiterLimit = 100.0;
// A step onto an arc's circle shorter than this (mm), and a point of the
// offset this near the line through its neighbours, are float steps, not
// shapes: left out.
constexpr double kJogMm = 1e-4;

struct Xy {
  double x = 0;
  double y = 0;
};

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

double PointDistance(double px, double py, const KerfPrimitive& p) { return line_arc::PointDistance({px, py}, p); }

bool InSweep(const KerfPrimitive& a, double dx, double dy) { return line_arc::InSweep(a, {dx, dy}); }

void SetLine(KerfPrimitive& p, double ax, double ay, double bx, double by, const ProfileSegment& s) {
  p.s.x = ax;
  p.s.y = ay;
  p.e.x = bx;
  p.e.y = by;
  p.minX = std::min(ax, bx);
  p.maxX = std::max(ax, bx);
  p.minY = std::min(ay, by);
  p.maxY = std::max(ay, by);
  p.line = s.line;
  p.feed = s.feed;
  p.z = s.end.z;
}

void GrowBox(KerfPrimitive& p, double x, double y) {
  p.minX = std::min(p.minX, x);
  p.maxX = std::max(p.maxX, x);
  p.minY = std::min(p.minY, y);
  p.maxY = std::max(p.maxY, y);
}

// The step along an arc of this radius whose chord strays from it by at
// most error.
double ArcStep(double radius, double error) {
  if (radius <= error) return kPi / 2;
  return std::min(kPi / 2, 2 * std::acos(1 - error / radius));
}

// The points of a closed polygon where it turns straight back on itself.
std::vector<std::size_t> TurnsBack(const ClipperLib::Path& polygon) {
  std::vector<std::size_t> tips;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ClipperLib::IntPoint& a = polygon[(i + n - 1) % n];
    const ClipperLib::IntPoint& b = polygon[i];
    const ClipperLib::IntPoint& c = polygon[(i + 1) % n];
    const double ux = static_cast<double>(b.X - a.X), uy = static_cast<double>(b.Y - a.Y);
    const double vx = static_cast<double>(c.X - b.X), vy = static_cast<double>(c.Y - b.Y);
    const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
    // Within a ten-thousandth of a radian: the float steps of a drawing
    // decide which way such a turn goes, not its author.
    if (ux * vx + uy * vy < 0 && std::fabs(Cross(ux, uy, vx, vy)) <= 1e-4 * lengths) tips.push_back(i);
  }
  return tips;
}

ClipperLib::IntPoint ToUnits(double x, double y) {
  return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(x * kUnits)),
                              static_cast<ClipperLib::cInt>(std::llround(y * kUnits)));
}

double AreaMm2(const ClipperLib::Path& path) { return ClipperLib::Area(path) / (kUnits * kUnits); }

}  // namespace

void AppendKerfPrimitives(const ProfileSegment& s, const Point& start, const Point& offset,
                          std::vector<KerfPrimitive>& out) {
  const double sx = static_cast<double>(start.x) + offset.x;
  const double sy = static_cast<double>(start.y) + offset.y;
  const double ex = static_cast<double>(s.end.x) + offset.x;
  const double ey = static_cast<double>(s.end.y) + offset.y;
  if (s.kind == SegmentKind::ArcMove) {
    const auto& arc = static_cast<const PSegmentArcMove&>(s);
    // An arc whose centre the loader rounded is read about the centre its
    // ends lie on, as the offsetter reads it.
    const Point centre = ArcCentreThroughEnds(start, s.end.XY(), arc.centre.XY());
    const double cx = static_cast<double>(centre.x) + offset.x;
    const double cy = static_cast<double>(centre.y) + offset.y;
    const double r = line_arc::Norm({ex - cx, ey - cy});
    const double rs = line_arc::Norm({sx - cx, sy - cy});
    if (r > 1e-9 && rs > 1e-9) {
      // Onto the circle first, where the start lies off it.
      const double ox = cx + (sx - cx) * r / rs;
      const double oy = cy + (sy - cy) * r / rs;
      // A step of a few float steps is left out: walked, it would turn
      // the path straight back, and the clipper keeps a spike there.
      const bool bridged = line_arc::Norm({ox - sx, oy - sy}) > kJogMm;
      if (bridged) {
        KerfPrimitive& bridge = out.emplace_back();
        SetLine(bridge, sx, sy, ox, oy, s);
        bridge.bridge = true;
      }
      // Made where it is kept: a primitive is large, and every contour,
      // path and lead is taken apart into them.
      KerfPrimitive& p = out.emplace_back();
      SetLine(p, ox, oy, ex, ey, s);
      p.isLine = false;
      p.c.x = cx;
      p.c.y = cy;
      p.r = r;
      p.startRadius = bridged ? rs : r;
      const bool ccw = !arc.IsClockwise();
      if (line_arc::Norm({ex - sx, ey - sy}) < GeometryTolerance) {
        p.sweep = ccw ? kTwoPi : -kTwoPi;
      } else {
        double d = std::atan2(Cross(ox - cx, oy - cy, ex - cx, ey - cy), (ox - cx) * (ex - cx) + (oy - cy) * (ey - cy));
        if (ccw && d < 0) d += kTwoPi;
        if (!ccw && d > 0) d -= kTwoPi;
        p.sweep = d;
      }
      const Xy axes[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
      for (const Xy& u : axes) {
        if (InSweep(p, u.x, u.y)) GrowBox(p, cx + r * u.x, cy + r * u.y);
      }
      return;
    }
  }
  if (sx != ex || sy != ey) SetLine(out.emplace_back(), sx, sy, ex, ey, s);
}

KerfPrimitive ScaledKerfPrimitive(const KerfPrimitive& p, const Point& about, double scale) {
  const line_arc::Vec o{about.x, about.y};
  KerfPrimitive q = p;
  q.s = o + (p.s - o) * scale;
  q.e = o + (p.e - o) * scale;
  q.c = o + (p.c - o) * scale;
  q.r = p.r * scale;
  q.startRadius = p.startRadius * scale;
  q.minX = o.x + (p.minX - o.x) * scale;
  q.maxX = o.x + (p.maxX - o.x) * scale;
  q.minY = o.y + (p.minY - o.y) * scale;
  q.maxY = o.y + (p.maxY - o.y) * scale;
  return q;
}

double KerfPrimitiveArea(const std::vector<KerfPrimitive>& path) {
  double twice = 0;
  for (const KerfPrimitive& p : path) {
    if (!p.isLine) {
      twice += p.r * p.r * p.sweep + Cross(p.c.x, p.c.y, p.e.x - p.s.x, p.e.y - p.s.y);
    } else {
      twice += Cross(p.s.x, p.s.y, p.e.x, p.e.y);
    }
  }
  return twice / 2;
}

KerfPolygonCheck::KerfPolygonCheck(const Profile& contour, float kerfMm, bool grows) { Reset(contour, kerfMm, grows); }

void KerfPolygonCheck::Reset(const Profile& contour, float kerfMm, bool grows) {
  drawn.clear();
  for (const SegmentPtr& s : contour) AppendKerfPrimitives(*s, s->start.XY(), Point(), drawn);
  kerf = kerfMm;
  grow = grows;
  drawnArea = 0;
  made = false;
  polygon.clear();
  offset.clear();
  cellStart.clear();
  cellItems.clear();
  seen.clear();
  query = 0;
  // Far off any table (a program in wrong units, a number out of range) the
  // walk and the clipper's integers have no meaning: such a contour is not
  // judged, and what the arc-keeping offset made of it stands.
  constexpr double kFarMm = 1.0e6;
  usable = std::isfinite(kerf) && kerf > 0 && kerf < kFarMm && !drawn.empty();
  for (const KerfPrimitive& p : drawn) {
    if (!(std::fabs(p.minX) < kFarMm && std::fabs(p.maxX) < kFarMm && std::fabs(p.minY) < kFarMm &&
          std::fabs(p.maxY) < kFarMm && std::isfinite(p.sweep) && std::isfinite(p.r)))
      usable = false;
  }
  if (!usable) {
    drawn.clear();
    return;
  }
  drawnArea = KerfPrimitiveArea(drawn);
  BuildGrid();
}

std::size_t KerfPolygonCheck::Bytes() const {
  std::size_t bytes = (drawn.capacity() + path.capacity()) * sizeof(KerfPrimitive) +
                      polygon.capacity() * sizeof(ClipperLib::IntPoint) + cut.capacity() * sizeof(double) +
                      (cellStart.capacity() + cellItems.capacity() + seen.capacity()) * sizeof(std::uint32_t);
  for (const ClipperLib::Path& p : offset) bytes += p.capacity() * sizeof(ClipperLib::IntPoint);
  return bytes;
}

void KerfPolygonCheck::MakeOffset() const {
  if (made) return;
  made = true;
  // Finer chords for a fine kerf, so that the walk's own error stays well
  // inside what the nearest point of the path may lack of the kerf.
  const double error = std::min(kKerfChordError, kerf * (1 - kKerfNearestShare) / 4);
  // An arc that starts off its circle is walked from its start, its radius
  // going over evenly to its end's, as the machine moves along it: a step
  // straight onto the circle would turn the walk sharply, and the clipper
  // keeps the corner of such a turn in its offset.
  for (const KerfPrimitive& p : drawn) {
    if (p.isLine || p.startRadius == p.r) polygon.push_back(ToUnits(p.s.x, p.s.y));
    if (p.isLine) continue;
    const int steps = static_cast<int>(std::min(16384.0, std::ceil(std::fabs(p.sweep) / ArcStep(p.r, error))));
    const double startAngle = std::atan2(p.s.y - p.c.y, p.s.x - p.c.x);
    for (int i = 1; i < steps; ++i) {
      const double t = startAngle + p.sweep * i / steps;
      const double r = p.startRadius + (p.r - p.startRadius) * i / steps;
      polygon.push_back(ToUnits(p.c.x + r * std::cos(t), p.c.y + r * std::sin(t)));
    }
  }
  polygon.erase(std::unique(polygon.begin(), polygon.end()), polygon.end());
  while (polygon.size() > 1 && polygon.front() == polygon.back()) polygon.pop_back();
  if (polygon.size() >= 3) {
    const std::vector<std::size_t> tips = TurnsBack(polygon);
    if (tips.empty()) {
      ClipperLib::ClipperOffset clipper(kMiterLimit, error * kUnits);
      clipper.AddPath(polygon, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
      clipper.Execute(offset, (grow ? kerf : -kerf) * kUnits);
    } else {
      // A line drawn out and straight back (a stray line on an edge, a
      // spur) turns by half a circle, and the clipper cannot tell which way
      // round the offset goes there. The drawing is taken apart at those
      // turns instead: the band of the kerf round its pieces, with round
      // ends, added to what it encloses (outward) or taken from it (inward).
      ClipperLib::ClipperOffset band(kMiterLimit, error * kUnits);
      for (std::size_t t = 0; t < tips.size(); ++t) {
        const std::size_t from = tips[t];
        const std::size_t to = t + 1 < tips.size() ? tips[t + 1] : tips[0] + polygon.size();
        ClipperLib::Path piece;
        for (std::size_t i = from; i <= to; ++i) piece.push_back(polygon[i % polygon.size()]);
        band.AddPath(piece, ClipperLib::jtMiter, ClipperLib::etOpenRound);
      }
      ClipperLib::Paths around;
      band.Execute(around, kerf * kUnits);
      ClipperLib::Clipper clipper;
      clipper.AddPath(polygon, ClipperLib::ptSubject, true);
      clipper.AddPaths(around, ClipperLib::ptClip, true);
      clipper.Execute(grow ? ClipperLib::ctUnion : ClipperLib::ctDifference, offset, ClipperLib::pftNonZero,
                      ClipperLib::pftNonZero);
    }
    // Where the drawing turns straight back on itself (a line drawn out and
    // back) the clipper leaves a spike of no width running into the drawing.
    ClipperLib::CleanPolygons(offset, kJogMm * kUnits);
  }
}

bool KerfPolygonCheck::Empty() const {
  if (!usable) return false;
  MakeOffset();
  return offset.empty();
}

bool KerfPolygonCheck::MitredOffsetArea(double& area) const {
  // Along each line and arc the offset adds the kerf times its length; at
  // each corner a mitre, the kerf squared times the tangent of half its
  // turn; and each arc the kerf squared times half its sweep. Turns and
  // sweeps count positive where the offset goes round the outside of them.
  // This holds while the offset neither crosses itself nor loses a part,
  // which is what the comparison is there to find out.
  // The bridges onto arcs that start off their circle are float steps, not
  // corners: passed over.
  const auto next = [this](std::size_t i) {
    for (std::size_t k = 1; k <= drawn.size(); ++k) {
      const std::size_t j = (i + k) % drawn.size();
      if (!drawn[j].bridge) return j;
    }
    return i;
  };
  const bool any = std::any_of(drawn.begin(), drawn.end(), [](const KerfPrimitive& p) { return !p.bridge; });
  if (!any || drawnArea == 0) return false;
  const double side = drawnArea < 0 ? -1 : 1;
  const double k = grow ? kerf : -kerf;
  double length = 0;
  double turns = 0;
  auto tangent = [](const KerfPrimitive& p, bool atEnd, double& tx, double& ty) {
    if (p.isLine) {
      const double l = line_arc::Norm({p.e.x - p.s.x, p.e.y - p.s.y});
      tx = (p.e.x - p.s.x) / l;
      ty = (p.e.y - p.s.y) / l;
      return;
    }
    const double rx = ((atEnd ? p.e.x : p.s.x) - p.c.x) / p.r;
    const double ry = ((atEnd ? p.e.y : p.s.y) - p.c.y) / p.r;
    tx = p.sweep > 0 ? -ry : ry;
    ty = p.sweep > 0 ? rx : -rx;
  };
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const KerfPrimitive& p = drawn[i];
    if (p.bridge) continue;
    const KerfPrimitive& q = drawn[next(i)];
    if (!p.isLine) {
      length += std::fabs(p.sweep) * p.r;
      turns += p.sweep / 2;
    } else {
      length += line_arc::Norm({p.e.x - p.s.x, p.e.y - p.s.y});
    }
    double ux = 0, uy = 0, vx = 0, vy = 0;
    tangent(p, true, ux, uy);
    tangent(q, false, vx, vy);
    // Of unit tangents the cross product is the sine of the turn and the
    // dot product its cosine: the tangent of half the turn is their
    // quotient below, and the sharpest turn taken is told by its cosine.
    const double sine = Cross(ux, uy, vx, vy);
    const double cosine = ux * vx + uy * vy;
    const double kSharpestCosine = std::cos(2.9);  // sharper corners are left to the clipper
    if (!(cosine >= kSharpestCosine)) return false;
    turns += sine / (1 + cosine);
  }
  area = std::fabs(drawnArea) + k * length + k * k * side * turns;
  return std::isfinite(area);
}

void KerfPolygonCheck::BuildGrid() {
  // A contour of a few lines and arcs is searched whole, without a grid.
  if (drawn.size() <= kSearchedWhole) return;
  double minX = drawn[0].minX, minY = drawn[0].minY, maxX = drawn[0].maxX, maxY = drawn[0].maxY;
  for (const KerfPrimitive& p : drawn) {
    minX = std::min(minX, p.minX);
    minY = std::min(minY, p.minY);
    maxX = std::max(maxX, p.maxX);
    maxY = std::max(maxY, p.maxY);
  }
  const double w = maxX - minX;
  const double h = maxY - minY;
  cell = std::max({std::sqrt(w * h / static_cast<double>(drawn.size())), std::max(w, h) / 512, 1e-3});
  gridX = minX;
  gridY = minY;
  columns = static_cast<int>(w / cell) + 1;
  rows = static_cast<int>(h / cell) + 1;
  const auto cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  cellStart.assign(cells + 1, 0);
  auto each = [&](const KerfPrimitive& p, auto&& put) {
    const int c0 = static_cast<int>((p.minX - gridX) / cell);
    const int c1 = std::min(columns - 1, static_cast<int>((p.maxX - gridX) / cell));
    const int r0 = static_cast<int>((p.minY - gridY) / cell);
    const int r1 = std::min(rows - 1, static_cast<int>((p.maxY - gridY) / cell));
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) put(static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c));
  };
  for (const KerfPrimitive& p : drawn) each(p, [&](std::size_t i) { ++cellStart[i + 1]; });
  for (std::size_t i = 1; i <= cells; ++i) cellStart[i] += cellStart[i - 1];
  cellItems.resize(cellStart[cells]);
  std::vector<std::uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
  for (std::size_t k = 0; k < drawn.size(); ++k)
    each(drawn[k], [&](std::size_t i) { cellItems[fill[i]++] = static_cast<std::uint32_t>(k); });
  seen.assign(drawn.size(), 0);
}

template <class Visit>
void KerfPolygonCheck::NearDrawn(double minX, double minY, double maxX, double maxY, double margin,
                                 Visit&& visit) const {
  if (cellStart.empty()) {
    for (std::uint32_t item = 0; item < drawn.size(); ++item) {
      const KerfPrimitive& p = drawn[item];
      if (p.minX > maxX + margin || p.maxX < minX - margin || p.minY > maxY + margin || p.maxY < minY - margin)
        continue;
      visit(item);
    }
    return;
  }
  if (++query == 0) {
    std::fill(seen.begin(), seen.end(), 0);
    query = 1;
  }
  const auto clampTo = [](double v, int n) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(n - 1))); };
  const int c0 = clampTo(std::floor((minX - margin - gridX) / cell), columns);
  const int c1 = clampTo(std::floor((maxX + margin - gridX) / cell), columns);
  const int r0 = clampTo(std::floor((minY - margin - gridY) / cell), rows);
  const int r1 = clampTo(std::floor((maxY + margin - gridY) / cell), rows);
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c);
      for (std::uint32_t k = cellStart[i]; k < cellStart[i + 1]; ++k) {
        const std::uint32_t item = cellItems[k];
        if (seen[item] == query) continue;
        seen[item] = query;
        const KerfPrimitive& p = drawn[item];
        if (p.minX > maxX + margin || p.maxX < minX - margin || p.minY > maxY + margin || p.maxY < minY - margin)
          continue;
        visit(item);
      }
    }
  }
}

bool KerfPolygonCheck::TooNear(const KerfPrimitive& p, double nearest) const {
  bool tooNear = false;
  NearDrawn(p.minX, p.minY, p.maxX, p.maxY, nearest, [&](std::uint32_t i) {
    if (!tooNear && line_arc::NearerThan(p, drawn[i], nearest)) tooNear = true;
  });
  return tooNear;
}

bool KerfPolygonCheck::KeepsClear(const std::vector<KerfPrimitive>& path) const {
  if (!usable) return true;
  const double nearest = kKerfNearestShare * kerf;
  return std::none_of(path.begin(), path.end(), [&](const KerfPrimitive& p) { return TooNear(p, nearest); });
}

bool KeepsClearOfCircle(const std::vector<KerfPrimitive>& path, const line_arc::Vec& centre, double radius,
                        double kerf) {
  const double nearest = kKerfNearestShare * kerf;
  return std::none_of(path.begin(), path.end(),
                      [&](const KerfPrimitive& p) { return line_arc::DistanceToCircle(p, centre, radius) < nearest; });
}

bool KerfPolygonCheck::Agrees(const std::vector<const Profile::SegmentList*>& loops,
                              const std::vector<Point>& warnedAt) const {
  if (!usable) return true;
  // No point nearer the drawing than the kerf, but where the operator is
  // told the contour is too narrow.
  std::vector<Point> warned(warnedAt);
  std::sort(warned.begin(), warned.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
  const double nearest = kKerfNearestShare * kerf;
  cut.clear();
  for (const Profile::SegmentList* loop : loops) {
    path.clear();
    path.reserve(2 * loop->size());  // an arc off its circle brings a bridge
    for (const SegmentPtr& s : *loop) AppendKerfPrimitives(*s, s->start.XY(), Point(), path);
    for (const KerfPrimitive& p : path) {
      if (!TooNear(p, nearest)) continue;
      const auto from = std::lower_bound(warned.begin(), warned.end(), p.minX - 2 * kerf,
                                         [](const Point& w, double x) { return w.x < x; });
      bool excused = false;
      for (auto w = from; w != warned.end() && w->x <= p.maxX + 2 * kerf && !excused; ++w)
        excused = PointDistance(w->x, w->y, p) <= 2 * kerf;
      if (!excused) return false;
    }
    const double area = std::fabs(KerfPrimitiveArea(path));
    if (area >= kSpeckMm2) cut.push_back(area);
  }
  const auto near = [](double a, double b) { return std::fabs(a - b) <= std::max(kKerfAreaShare * b, kKerfAreaSlackMm2); };
  // One loop of the area a mitred offset has where it loses nothing: no
  // polygon needs to be made.
  double mitred = 0;
  if (loops.size() == 1 && cut.size() == 1 && MitredOffsetArea(mitred) && mitred >= kSpeckMm2 && near(cut[0], mitred))
    return true;
  MakeOffset();
  std::vector<double> expected;
  for (const ClipperLib::Path& p : offset) {
    const double area = std::fabs(AreaMm2(p));
    if (area >= kSpeckMm2) expected.push_back(area);
  }
  if (cut.size() != expected.size()) return false;
  std::sort(cut.begin(), cut.end());
  std::sort(expected.begin(), expected.end());
  for (std::size_t i = 0; i < cut.size(); ++i) {
    if (!near(cut[i], expected[i])) return false;
  }
  return true;
}

bool KerfPolygonCheck::CrossesItself() const {
  if (!usable) return true;
  MakeOffset();
  if (polygon.size() < 3) return false;
  // A stretch drawn out and back again (a stray line on an edge) encloses
  // nothing and crosses nothing: only loops with area count.
  ClipperLib::Paths simple;
  ClipperLib::SimplifyPolygon(polygon, simple, ClipperLib::pftNonZero);
  int loops = 0;
  double area = 0;
  for (const ClipperLib::Path& p : simple) {
    const double a = std::fabs(AreaMm2(p));
    if (a < kSpeckMm2) continue;
    ++loops;
    area += a;
  }
  const double before = std::fabs(AreaMm2(polygon));
  return loops != 1 || std::fabs(area - before) > 1e-6 * before + kSpeckMm2;
}

std::vector<KerfPolygonCheck::Loop> KerfPolygonCheck::Loops(const Point& start, bool followArcs) const {
  if (!usable) return {};
  MakeOffset();
  std::vector<const ClipperLib::Path*> kept;
  std::size_t largest = 0;
  for (const ClipperLib::Path& p : offset) {
    if (std::fabs(AreaMm2(p)) < kSpeckMm2 || p.size() < 3) continue;
    kept.push_back(&p);
    if (std::fabs(AreaMm2(p)) > std::fabs(AreaMm2(*kept[largest]))) largest = kept.size() - 1;
  }
  if (kept.empty()) {
    for (const ClipperLib::Path& p : offset) {
      if (p.size() >= 3) kept.push_back(&p);
    }
  }
  std::vector<Loop> loops;
  if (kept.empty()) return loops;
  // The offset's outer loops run the way the drawing does, its holes the
  // other way, as the clipper's do among themselves.
  const bool outerPositive = ClipperLib::Orientation(*kept[std::min(largest, kept.size() - 1)]);
  std::vector<std::vector<Xy>> points;
  for (const ClipperLib::Path* p : kept) {
    std::vector<Xy> loop;
    loop.reserve(p->size() + 1);
    for (const ClipperLib::IntPoint& q : *p)
      loop.push_back({static_cast<double>(q.X) / kUnits, static_cast<double>(q.Y) / kUnits});
    const bool outer = ClipperLib::Orientation(*p) == outerPositive;
    const bool positive = ClipperLib::Orientation(*p);
    if (positive != (outer == (drawnArea > 0))) std::reverse(loop.begin(), loop.end());
    points.push_back(std::move(loop));
  }
  // Where a joint turns in only a little the clipper puts the drawn corner
  // itself in its offset and leaves it there when the loop it makes has no
  // area to take away: a point that near the drawing is no point of the
  // offset.
  for (std::vector<Xy>& loop : points) {
    std::vector<Xy> kept;
    kept.reserve(loop.size());
    for (const Xy& v : loop) {
      bool near = false;
      NearDrawn(v.x, v.y, v.x, v.y, kerf, [&](std::uint32_t k) {
        if (!near && PointDistance(v.x, v.y, drawn[k]) < kKerfNearestShare * kerf) near = true;
      });
      if (!near) kept.push_back(v);
    }
    if (kept.size() >= 3) loop.swap(kept);
  }
  // The loop passing nearest to start, begun at its point nearest to it.
  std::size_t bestLoop = 0;
  std::size_t bestEdge = 0;
  Xy bestPoint;
  double best = -1;
  for (std::size_t l = 0; l < points.size(); ++l) {
    const std::vector<Xy>& loop = points[l];
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const Xy& a = loop[i];
      const Xy& b = loop[(i + 1) % loop.size()];
      const double dx = b.x - a.x;
      const double dy = b.y - a.y;
      const double len2 = dx * dx + dy * dy;
      double t = len2 > 0 ? ((start.x - a.x) * dx + (start.y - a.y) * dy) / len2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      const Xy q{a.x + t * dx, a.y + t * dy};
      const double d = std::hypot(q.x - start.x, q.y - start.y);
      if (best < 0 || d < best) {
        best = d;
        bestLoop = l;
        bestEdge = i;
        bestPoint = q;
      }
    }
  }
  {
    std::vector<Xy>& loop = points[bestLoop];
    const Xy& a = loop[bestEdge];
    const Xy& b = loop[(bestEdge + 1) % loop.size()];
    constexpr double kSame = 1e-6;  // mm
    std::size_t first = bestEdge + 1;
    if (std::hypot(bestPoint.x - a.x, bestPoint.y - a.y) < kSame) {
      first = bestEdge;
    } else if (std::hypot(bestPoint.x - b.x, bestPoint.y - b.y) >= kSame) {
      loop.insert(loop.begin() + static_cast<std::ptrdiff_t>(bestEdge + 1), bestPoint);
    }
    first %= loop.size();
    std::rotate(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(first), loop.end());
  }
  std::swap(points[0], points[bestLoop]);
  for (std::vector<Xy>& loop : points) {
    // Each vertex's offset arc of the drawing, where it lies on one.
    struct OnArc {
      std::uint32_t primitive = 0;
      double radius = 0;
      bool found = false;
    };
    const std::size_t n = loop.size();
    const double tolerance = kKerfChordError;
    std::vector<OnArc> on(n);
    for (std::size_t i = 0; i < n && followArcs; ++i) {
      const Xy& v = loop[i];
      NearDrawn(v.x, v.y, v.x, v.y, kerf + tolerance, [&](std::uint32_t k) {
        const KerfPrimitive& p = drawn[k];
        if (on[i].found || p.isLine) return;
        const double dx = v.x - p.c.x;
        const double dy = v.y - p.c.y;
        const double d = std::hypot(dx, dy);
        for (const double r : {p.r + kerf, p.r - kerf}) {
          if (r > tolerance && std::fabs(d - r) <= tolerance && InSweep(p, dx, dy)) {
            on[i] = {k, r, true};
            return;
          }
        }
      });
    }
    // The turn of each edge about the arc both its ends lie on; 0 where the
    // edge is cut straight.
    std::vector<double> turn(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const OnArc& a = on[i];
      const OnArc& b = on[(i + 1) % n];
      if (!a.found || !b.found || a.primitive != b.primitive || a.radius != b.radius) continue;
      const KerfPrimitive& p = drawn[a.primitive];
      const Xy& u = loop[i];
      const Xy& w = loop[(i + 1) % n];
      const double t = std::atan2(Cross(u.x - p.c.x, u.y - p.c.y, w.x - p.c.x, w.y - p.c.y),
                                  (u.x - p.c.x) * (w.x - p.c.x) + (u.y - p.c.y) * (w.y - p.c.y));
      if (std::fabs(t) < kPi / 2 && a.radius * (1 - std::cos(t / 2)) <= tolerance) turn[i] = t;
    }
    // Runs of two edges or more along one arc become that arc; the rest stay
    // straight.
    struct Piece {
      std::size_t to = 0;  // index of the end vertex
      bool arc = false;
      std::uint32_t primitive = 0;
      double sweep = 0;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i;
      double sweep = 0;
      if (turn[i] != 0) {
        while (j < n && turn[j] != 0 && on[j].primitive == on[i].primitive && on[j].radius == on[i].radius &&
               (turn[j] > 0) == (turn[i] > 0) && std::fabs(sweep + turn[j]) <= kPi) {
          sweep += turn[j];
          ++j;
        }
      }
      if (j - i >= 2) {
        pieces.push_back({j % n, true, on[i].primitive, sweep});
        i = j;
      } else {
        pieces.push_back({(i + 1) % n, false, 0, 0});
        ++i;
      }
    }
    // The ends of each arc put on its circle, so that it is one.
    std::size_t from = 0;
    for (const Piece& piece : pieces) {
      if (piece.arc) {
        const KerfPrimitive& p = drawn[piece.primitive];
        for (const std::size_t k : {from, piece.to}) {
          const double d = std::hypot(loop[k].x - p.c.x, loop[k].y - p.c.y);
          const double r = on[from].radius;
          if (d > 0) loop[k] = {p.c.x + (loop[k].x - p.c.x) * r / d, p.c.y + (loop[k].y - p.c.y) * r / d};
        }
      }
      from = piece.to;
    }
    Profile made;
    made.closed = true;
    from = 0;
    for (const Piece& piece : pieces) {
      const Xy& a = loop[from];
      const Xy& b = loop[piece.to];
      const KerfPrimitive* source = piece.arc ? &drawn[piece.primitive] : nullptr;
      if (source == nullptr) {
        // A straight piece carries what the drawing nearest to it carries.
        double nearest = -1;
        const Xy mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
        NearDrawn(mid.x, mid.y, mid.x, mid.y, 2 * kerf, [&](std::uint32_t k) {
          const double d = PointDistance(mid.x, mid.y, drawn[k]);
          if (nearest < 0 || d < nearest) {
            nearest = d;
            source = &drawn[k];
          }
        });
        if (source == nullptr && !drawn.empty()) source = &drawn.front();
      }
      const float z = source != nullptr ? source->z : 0.0f;
      const int32_t line = source != nullptr ? source->line : -1;
      const float feed = source != nullptr ? source->feed : 0.0f;
      const Position end(static_cast<float>(b.x), static_cast<float>(b.y), z, 0, 0, 0);
      if (piece.arc) {
        const Vector3 normal(0, 0, piece.sweep < 0 ? -1.0f : 1.0f);
        made.push_back(std::make_unique<PSegmentArcMove>(
            line, end, Vector3(static_cast<float>(source->c.x), static_cast<float>(source->c.y), 0), normal, feed));
      } else {
        made.push_back(std::make_unique<PSegmentLinearMove>(line, end, feed));
      }
      from = piece.to;
    }
    made.LinkSegments();
    made.UpdateBounds();
    Loop cut;
    static_cast<Profile::SegmentList&>(made).swap(cut.segments);
    cut.bounds = made.bounds;
    loops.push_back(std::move(cut));
  }
  return loops;
}
