#include "parts/LeadFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace {

// The fitting passes over runs of edges, and edges in a run, by comparing
// their ends with a box; these are the tests it must agree with, written
// edge by edge over every edge and every move with nothing passed over.

double Orient(const Point& a, const Point& b, const Point& c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

bool ProperCross(const Point& p1, const Point& p2, const Point& q1, const Point& q2) {
  const double o1 = Orient(p1, p2, q1);
  const double o2 = Orient(p1, p2, q2);
  const double o3 = Orient(q1, q2, p1);
  const double o4 = Orient(q1, q2, p2);
  return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

Rect SegmentBox(const Point& a, const Point& b) {
  return Rect(Point(std::min(a.x, b.x), std::min(a.y, b.y)), Point(std::max(a.x, b.x), std::max(a.y, b.y)));
}

bool BoxesMeet(const Rect& a, const Rect& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

// Edge i runs from point i - 1 to point i, edge 0 from the last point.
template <class Edge>
void EveryEdge(const std::vector<Point>& polygon, const Edge& edge) {
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) edge(polygon[i == 0 ? n - 1 : i - 1], polygon[i]);
}

bool Inside(const Point& p, const std::vector<Point>& polygon) {
  bool inside = false;
  EveryEdge(polygon, [&](const Point& b, const Point& a) {
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  });
  return inside;
}

// Within the coordinates where an edge whose box is a millimetre beyond the
// limit cannot round to near, such an edge is not measured.
bool Nearer(const Point& p, const std::vector<Point>& polygon, const Rect& bounds, float limit) {
  constexpr float kSmall = 1e5f;
  const bool small = std::abs(p.x) < kSmall && std::abs(p.y) < kSmall && std::abs(bounds.min.x) < kSmall &&
                     std::abs(bounds.min.y) < kSmall && std::abs(bounds.max.x) < kSmall &&
                     std::abs(bounds.max.y) < kSmall;
  const float margin = limit + 1.0f;
  bool near = false;
  EveryEdge(polygon, [&](const Point& a, const Point& b) {
    const Rect box = SegmentBox(a, b);
    if (small && (p.x + margin < box.min.x || p.x - margin > box.max.x || p.y + margin < box.min.y ||
                  p.y - margin > box.max.y)) {
      return;
    }
    const Point ab = b - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    float t = len2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    if ((p - (a + ab * t)).Length() < limit) near = true;
  });
  return near;
}

bool Crosses(const std::vector<Point>& path, const std::vector<Point>& polygon) {
  bool crosses = false;
  EveryEdge(polygon, [&](const Point& e1, const Point& e2) {
    for (std::size_t k = 1; k < path.size(); ++k) {
      if (BoxesMeet(SegmentBox(path[k - 1], path[k]), SegmentBox(e1, e2)) &&
          ProperCross(path[k - 1], path[k], e1, e2)) {
        crosses = true;
      }
    }
  });
  return crosses;
}

LeadObstacle ObstacleOf(const std::vector<Point>& polygon) {
  LeadObstacle o;
  o.polygon = polygon;
  const std::size_t n = polygon.size();
  for (const Point& p : polygon) o.bounds.Grow(p);
  for (std::size_t first = 0; first < n; first += LeadObstacle::kEdgeRun) {
    Rect run;
    run.Grow(polygon[first == 0 ? n - 1 : first - 1]);
    for (std::size_t i = first; i < std::min(n, first + LeadObstacle::kEdgeRun); ++i) run.Grow(polygon[i]);
    o.runs.push_back(run);
  }
  return o;
}

LeadPath PathOf(const std::vector<Point>& points) {
  LeadPath path;
  path.points = points;
  for (std::size_t i = 0; i < points.size(); ++i) {
    path.bounds.Grow(points[i]);
    if (i > 0) path.length += (points[i] - points[i - 1]).Length();
  }
  return path;
}

}  // namespace

// Random contours of every run length around a run's end (and up to several
// hundred edges), on a coarse grid so that ends share rows and columns with
// the lead's points and box edges, with corners doubled, a point not a
// number now and then, and coordinates beyond those where far edges are
// passed over. Each lead is tested against the contour as its own (the hole
// or the part), as the one around it and as a neighbour; every answer must
// be the one the edge-by-edge tests give.
TEST(LeadFit, PassingOverEdgesByTheirBoxesChangesNoAnswer) {
  std::mt19937 random(20261214);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr std::size_t kSizes[] = {3, 4, 15, 16, 17, 31, 32, 33, 48, 49, 100, 257};
  constexpr float kLimit = 0.01f;  // the fitting's clearance
  // A triangle far from everything: an own contour that turns down no lead.
  const LeadObstacle nowhere = ObstacleOf({Point(-1e9f, -1e9f), Point(-0.9e9f, -1e9f), Point(-1e9f, -0.9e9f)});
  int contours = 0;
  int leads = 0;
  int fitting = 0;
  for (int round = 0; round < 60; ++round) {
    for (const std::size_t n : kSizes) {
      const bool huge = round % 10 == 9;
      const float scale = huge ? 2e5f : 1.0f;
      const float grid = chance(0.5) ? 0.5f : 0.0f;  // 0: no grid
      const auto snap = [&](float v) { return grid > 0 ? std::round(v / grid) * grid : v; };
      // A star around a centre, or a random walk that crosses itself.
      const Point centre(uniform(-20, 20) * scale, uniform(-20, 20) * scale);
      std::vector<Point> polygon;
      const bool star = chance(0.6);
      Point walk = centre;
      for (std::size_t i = 0; i < n; ++i) {
        Point q;
        if (star) {
          const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
          const float r = uniform(2, 10) * scale;
          q = Point(centre.x + r * std::cos(a), centre.y + r * std::sin(a));
        } else {
          walk = Point(walk.x + uniform(-4, 4) * scale, walk.y + uniform(-4, 4) * scale);
          q = walk;
        }
        q = Point(snap(q.x), snap(q.y));
        if (!polygon.empty() && chance(0.05)) q = polygon.back();  // an edge of no length
        if (chance(0.01)) q = chance(0.5) ? Point(kNaN, q.y) : Point(q.x, kNaN);
        polygon.push_back(q);
      }
      const LeadObstacle obstacle = ObstacleOf(polygon);
      ++contours;
      for (int l = 0; l < 40; ++l) {
        // The lead's far end: on a corner, beside one, on or beside an
        // edge, or anywhere about the contour.
        const Point& a = polygon[random() % n];
        const Point& b = polygon[random() % n];
        Point start;
        switch (random() % 5) {
          case 0: start = a; break;
          case 1: start = Point(a.x + uniform(-0.02f, 0.02f), a.y + uniform(-0.02f, 0.02f)); break;
          case 2: start = (a + b) * 0.5f; break;
          case 3: start = Point(snap(a.x + uniform(-3, 3) * scale), snap(a.y + uniform(-3, 3) * scale)); break;
          default: start = Point(centre.x + uniform(-14, 14) * scale, centre.y + uniform(-14, 14) * scale); break;
        }
        std::vector<Point> points{start};
        const int moves = 1 + static_cast<int>(random() % 20);
        const float step = uniform(0.005f, 3.0f) * scale;
        for (int k = 0; k < moves; ++k) {
          const Point& last = points.back();
          points.emplace_back(snap(last.x + uniform(-step, step)), snap(last.y + uniform(-step, step)));
        }
        const LeadPath path = PathOf(points);
        for (const bool leadIn : {true, false}) {
          SCOPED_TRACE(::testing::Message() << "round " << round << ", " << n << " edges, lead " << l
                                            << (leadIn ? ", lead-in" : ", lead-out"));
          const Point far = leadIn ? points.front() : points.back();
          const bool inside = Inside(far, polygon);
          const bool near = Nearer(far, polygon, obstacle.bounds, kLimit);
          const bool crosses = Crosses(points, polygon);
          const bool longEnough = !(path.length < kLimit);
          for (const bool scrapInside : {false, true}) {
            const bool fits = !longEnough || (inside == scrapInside && !near && !crosses);
            EXPECT_EQ(LeadFits(path, leadIn, obstacle, scrapInside, nullptr, {}), fits) << "own";
            fitting += fits ? 1 : 0;
          }
          EXPECT_EQ(LeadFits(path, leadIn, nowhere, false, &obstacle, {}),
                    !longEnough || (inside && !near && !crosses))
              << "around";
          EXPECT_EQ(LeadFits(path, leadIn, nowhere, false, nullptr, {&obstacle}),
                    !longEnough || (!(BoxesMeet(path.bounds, obstacle.bounds) && (inside || near)) && !crosses))
              << "neighbour";
          ++leads;
        }
      }
    }
  }
  // The cases reach both answers, not one.
  EXPECT_GT(fitting, leads / 10);
  EXPECT_LT(fitting, 2 * leads - leads / 10);
  EXPECT_EQ(contours, 60 * static_cast<int>(std::size(kSizes)));
}
