#include "parts/LeadFit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include "parts/ArcWalk.h"
#include "parts/ArcWalkPolygon.h"
#include "parts/Lead.h"
#include "parts/ProfileSegment.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

// A pierce point nearer than this to a contour is on it, not beside it (mm).
constexpr float kLeadClearance = 0.01f;

double Orient(const Point& a, const Point& b, const Point& c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// Whether two orientations put their points strictly on either side of a
// line. Two segments cross each other when the ends of each lie on either
// side of the other's line; touching or running along each other is no
// crossing (a lead meets its own contour at its contact point).
bool OnEitherSide(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// Calls edge(a, b) for every edge of o, from a to b, in order, except the
// runs whose box wanted(box) turns down; stops at the first edge that
// returns true and gives that back.
template <class Wanted, class Edge>
bool AnyEdge(const LeadObstacle& o, const Wanted& wanted, const Edge& edge) {
  const std::vector<Point>& polygon = o.polygon;
  const std::size_t n = polygon.size();
  for (std::size_t run = 0; run < o.runs.size(); ++run) {
    if (!wanted(o.runs[run])) continue;
    const std::size_t last = std::min(n, (run + 1) * LeadObstacle::kEdgeRun);
    for (std::size_t i = run * LeadObstacle::kEdgeRun; i < last; ++i) {
      if (edge(polygon[i == 0 ? n - 1 : i - 1], polygon[i])) return true;
    }
  }
  return false;
}

static_assert(2 * (LeadObstacle::kEdgeRun + 1) <= 64, "a run's point bits fit one word");

// Bits 2k (x) and 2k + 1 (y) of the word: whether point k of
// points[0 .. count) lies above high (above) or below low (below) on that
// axis, compared as x > high.x and x < low.x are. A NaN compares false.
// count is at most 32.
template <bool kBelow>
void CompareBits(const Point* points, std::size_t count, const Point& low, const Point& high, std::uint64_t& above,
                 std::uint64_t& below) {
  above = 0;
  below = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const Point& q = points[k];
    above |= (static_cast<std::uint64_t>(high.x < q.x) | static_cast<std::uint64_t>(high.y < q.y) << 1) << (2 * k);
    if constexpr (kBelow) {
      below |= (static_cast<std::uint64_t>(low.x > q.x) | static_cast<std::uint64_t>(low.y > q.y) << 1) << (2 * k);
    }
  }
}

// The points of run's edges, each compared once (see CompareBits): point 0
// is where the run's first edge starts, point k + 1 where its edge k ends.
// Gives back how many edges the run has.
template <bool kBelow>
std::size_t RunBits(const LeadObstacle& o, std::size_t run, const Point& low, const Point& high,
                    std::uint64_t& above, std::uint64_t& below) {
  const std::vector<Point>& polygon = o.polygon;
  const std::size_t n = polygon.size();
  const std::size_t first = run * LeadObstacle::kEdgeRun;
  const std::size_t edges = std::min(n, first + LeadObstacle::kEdgeRun) - first;
  if (first > 0) {
    CompareBits<kBelow>(&polygon[first - 1], edges + 1, low, high, above, below);
    return edges;
  }
  // Edge 0 starts at the last point.
  std::uint64_t lastAbove = 0;
  std::uint64_t lastBelow = 0;
  CompareBits<kBelow>(&polygon[n - 1], 1, low, high, lastAbove, lastBelow);
  CompareBits<kBelow>(&polygon[0], edges, low, high, above, below);
  above = above << 2 | lastAbove;
  below = below << 2 | lastBelow;
  return edges;
}

constexpr std::uint64_t kXBits = 0x5555555555555555ull;

// Of a chain of segments (segment k from point k to point k + 1), bit 2k
// set for each segment k below count whose box meets the box the points
// were compared with (see CompareBits): the segments whose ends are not both
// above, nor both below, it on one axis.
std::uint64_t MeetingSegments(std::uint64_t above, std::uint64_t below, std::size_t count) {
  const std::uint64_t both = (above & above >> 2) | (below & below >> 2);
  const std::uint64_t all = count >= 32 ? kXBits : kXBits & ((std::uint64_t{1} << (2 * count)) - 1);
  return ((both | both >> 1) & all) ^ all;
}

// Calls edge(a, b) for the edges k of the run whose bit 2k is set in mask,
// from the first up, or from the last down; stops at the first that
// returns true and gives that back.
template <class Edge>
bool EdgesOf(const LeadObstacle& o, std::size_t run, std::uint64_t mask, bool down, const Edge& edge) {
  const std::vector<Point>& polygon = o.polygon;
  const std::size_t n = polygon.size();
  const std::size_t first = run * LeadObstacle::kEdgeRun;
  while (mask != 0) {
    const int bit = down ? 63 - std::countl_zero(mask) : std::countr_zero(mask);
    mask &= ~(std::uint64_t{1} << bit);
    const std::size_t i = first + static_cast<std::size_t>(bit) / 2;
    if (edge(polygon[i == 0 ? n - 1 : i - 1], polygon[i])) return true;
  }
  return false;
}

// Even-odd rule. Only an edge that runs from one side of p's row to the other
// can change the answer, so a run of edges lying wholly above or below p is
// passed over, and of the others only the edges whose ends lie on either
// side of the row are looked at.
bool Inside(const Point& p, const LeadObstacle& o) {
  // Every run's box lies in the contour's: a row that misses the one misses all.
  if (!(o.bounds.min.y <= p.y && o.bounds.max.y > p.y)) return false;
  bool inside = false;
  const Point row(p.y, p.y);
  for (std::size_t run = 0; run < o.runs.size(); ++run) {
    const Rect& box = o.runs[run];
    if (!(box.min.y <= p.y && box.max.y > p.y)) continue;
    std::uint64_t above = 0;
    std::uint64_t unused = 0;
    const std::size_t edges = RunBits<false>(o, run, row, row, above, unused);
    // Bit 2k + 1 of above: y of point k above p.y; moved to bit 2k.
    const std::uint64_t ys = above >> 1 & kXBits;
    const std::uint64_t all = edges >= 32 ? kXBits : kXBits & ((std::uint64_t{1} << (2 * edges)) - 1);
    (void)EdgesOf(o, run, (ys ^ ys >> 2) & all, false, [&](const Point& b, const Point& a) {
      if (p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
      return false;
    });
  }
  return inside;
}

// Whether p lies nearer than limit to an edge of the contour. A pierce point
// is tested against the contours of its part for each lead tried, and almost
// always lies far from most of their edges, so an edge whose box lies more
// than a millimetre beyond limit from p is passed over without its distance:
// its nearest point lies in its box, and below the coordinates checked here
// the rounding of that point stays far under a millimetre. Beyond them every
// edge is measured.
bool NearerThan(const Point& p, const LeadObstacle& o, float limit) {
  constexpr float kSmall = 1e5f;  // mm; float steps are below 0.01 mm here
  const bool small = std::abs(p.x) < kSmall && std::abs(p.y) < kSmall && std::abs(o.bounds.min.x) < kSmall &&
                     std::abs(o.bounds.min.y) < kSmall && std::abs(o.bounds.max.x) < kSmall &&
                     std::abs(o.bounds.max.y) < kSmall;
  const float margin = limit + 1.0f;
  const auto near = [&](const Point& a, const Point& b) {
    // The nearest point of the edge, clamped to its ends.
    const Point ab = b - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    float t = len2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return (p - (a + ab * t)).Length() < limit;
  };
  if (!small) return AnyEdge(o, [](const Rect&) { return true; }, near);
  // An edge is passed over when both its ends lie beyond the same side of
  // the box a margin around p: its box does. (An end that is not a number
  // makes the edge's distance no number either, which is not near.)
  const Point low(p.x - margin, p.y - margin);
  const Point high(p.x + margin, p.y + margin);
  // Every run's box lies in the contour's.
  const Rect& all = o.bounds;
  if (high.x < all.min.x || low.x > all.max.x || high.y < all.min.y || low.y > all.max.y) return false;
  for (std::size_t run = 0; run < o.runs.size(); ++run) {
    const Rect& box = o.runs[run];
    if (high.x < box.min.x || low.x > box.max.x || high.y < box.min.y || low.y > box.max.y) continue;
    std::uint64_t above = 0;
    std::uint64_t below = 0;
    const std::size_t edges = RunBits<true>(o, run, low, high, above, below);
    if (EdgesOf(o, run, MeetingSegments(above, below, edges), false, near)) return true;
  }
  return false;
}

bool BoxesMeet(const Rect& a, const Rect& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

Rect SegmentBox(const Point& a, const Point& b) {
  return Rect(Point(std::min(a.x, b.x), std::min(a.y, b.y)), Point(std::max(a.x, b.x), std::max(a.y, b.y)));
}

// The moves of a lead boxed in runs of kRun: an edge far from a run is
// compared with none of its moves. The boxes are kept in room, one per
// thread, so that a lead tried allocates nothing.
struct PathRuns {
  static constexpr std::size_t kRun = 8;
  std::vector<Rect>& boxes;  // boxes[r]: moves r * kRun + 1 .. (r + 1) * kRun (move k ends at point k)

  PathRuns(std::span<const Point> path, std::vector<Rect>& room) : boxes(room) {
    boxes.clear();
    if (path.size() < 2) return;
    const std::size_t moves = path.size() - 1;
    boxes.resize((moves + kRun - 1) / kRun);
    // The moves of run r join points r * kRun .. (r + 1) * kRun: each point
    // is taken once, the one two runs share twice.
    for (std::size_t r = 0; r < boxes.size(); ++r) {
      Rect& box = boxes[r];
      const std::size_t last = std::min(moves, (r + 1) * kRun);
      for (std::size_t k = r * kRun; k <= last; ++k) box.Grow(path[k]);
    }
  }
};

// Two segments can cross only where their boxes meet. A lead is short beside
// its contour, so of a contour's hundreds of edges only the few next to the
// lead's box are compared with its moves, each run of moves and each move by
// its own box first.
//
// The answer is whether any pair crosses, so the order of the search is free:
// a lead that crosses its own contour mostly does so next to where it meets
// it, at the contour's start (its last and first edges) and at the lead's
// contact end (its last moves for a lead-in, its first for a lead-out). Those
// are looked at first, so that a lead turned down is turned down early.
bool Crosses(std::span<const Point> path, const Rect& pathBounds, const PathRuns& runs, const LeadObstacle& o,
             bool contactLast) {
  const std::vector<Point>& polygon = o.polygon;
  const std::size_t n = polygon.size();
  if (n < 2 || !BoxesMeet(pathBounds, o.bounds)) return false;
  const std::size_t pathRuns = runs.boxes.size();
  // A move crosses the edge when its box meets the edge's and the ends of
  // each lie on either side of the other's line. The move's ends against
  // the edge's line take one orientation per point, which two moves share:
  // each point of a run is oriented once, and only a move whose ends lie on
  // either side of the edge's line is boxed and looked at further.
  const auto edgeCrosses = [&](const Point& e1, const Point& e2) {
    const Rect edge = SegmentBox(e1, e2);
    if (!BoxesMeet(pathBounds, edge)) return false;
    for (std::size_t j = 0; j < pathRuns; ++j) {
      const std::size_t r = contactLast ? pathRuns - 1 - j : j;
      if (!BoxesMeet(runs.boxes[r], edge)) continue;
      const std::size_t last = std::min(path.size(), (r + 1) * PathRuns::kRun + 1);
      std::size_t k = r * PathRuns::kRun;
      double before = Orient(e1, e2, path[k]);
      for (++k; k < last; ++k) {
        const double after = Orient(e1, e2, path[k]);
        if (OnEitherSide(before, after) && BoxesMeet(SegmentBox(path[k - 1], path[k]), edge) &&
            OnEitherSide(Orient(path[k - 1], path[k], e1), Orient(path[k - 1], path[k], e2))) {
          return true;
        }
        before = after;
      }
    }
    return false;
  };
  // The last run of edges first, from the last edge back, then the others
  // from the first edge on. Of a run only the edges whose box meets the
  // path's are compared: both ends beyond one side of it keep an edge away.
  const std::size_t edgeRuns = o.runs.size();
  for (std::size_t j = 0; j < edgeRuns; ++j) {
    const std::size_t run = j == 0 ? edgeRuns - 1 : j - 1;
    if (!BoxesMeet(pathBounds, o.runs[run])) continue;
    std::uint64_t above = 0;
    std::uint64_t below = 0;
    const std::size_t edges = RunBits<true>(o, run, pathBounds.min, pathBounds.max, above, below);
    if (EdgesOf(o, run, MeetingSegments(above, below, edges), j == 0, edgeCrosses)) return true;
  }
  return false;
}

// A lead move's point as the lead's segment holds it: gone through the
// identity transform the segments of a lead are put through.
const Matrix4 kLeadIdentity;

Position LeadPoint(const Point& p) {
  Position q(p);
  kLeadIdentity.Transform(q);
  return q;
}

// Hands visit(x, y) the obstacle's polygon of contour: its own polygon,
// but with every counter-clockwise arc walked on the far side of its chords.
// The chords of a walked arc lie on its centre's side, which for a
// counter-clockwise arc (a hole's round wall, a notch in an outline) is the
// scrap side: a lead that meets such an arc tangentially, as an arc lead
// does, would run outside them next to its contact and be turned down
// although it stays in the scrap. The polygon here goes through the arc's
// ends and the corners of its tangents at the steps' middles, so the arc
// lies inside it; with the clockwise arcs' chords as they are, the obstacle
// never holds more than the part does. An arc out of the drawing's plane
// keeps its walk.
template <class Visit>
void VisitObstaclePolygon(const Profile& contour, const Visit& visit) {
  for (const SegmentPtr& s : contour) {
    if (s->kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*s);
      if (!(arc.normal.z > 0 && arc.normal.x == 0 && arc.normal.y == 0)) {
        WalkArcInteriorXY(arc.start.XYZ(), arc.end.XYZ(), arc.centre, arc.normal, visit);
      } else {
        const double cx = arc.centre.x;
        const double cy = arc.centre.y;
        const double sx = arc.start.x - cx;
        const double sy = arc.start.y - cy;
        const double ex = arc.end.x - cx;
        const double ey = arc.end.y - cy;
        // A full turn as the walk takes it: ends that meet, or no sweep.
        double sweep = CcwAngle(static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(ex),
                                static_cast<float>(ey));
        if (std::fabs(sweep) < 0.0001 || (arc.end - arc.start).XYZ().Length() < GeometryTolerance) {
          sweep = 2 * std::numbers::pi;
        }
        // The corners turn by one step at a time, from half a step past
        // the start: in double, 64 turns stray far below a float's step.
        const double step = sweep / kArcWalkSteps;
        const double cs = std::cos(step);
        const double sn = std::sin(step);
        const double grow = 1 / std::cos(step / 2);
        const double half = step / 2;
        double vx = (sx * std::cos(half) - sy * std::sin(half)) * grow;
        double vy = (sx * std::sin(half) + sy * std::cos(half)) * grow;
        for (int k = 0; k < kArcWalkSteps; ++k) {
          visit(static_cast<float>(cx + vx), static_cast<float>(cy + vy));
          const double x = vx * cs - vy * sn;
          vy = vx * sn + vy * cs;
          vx = x;
        }
      }
    }
    visit(s->end.x, s->end.y);
  }
}

}  // namespace

LeadObstacle::LeadObstacle(const Profile& contour) {
  // One point more than the walk gives for each arc walked by its tangents.
  polygon.resize(contour.PolygonCapacity() + contour.size());
  runs.resize((polygon.size() + kEdgeRun - 1) / kEdgeRun);
  // The box and the runs' boxes are grown as the points come.
  // The edges of run k join points k * kEdgeRun - 1 .. (k + 1) * kEdgeRun - 1
  // (run 0 starts at the last point, added once the last point is known).
  Rect box;
  Rect run;
  Point* out = polygon.data();
  std::size_t n = 0;
  std::size_t left = kEdgeRun;  // points still to come in the run being grown
  Rect* runOut = runs.data();
  VisitObstaclePolygon(contour, [&](float x, float y) {
    const Point p(x, y);
    out[n++] = p;
    box.Grow(p);
    run.Grow(p);
    if (--left == 0) {
      *runOut++ = run;
      // The next run starts at this point.
      run.SetEmpty();
      run.Grow(p);
      left = kEdgeRun;
    }
  });
  polygon.resize(n);  // the room is exactly what comes
  runs.resize((n + kEdgeRun - 1) / kEdgeRun);
  if (left != kEdgeRun) *runOut = run;
  bounds = box;
  if (n > 0) {
    // Run 0 grown from the last point first, as if it had come first: of
    // two equal values (a zero of either sign) the box keeps the earlier.
    Rect& first = runs.front();
    Rect grown;
    grown.Grow(polygon[n - 1]);
    grown.min.x = std::min(grown.min.x, first.min.x);
    grown.min.y = std::min(grown.min.y, first.min.y);
    grown.max.x = std::max(grown.max.x, first.max.x);
    grown.max.y = std::max(grown.max.y, first.max.y);
    first = grown;
  }
}

LeadPath::LeadPath(const Profile& lead, const Position* from) { Assign(lead, from); }

void LeadPath::Assign(const Profile& lead, const Position* from) {
  points.clear();
  bounds.SetEmpty();
  length = 0;
  const auto add = [&](const Position& p) {
    if (!points.empty()) length += (p.XY() - points.back()).Length();
    points.push_back(p.XY());
    bounds.Grow(p.XY());
  };
  points.reserve(lead.PolygonCapacity() + 1);
  if (from == nullptr || lead.empty()) {
    lead.VisitPolygon(add);
    return;
  }
  add(*from);
  // The points of Polygon, with the first segment walked from `from`
  // instead of its own start.
  for (const SegmentPtr& s : lead) {
    if (s->kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*s);
      const Position& start = s == lead.front() ? *from : arc.start;
      WalkArcInterior(start.XYZ(), arc.end.XYZ(), arc.centre, arc.normal,
                      [&add](const Vector3& w) { add(Position(w)); });
    }
    add(s->end);
  }
}

