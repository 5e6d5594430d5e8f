#include "parts/OffsetLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoxPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using Box = bg::model::box<BoxPoint>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Points this close are one point (mm): well below the coordinate rounding.
constexpr double kSamePoint = 1e-4;
// Pieces shorter than this carry nothing worth cutting or testing.
constexpr double kShortest = 1e-6;

struct Vec {
  double x = 0, y = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double Length(Vec a) { return std::hypot(a.x, a.y); }
Vec FromPoint(const Point& p) { return {p.x, p.y}; }

// One line or arc in double precision; an arc runs from angle a0 through
// sweep radians (negative clockwise) on the circle of radius r about c.
struct Piece {
  bool isLine = true;
  Vec s, e, c;
  double r = 0, a0 = 0, sweep = 0;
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
    if (isLine) {
      return Box(BoxPoint(std::min(s.x, e.x), std::min(s.y, e.y)), BoxPoint(std::max(s.x, e.x), std::max(s.y, e.y)));
    }
    return Box(BoxPoint(c.x - r, c.y - r), BoxPoint(c.x + r, c.y + r));  // the whole circle: enough here
  }
};

Piece MakePiece(const OffsetSegment& record, Vec start, std::size_t source) {
  Piece p;
  p.isLine = record.isLine;
  p.s = start;
  p.e = FromPoint(record.end);
  p.source = source;
  if (!p.isLine) {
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

// Distance from p to a drawn record (its source geometry).
double DistanceTo(const OffsetSegment& d, Vec p) {
  const Vec s = FromPoint(d.start);
  const Vec e = FromPoint(d.end);
  if (d.isLine) {
    const Vec se = e - s;
    const double len2 = Dot(se, se);
    double t = len2 > 0 ? Dot(p - s, se) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return Length(p - (s + se * t));
  }
  const Piece arc = MakePiece(d, s, 0);
  double t = 0;
  const Vec pc = p - arc.c;
  if (Length(pc) > 0 && arc.ArcParameter(arc.c + pc * (arc.r / Length(pc)), t)) return std::fabs(Length(pc) - arc.r);
  return std::min(Length(p - s), Length(p - e));
}

struct Crossing {
  double t;
  Vec p;
};

void AddCrossing(std::vector<std::vector<Crossing>>& at, std::size_t i, double ti, std::size_t j, double tj, Vec p) {
  at[i].push_back({std::clamp(ti, 0.0, 1.0), p});
  at[j].push_back({std::clamp(tj, 0.0, 1.0), p});
}

// Points where pieces a and b meet (the circle-circle, line-circle and
// line-line cases), each with its parameter on both.
void Intersect(const Piece& a, const Piece& b, std::vector<std::pair<std::pair<double, double>, Vec>>& out) {
  if (a.isLine && b.isLine) {
    const Vec da = a.e - a.s;
    const Vec db = b.e - b.s;
    if (Length(da) < kShortest || Length(db) < kShortest) return;  // a point crosses nothing
    const double den = Cross(da, db);
    if (std::fabs(den) < 1e-12 * Length(da) * Length(db)) return;  // parallel: overlaps are not crossings
    const double ta = Cross(b.s - a.s, db) / den;
    const double tb = Cross(b.s - a.s, da) / den;
    const double sa = kSamePoint / std::max(Length(da), kShortest);
    const double sb = kSamePoint / std::max(Length(db), kShortest);
    if (ta < -sa || ta > 1 + sa || tb < -sb || tb > 1 + sb) return;
    out.push_back({{ta, tb}, a.s + da * ta});
    return;
  }
  if (!a.isLine && b.isLine) {
    std::vector<std::pair<std::pair<double, double>, Vec>> swapped;
    Intersect(b, a, swapped);
    for (auto& x : swapped) out.push_back({{x.first.second, x.first.first}, x.second});
    return;
  }
  std::vector<Vec> points;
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
      points.push_back(a.s + d * t);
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
    points.push_back(base + n * h);
    if (h > 0) points.push_back(base - n * h);
  }
  for (const Vec& p : points) {
    double ta = 0, tb = 0;
    if (a.isLine) {
      const Vec d = a.e - a.s;
      ta = Dot(p - a.s, d) / Dot(d, d);
    } else if (!a.ArcParameter(p, ta)) {
      continue;
    }
    if (!b.ArcParameter(p, tb)) continue;
    out.push_back({{ta, tb}, p});
  }
}

// The point p lies within tolerance of the inside of piece q (not near its
// ends): t and at give the nearest point of q.
bool Touches(const Piece& q, Vec p, double tolerance, double& t, Vec& at) {
  if (Length(p - q.s) < tolerance || Length(p - q.e) < tolerance) return false;
  if (q.isLine) {
    const Vec d = q.e - q.s;
    const double len2 = Dot(d, d);
    if (len2 <= 0) return false;
    t = Dot(p - q.s, d) / len2;
    if (t <= 0 || t >= 1) return false;
    at = q.s + d * t;
  } else {
    const Vec pc = p - q.c;
    const double len = Length(pc);
    if (len <= 0) return false;
    at = q.c + pc * (q.r / len);
    if (!q.ArcParameter(at, t) || t <= 0 || t >= 1) return false;
  }
  return Length(p - at) < tolerance;
}

// Twice the signed area of a loop; arcs count with their chord and their
// circular segment.
double SignedArea2(const std::vector<Piece>& loop) {
  double area = 0;
  for (const Piece& p : loop) {
    area += Cross(p.s, p.e);
    if (!p.isLine) area += p.r * p.r * (p.sweep - std::sin(p.sweep));
  }
  return area;
}

OffsetSegment ToRecord(const Piece& p, const OffsetSegment& like) {
  OffsetSegment r = like;
  r.start = r.offsetStart = Point(static_cast<float>(p.s.x), static_cast<float>(p.s.y));
  r.end = r.offsetEnd = Point(static_cast<float>(p.e.x), static_cast<float>(p.e.y));
  return r;
}

// The grid cell of a coordinate; points beyond the reach of 64-bit cells
// share the outermost one, which only costs a few more distance checks.
int64_t CellIndex(double v, double size) {
  constexpr double kReach = 4.0e18;
  return static_cast<int64_t>(std::clamp(std::floor(v / size), -kReach, kReach));
}

struct PointKey {
  int64_t x, y;
  bool operator==(const PointKey&) const = default;
};
struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const {
    return static_cast<std::size_t>(k.x * 0x9E3779B97F4A7C15ll) ^ static_cast<std::size_t>(k.y);
  }
};

}  // namespace