namespace {

// The moves of a lead as its path takes them: each end and arc centre gone
// through the lead's transform once, and which arcs are walked. A lead whose
// points are visited twice (counted, then some of them taken) is planned
// once.
struct LeadPlan {
  std::array<Position, 3> ends;
  std::array<Vector3, 3> centres;
  std::array<bool, 3> walked{};  // an arc walked through its interior points
  std::size_t moves = 0;
  std::size_t count = 0;  // points of the path

  LeadPlan(const LeadMoves& lead, const Position* from) : moves(lead.size()) {
    if (from != nullptr && moves > 0) ++count;
    // The lead is an open path: its first segment starts at its own end.
    for (std::size_t i = 0; i < moves; ++i) {
      const LeadMove& move = lead.moves[i];
      ends[i] = LeadPoint(move.end);
      const Position& linked = i == 0 ? ends[i] : ends[i - 1];
      if (move.kind == LeadMove::Kind::ArcCCW) {
        Vector3 centre(move.centre.x, move.centre.y, 0.0f);
        kLeadIdentity.Transform(centre);
        centres[i] = centre;
        // An arc whose centre lies on its start or its end is made a straight move.
        const Position& end = ends[i];
        walked[i] = !((centre.x == linked.x && centre.y == linked.y) || (centre.x == end.x && centre.y == end.y));
        if (walked[i]) count += kArcWalkSteps - 1;
      }
      ++count;
    }
  }
};

// Hands add each point of the planned lead's path (the path of the lead
// that PartProfile makes of its moves) whose place in the path is at least
// lo and below hi, in order (from as for LeadPath); only x and y are handed
// on. Of an arc, only the steps up to the last point handed on are taken.
template <class Visit>
void VisitLeadPoints(const LeadPlan& plan, const Position* from, std::size_t lo, std::size_t hi, const Visit& add) {
  std::size_t at = 0;  // the place of the next point
  const auto put = [&](const Point& p) {
    if (at >= lo && at < hi) add(p);
    ++at;
  };
  if (from != nullptr && plan.moves > 0) put(from->XY());
  for (std::size_t i = 0; i < plan.moves; ++i) {
    const Position& end = plan.ends[i];
    if (plan.walked[i]) {
      // Interior point k (1 .. 63) takes place at + k - 1.
      constexpr std::size_t kInterior = kArcWalkSteps - 1;
      const std::size_t first = lo > at ? lo - at + 1 : 1;
      const std::size_t last = hi > at ? std::min(kInterior, hi - at) : 0;
      if (first <= last) {
        const Position& start = from != nullptr && i == 0 ? *from : plan.ends[i == 0 ? 0 : i - 1];
        WalkArcInteriorStepsXY(static_cast<int>(first), static_cast<int>(last), start.XYZ(), end.XYZ(),
                               plan.centres[i], Vector3(0.0f, 0.0f, 1.0f),
                               [&add](float x, float y) { add(Point(x, y)); });
      }
      at += kInterior;
    }
    put(end.XY());
  }
}

}  // namespace

void LeadPath::Assign(const LeadMoves& moves, const Position* from, bool measured) {
  points.clear();
  bounds.SetEmpty();
  length = 0;
  VisitLeadPoints(LeadPlan(moves, from), from, 0, SIZE_MAX, [&](const Point& p) {
    if (measured && !points.empty()) length += (p - points.back()).Length();
    points.push_back(p);
    bounds.Grow(p);
  });
}

bool LeadContactCrosses(const LeadMoves& moves, const Position* from, bool leadIn, const LeadObstacle& own) {
  // One run of moves: the points of the path's last run for a lead-in, its
  // first for a lead-out. Only they are walked to.
  constexpr std::size_t kKept = PathRuns::kRun + 1;
  const LeadPlan plan(moves, from);
  const std::size_t count = plan.count;
  const std::size_t n = std::min(count, kKept);
  if (n < 2) return false;
  std::array<Point, kKept> contact;
  std::size_t kept = 0;
  const std::size_t lo = leadIn ? count - n : 0;
  VisitLeadPoints(plan, from, lo, lo + n, [&](const Point& p) { contact[kept++] = p; });
  const std::span<const Point> path(contact.data(), kept);
  thread_local std::vector<Rect> room;
  // One run of moves: its box is the path's.
  const PathRuns runs(path, room);
  return Crosses(path, runs.boxes.front(), runs, own, leadIn);
}