CleanOffset RemoveInvalidLoops(const std::vector<OffsetSegment>& drawn, const std::vector<OffsetSegment>& raw,
                               float distance) {
  CleanOffset clean;
  const std::size_t n = raw.size();
  if (n == 0 || drawn.empty()) return clean;
  // An offset that overflowed single precision has no place on the grid of
  // cells below; it is handed back unchanged for the caller to refuse.
  auto finite = [](const OffsetSegment& s) {
    for (const Point& p : {s.start, s.end, s.centre}) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    return true;
  };
  if (!std::all_of(drawn.begin(), drawn.end(), finite) || !std::all_of(raw.begin(), raw.end(), finite)) return clean;
  // Far from the origin a float holds fewer decimals: the offset points are
  // only as exact as a few of its steps there.
  double magnitude = 0;
  for (const OffsetSegment& d : drawn) magnitude = std::max({magnitude, std::fabs(static_cast<double>(d.end.x)), std::fabs(static_cast<double>(d.end.y))});
  const double tolerance = std::max(static_cast<double>(kOffsetGougeTolerance), magnitude * 4e-7);
  const double reach = std::fabs(static_cast<double>(distance)) - tolerance;

  // The raw path as one chain: every piece starts where the one before ends.
  std::vector<Piece> pieces;
  pieces.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec start = FromPoint(raw[(i + n - 1) % n].end);
    pieces.push_back(MakePiece(raw[i], n == 1 ? FromPoint(raw[i].start) : start, i));
  }

  // Self-crossings by a sweep over the pieces' boxes in x.
  std::vector<std::vector<Crossing>> cuts(n);
  std::vector<Box> boxes(n);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    boxes[i] = pieces[i].Bounds();
    order[i] = i;
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return boxes[a].min_corner().get<0>() < boxes[b].min_corner().get<0>(); });
  std::vector<std::size_t> active;
  bool crossed = false;
  std::vector<std::pair<std::pair<double, double>, Vec>> hits;
  for (std::size_t k : order) {
    const double left = boxes[k].min_corner().get<0>();
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](std::size_t a) { return boxes[a].max_corner().get<0>() < left - tolerance; }),
                 active.end());
    for (std::size_t a : active) {
      if (boxes[a].max_corner().get<1>() < boxes[k].min_corner().get<1>() - tolerance ||
          boxes[k].max_corner().get<1>() < boxes[a].min_corner().get<1>() - tolerance)
        continue;
      hits.clear();
      Intersect(pieces[a], pieces[k], hits);
      for (const auto& hit : hits) {
        // Neighbours meet at their shared end point: that is no crossing.
        const bool aThenK = (a + 1) % n == k;
        const bool kThenA = (k + 1) % n == a;
        if (aThenK && Length(hit.second - pieces[a].e) < kSamePoint) continue;
        if (kThenA && Length(hit.second - pieces[k].e) < kSamePoint) continue;
        AddCrossing(cuts, a, hit.first.first, k, hit.first.second, hit.second);
        crossed = true;
      }
      // An end that stops a few float steps short of (or beyond) another
      // piece touches it all the same: that piece is split there, so the
      // chaining finds a way on.
      for (const auto& [owner, other] : {std::pair{a, k}, std::pair{k, a}}) {
        for (const Vec& end : {pieces[owner].s, pieces[owner].e}) {
          double t = 0;
          Vec at;
          if (Touches(pieces[other], end, tolerance, t, at)) {
            cuts[other].push_back({t, at});
            crossed = true;
          }
        }
      }
    }
    active.push_back(k);
  }

  // The drawn contour, for the distance test.
  std::vector<std::pair<Box, std::size_t>> drawnBoxes;
  drawnBoxes.reserve(drawn.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    drawnBoxes.push_back({MakePiece(drawn[i], FromPoint(drawn[i].start), i).Bounds(), i});
  }
  // Built in one pass (packed), which is much quicker than inserting one by one.
  const bgi::rtree<std::pair<Box, std::size_t>, bgi::quadratic<8, 4>> index(drawnBoxes.begin(), drawnBoxes.end());
  std::vector<std::pair<Box, std::size_t>> near;
  auto gouges = [&](Vec m) {
    near.clear();
    index.query(bgi::intersects(Box(BoxPoint(m.x - reach, m.y - reach), BoxPoint(m.x + reach, m.y + reach))),
                std::back_inserter(near));
    for (const auto& hit : near) {
      if (DistanceTo(drawn[hit.second], m) < reach) return true;
    }
    return false;
  };

  // Split at the crossings and test each piece in the middle.
  struct Sub {
    Piece piece;
    bool valid;
  };
  std::vector<Sub> subs;
  bool anyInvalid = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<Crossing>& at = cuts[i];
    std::sort(at.begin(), at.end(), [](const Crossing& a, const Crossing& b) { return a.t < b.t; });
    double t0 = 0;
    Vec p0 = pieces[i].s;
    auto emit = [&](double t1, Vec p1) {
      if (Length(p1 - p0) < kSamePoint && (pieces[i].isLine || std::fabs(pieces[i].sweep * (t1 - t0)) * pieces[i].r < kSamePoint))
        return;
      Piece sub = pieces[i];
      sub.s = p0;
      sub.e = p1;
      if (!sub.isLine) {
        sub.a0 = pieces[i].a0 + pieces[i].sweep * t0;
        sub.sweep = pieces[i].sweep * (t1 - t0);
      }
      const bool valid = reach <= 0 || !gouges(pieces[i].At((t0 + t1) / 2));
      anyInvalid |= !valid;
      subs.push_back({sub, valid});
      t0 = t1;
      p0 = p1;
    };
    for (const Crossing& c : at) emit(c.t, c.p);
    emit(1, pieces[i].e);
  }
  double drawnArea = 0;
  for (const OffsetSegment& d : drawn) {
    const Piece p = MakePiece(d, FromPoint(d.start), 0);
    drawnArea += Cross(p.s, p.e) + (p.isLine ? 0 : p.r * p.r * (p.sweep - std::sin(p.sweep)));
  }
  // A loop too thin to hold anything, or turned inside out.
  auto unfit = [&](const std::vector<Piece>& loop) {
    const double area = SignedArea2(loop);
    double perimeter = 0;
    for (const Piece& p : loop) perimeter += p.isLine ? Length(p.e - p.s) : std::fabs(p.sweep) * p.r;
    return (area < 0) != (drawnArea < 0) || std::fabs(area) < 2 * kOffsetGougeTolerance * perimeter;
  };
  if (!crossed && !anyInvalid) {
    if (!unfit(pieces)) return clean;
    // Every piece of a contour exactly twice the distance wide lies at the
    // distance, but the path encloses nothing.
    for (Sub& sub : subs) sub.valid = false;
  }
  clean.changed = true;

  // Where stretches were taken out: the middle of each run of invalid pieces.
  const std::size_t m = subs.size();
  std::size_t firstValid = m;
  for (std::size_t i = 0; i < m; ++i) {
    if (subs[i].valid) {
      firstValid = i;
      break;
    }
  }
  if (firstValid == m) {
    // Nothing of the path is left: the contour vanishes as a whole.
    Vec sum;
    for (const Sub& s : subs) sum = sum + s.piece.s;
    const Vec centre = sum * (1.0 / static_cast<double>(m));
    clean.removedAt.push_back(Point(static_cast<float>(centre.x), static_cast<float>(centre.y)));
    return clean;
  }
  for (std::size_t k = 1; k <= m; ++k) {
    const std::size_t i = (firstValid + k) % m;
    if (subs[i].valid) continue;
    std::size_t end = i;
    std::size_t count = 0;
    while (!subs[end].valid) {
      end = (end + 1) % m;
      ++count;
    }
    const Sub& middle = subs[(i + count / 2) % m];
    const Vec at = middle.piece.At(count % 2 == 1 ? 0.5 : 0.0);
    clean.removedAt.push_back(Point(static_cast<float>(at.x), static_cast<float>(at.y)));
    k += count - 1;
  }

  // One narrow place can be left in more than one stretch: report it once.
  {
    const double near = 2 * std::fabs(static_cast<double>(distance)) + tolerance;
    std::unordered_multimap<PointKey, std::size_t, PointKeyHash> seen;
    std::vector<Point> merged;
    auto cell = [&](Vec p) {
      return PointKey{CellIndex(p.x, near), CellIndex(p.y, near)};
    };
    for (const Point& at : clean.removedAt) {
      const Vec p = FromPoint(at);
      const PointKey c = cell(p);
      bool close = false;
      for (int64_t dx = -1; dx <= 1 && !close; ++dx) {
        for (int64_t dy = -1; dy <= 1 && !close; ++dy) {
          const auto range = seen.equal_range(PointKey{c.x + dx, c.y + dy});
          for (auto it = range.first; it != range.second && !close; ++it) close = Length(FromPoint(merged[it->second]) - p) < near;
        }
      }
      if (close) continue;
      seen.emplace(c, merged.size());
      merged.push_back(at);
    }
    clean.removedAt.swap(merged);
  }

  // Chain the valid pieces into closed loops; at a crossing, the piece that
  // follows in path order is taken when it is valid. The single-precision
  // joints of the raw path put one point in places a few float steps apart:
  // ends that near are joined.
  const double join = tolerance;
  auto joinCell = [join](Vec p) {
    return PointKey{CellIndex(p.x, join), CellIndex(p.y, join)};
  };
  std::unordered_multimap<PointKey, std::size_t, PointKeyHash> starts;
  for (std::size_t i = 0; i < m; ++i) {
    if (subs[i].valid) starts.emplace(joinCell(subs[i].piece.s), i);
  }
  std::vector<char> used(m, 0);
  for (std::size_t first = 0; first < m; ++first) {
    if (!subs[first].valid || used[first]) continue;
    std::vector<std::size_t> chain{first};
    used[first] = 1;
    bool closed = false;
    for (std::size_t guard = 0; guard < m; ++guard) {
      const Vec end = subs[chain.back()].piece.e;
      if (chain.size() > 1 && Length(end - subs[first].piece.s) < join) {
        closed = true;
        break;
      }
      if (chain.size() == 1 && Length(end - subs[first].piece.s) < kSamePoint) {
        closed = true;  // a whole circle
        break;
      }
      const std::size_t next = (chain.back() + 1) % m;
      std::size_t pick = m;
      if (subs[next].valid && !used[next] && Length(subs[next].piece.s - end) < join) {
        pick = next;
      } else {
        const PointKey c = joinCell(end);
        double best = join;
        for (int64_t dx = -1; dx <= 1; ++dx) {
          for (int64_t dy = -1; dy <= 1; ++dy) {
            const auto range = starts.equal_range(PointKey{c.x + dx, c.y + dy});
            for (auto it = range.first; it != range.second; ++it) {
              const double d = Length(subs[it->second].piece.s - end);
              if (!used[it->second] && d < best) {
                best = d;
                pick = it->second;
              }
            }
          }
        }
      }
      if (pick == m) break;
      used[pick] = 1;
      chain.push_back(pick);
    }
    std::vector<Piece> loop;
    for (std::size_t i : chain) loop.push_back(subs[i].piece);
    // A loop turned inside out, or a sliver, is no contour to cut. (What does
    // not close is a piece lying along one already chained.)
    if (!closed) continue;
    if (unfit(loop)) {
      clean.removedAt.push_back(Point(static_cast<float>(loop.front().s.x), static_cast<float>(loop.front().s.y)));
      continue;
    }
    std::vector<OffsetSegment> records;
    for (const Piece& p : loop) records.push_back(ToRecord(p, raw[p.source]));
    clean.loops.push_back(std::move(records));
  }
  return clean;
}