namespace {

// The ends of the path of a lead whose end TestLeadEnd can tell, or nothing.
bool ToldEnds(const LeadMoves& moves, const Position* from, const LeadObstacle& own, Point& first, Point& last) {
  const std::size_t n = moves.size();
  if (n == 0 || (from == nullptr && n < 2) || own.polygon.size() < 3) return false;
  // The path's first point, unless a walk of an arc gives it.
  if (from != nullptr) {
    first = from->XY();
  } else if (moves.moves[0].kind != LeadMove::Kind::ArcCCW) {
    first = LeadPoint(moves.moves[0].end).XY();
  } else {
    return false;
  }
  last = LeadPoint(moves.moves[n - 1].end).XY();
  // A path is at least as long as its chord; with a chord of twice the
  // clearance, rounding cannot bring its length below the clearance, and
  // LeadFits tests the lead.
  const float chord = (last - first).Length();
  return chord >= 2 * kLeadClearance;
}

// What the far end's tests against own give when own's box alone tells:
// a point in no row of the box is in no row of any run, so Inside passes
// over every run; and NearerThan passes over the whole contour when its
// margin around the point misses the box.
std::optional<LeadEnd> FarEndByBox(const Point& far, const LeadObstacle& own, bool scrapInside) {
  const Rect& box = own.bounds;
  if (box.min.y <= far.y && box.max.y > far.y) return std::nullopt;  // Inside must look
  // Not inside: a hole's lead fails whatever NearerThan says.
  if (scrapInside) return LeadEnd::Fails;
  constexpr float kSmall = 1e5f;  // as NearerThan's
  const bool small = std::abs(far.x) < kSmall && std::abs(far.y) < kSmall && std::abs(box.min.x) < kSmall &&
                     std::abs(box.min.y) < kSmall && std::abs(box.max.x) < kSmall && std::abs(box.max.y) < kSmall;
  const float margin = kLeadClearance + 1.0f;
  const Point low(far.x - margin, far.y - margin);
  const Point high(far.x + margin, far.y + margin);
  if (small && (high.x < box.min.x || low.x > box.max.x || high.y < box.min.y || low.y > box.max.y)) {
    return LeadEnd::Passes;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LeadEnd> LeadEndByBox(const LeadMoves& moves, const Position* from, bool leadIn,
                                    const LeadObstacle& own, bool scrapInside, Point* far) {
  Point first;
  Point last;
  if (!ToldEnds(moves, from, own, first, last)) return LeadEnd::Untold;
  const Point end = leadIn ? first : last;
  const std::optional<LeadEnd> byBox = FarEndByBox(end, own, scrapInside);
  if (!byBox && far != nullptr) *far = end;
  return byBox;
}

LeadEnd TestLeadEndBeyondBox(const Point& far, const LeadObstacle& own, bool scrapInside) {
  if (Inside(far, own) != scrapInside || NearerThan(far, own, kLeadClearance)) return LeadEnd::Fails;
  return LeadEnd::Passes;
}

LeadEnd TestLeadEnd(const LeadMoves& moves, const Position* from, bool leadIn, const LeadObstacle& own,
                    bool scrapInside) {
  Point far;
  const std::optional<LeadEnd> byBox = LeadEndByBox(moves, from, leadIn, own, scrapInside, &far);
  return byBox ? *byBox : TestLeadEndBeyondBox(far, own, scrapInside);
}

struct LeadObstacleIndex::Tree {
  using Corner = bg::model::point<float, 2, bg::cs::cartesian>;
  using Box = bg::model::box<Corner>;
  using Entry = std::pair<Box, std::size_t>;

  bgi::rtree<Entry, bgi::quadratic<16>> boxes;
  std::vector<std::size_t> aside;  // obstacles whose box cannot be filed

  static bool Fileable(const Rect& r) {
    return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) &&
           std::isfinite(r.max.y) && r.min.x <= r.max.x && r.min.y <= r.max.y;
  }
  static Box BoxOf(const Rect& r) { return Box(Corner(r.min.x, r.min.y), Corner(r.max.x, r.max.y)); }
};

LeadObstacleIndex::LeadObstacleIndex(const std::vector<LeadObstacle>& obstacles)
    : obstacles_(obstacles), tree_(std::make_unique<Tree>()) {
  std::vector<Tree::Entry> filed;
  filed.reserve(obstacles.size());
  for (std::size_t i = 0; i < obstacles.size(); ++i) {
    if (obstacles[i].polygon.size() < 3) continue;  // never stops a lead
    if (Tree::Fileable(obstacles[i].bounds)) {
      filed.emplace_back(Tree::BoxOf(obstacles[i].bounds), i);
    } else {
      tree_->aside.push_back(i);
    }
  }
  // Filed all at once, the tree is packed: queries touch the fewest nodes.
  tree_->boxes = bgi::rtree<Tree::Entry, bgi::quadratic<16>>(filed.begin(), filed.end());
}

LeadObstacleIndex::~LeadObstacleIndex() = default;

void LeadObstacleIndex::Near(const Rect& box, std::size_t skip, std::vector<const LeadObstacle*>& out) const {
  auto add = [&](std::size_t i) {
    if (i != skip) out.push_back(&obstacles_[i]);
  };
  if (Tree::Fileable(box)) {
    // Straight into out: the tree's query iterator allocates on every query.
    tree_->boxes.query(bgi::intersects(Tree::BoxOf(box)),
                       boost::iterators::make_function_output_iterator([&](const Tree::Entry& e) { add(e.second); }));
  } else {
    // A box that is empty or not finite: every filed obstacle is handed
    // over and the test itself compares the boxes.
    for (const Tree::Entry& e : tree_->boxes) add(e.second);
  }
  for (std::size_t i : tree_->aside) add(i);
}

bool LeadFits(const Profile& lead, bool leadIn, const LeadObstacle& own, bool scrapInside, const LeadObstacle* around,
              const std::vector<const LeadObstacle*>& others) {
  return LeadFits(LeadPath(lead), leadIn, own, scrapInside, around, others);
}

namespace {

// LeadFits with the other obstacles handed over by others(), which is asked
// for them only when the lead has passed its own contour and the one around
// it: most leads turned down are turned down there.
// endPassed: the far end's tests against own have passed already.
template <class Others>
bool FitsAmong(const LeadPath& lead, bool leadIn, const LeadObstacle& own, bool scrapInside, const LeadObstacle* around,
               bool endPassed, const Others& others) {
  const std::vector<Point>& path = lead.points;
  const Rect& pathBounds = lead.bounds;
  // A passed end was long enough from end to end: the path is no shorter.
  if (path.size() < 2 || (!endPassed && lead.length < kLeadClearance) || own.polygon.size() < 3) return true;
  const Point far = leadIn ? path.front() : path.back();
  if (!endPassed && (Inside(far, own) != scrapInside || NearerThan(far, own, kLeadClearance))) return false;
  thread_local std::vector<Rect> room;
  const PathRuns runs(path, room);
  // The contact end of the lead: the last point of a lead-in, the first of a lead-out.
  const bool contactLast = leadIn;
  if (Crosses(path, pathBounds, runs, own, contactLast)) return false;
  if (around != nullptr && around->polygon.size() >= 3) {
    if (!Inside(far, *around) || NearerThan(far, *around, kLeadClearance)) return false;
    if (Crosses(path, pathBounds, runs, *around, contactLast)) return false;
  }
  for (const LeadObstacle* o : others()) {
    if (o == nullptr || o->polygon.size() < 3) continue;
    if (BoxesMeet(pathBounds, o->bounds) && (Inside(far, *o) || NearerThan(far, *o, kLeadClearance)))
      return false;
    if (Crosses(path, pathBounds, runs, *o, contactLast)) return false;
  }
  return true;
}

}  // namespace

bool LeadFits(const LeadPath& lead, bool leadIn, const LeadObstacle& own, bool scrapInside, const LeadObstacle* around,
              const std::vector<const LeadObstacle*>& others) {
  return FitsAmong(lead, leadIn, own, scrapInside, around, false,
                   [&]() -> const std::vector<const LeadObstacle*>& { return others; });
}

bool LeadFits(const LeadPath& lead, bool leadIn, const LeadObstacle& own, bool scrapInside, const LeadObstacle* around,
              const LeadObstacleIndex& neighbours, std::size_t self, const std::vector<LeadObstacle>& inner,
              LeadEnd end) {
  return FitsAmong(lead, leadIn, own, scrapInside, around, end == LeadEnd::Passes,
                   [&]() -> const std::vector<const LeadObstacle*>& {
    // One list per thread, its room kept.
    thread_local std::vector<const LeadObstacle*> others;
    others.clear();
    neighbours.Near(lead.bounds, self, others);
    for (const LeadObstacle& o : inner) others.push_back(&o);
    return others;
  });
}
