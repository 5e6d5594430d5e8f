#include "parts/TspSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <numeric>
#include <set>
#include <vector>

namespace {

struct Pt {
  float x, y;
};

// Deterministic scatter of points on a 2 m table.
std::vector<Pt> Scatter(int n, unsigned seed) {
  std::vector<Pt> pts;
  unsigned s = seed;
  auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>((s >> 8) % 20000) / 10.0f;
  };
  for (int i = 0; i < n; ++i) {
    const float x = next();
    pts.push_back({x, next()});
  }
  return pts;
}

TspSolver MakeSolver(const std::vector<Pt>& pts, float sx = 0, float sy = 0,
                     const std::atomic<bool>* cancel = nullptr) {
  TspSolver solver(cancel);
  for (int i = 0; i < static_cast<int>(pts.size()); ++i) solver.AddNode(TspNode(i, pts[i].x, pts[i].y, i, false));
  solver.start = TspNode(sx, sy);
  return solver;
}

std::vector<int> TourIds(const TspSolver& solver) {
  std::vector<int> ids;
  for (const auto& node : solver.tour) ids.push_back(node->id);
  return ids;
}

double PathLength(const std::vector<Pt>& pts, const std::vector<int>& order, Pt start) {
  double sum = 0;
  Pt prev = start;
  for (int id : order) {
    sum += std::hypot(double(pts[id].x - prev.x), double(pts[id].y - prev.y));
    prev = pts[id];
  }
  return sum;
}

double BruteForceOptimum(const std::vector<Pt>& pts, Pt start) {
  std::vector<int> order(pts.size());
  std::iota(order.begin(), order.end(), 0);
  double best = 1e30;
  do {
    best = std::min(best, PathLength(pts, order, start));
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

void ExpectPermutation(const TspSolver& solver, int n) {
  std::vector<int> ids = TourIds(solver);
  ASSERT_EQ(static_cast<int>(ids.size()), n);
  std::sort(ids.begin(), ids.end());
  for (int i = 0; i < n; ++i) EXPECT_EQ(ids[i], i);
}

TEST(TspSolver, ExhaustiveFindsTheOptimumUpToEightNodes) {
  for (int n = 1; n <= 8; ++n) {
    for (unsigned seed : {1u, 7u, 42u}) {
      SCOPED_TRACE(testing::Message() << n << " nodes, seed " << seed);
      const std::vector<Pt> pts = Scatter(n, seed);
      TspSolver solver = MakeSolver(pts, 100, 50);
      const float length = solver.SolveExhaustive();
      ExpectPermutation(solver, n);
      const double optimum = BruteForceOptimum(pts, {100, 50});
      EXPECT_NEAR(PathLength(pts, TourIds(solver), {100, 50}), optimum, optimum * 1e-5 + 1e-3);
      EXPECT_NEAR(length, optimum, optimum * 1e-5 + 1e-3);
      EXPECT_FALSE(solver.Cancelled());
    }
  }
}

TEST(TspSolver, ExhaustiveHandCases) {
  // Points on a line: the only sensible order, length 3.
  TspSolver line = MakeSolver({{3, 0}, {1, 0}, {2, 0}});
  EXPECT_FLOAT_EQ(line.SolveExhaustive(), 3.0f);
  EXPECT_EQ(TourIds(line), (std::vector<int>{1, 2, 0}));

  // Two nodes: the one nearer the start comes first.
  TspSolver two = MakeSolver({{10, 0}, {1, 0}});
  two.SolveExhaustive();
  EXPECT_EQ(TourIds(two), (std::vector<int>{1, 0}));

  // A tie is won by the first order the enumeration meets: the node added
  // second comes first.
  TspSolver tie = MakeSolver({{1, 0}, {-1, 0}});
  tie.SolveExhaustive();
  EXPECT_EQ(TourIds(tie), (std::vector<int>{1, 0}));
}

// Every order the exhaustive search is meant to visit, in its sequence:
// the first m positions turned m times, each turn measured in full from the
// start and followed by the same for the first m - 1. The best is replaced
// only by a strictly shorter order.
void EnumerateEveryOrder(int m, const TspSolver& solver, std::vector<TspNodePtr>& order, float& best,
                         std::vector<int>& bestIds) {
  for (int k = 0; k < m; ++k) {
    if (m > 1) std::rotate(order.begin(), order.begin() + (m - 1), order.begin() + m);
    float length = solver.start.Distance(*order[0]);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) length += order[i]->Distance(*order[i + 1]);
    if (length < best) {
      best = length;
      bestIds.clear();
      for (const TspNodePtr& node : order) bestIds.push_back(node->id);
    }
    EnumerateEveryOrder(m - 1, solver, order, best, bestIds);
  }
}

// The exhaustive search may skip orders that cannot be shorter than the
// best so far, but must end on the very order the full enumeration keeps:
// among equal lengths the first met, with rounding and all. The point sets
// are full of ties: corners of squares, points on a circle, repeated points,
// evenly spaced rows, coordinates where rounding decides, and numbers that
// are not finite.
TEST(TspSolver, ExhaustiveChoosesWhatTheFullEnumerationChooses) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Pt> pts;
    Pt start;
  };
  std::vector<Case> cases = {
      {"square corners, start at the centre", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {5, 5}},
      {"two squares", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {20, 0}, {30, 0}, {30, 10}, {20, 10}}, {15, 5}},
      {"a row evenly spaced, start in the middle", {{1, 0}, {2, 0}, {3, 0}, {-1, 0}, {-2, 0}, {-3, 0}, {0, 1}}, {0, 0}},
      {"every point twice", {{5, 5}, {5, 5}, {1, 9}, {1, 9}, {7, 2}, {7, 2}, {0, 0}, {0, 0}}, {3, 3}},
      {"all on one spot", {{4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}}, {4, 4}},
      {"a grid", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}}, {1, 1}},
      {"far out, where rounding decides",
       {{1e6f, 1e6f}, {1e6f + 0.1f, 1e6f}, {1e6f, 1e6f + 0.2f}, {1e6f + 0.3f, 1e6f + 0.1f}, {1e6f - 0.1f, 1e6f},
        {1e6f, 1e6f - 0.3f}, {1e6f + 0.2f, 1e6f + 0.2f}},
       {1e6f, 1e6f}},
      {"an infinite coordinate", {{0, 0}, {inf, 0}, {3, 4}, {6, 8}, {1, 1}}, {0, 0}},
      {"a coordinate that is not a number", {{0, 0}, {nan, 0}, {3, 4}, {6, 8}, {1, 1}, {2, 2}}, {0, 0}},
  };
  for (int n = 2; n <= 8; ++n) {
    std::vector<Pt> circle;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * 3.14159265358979 * i / n;
      circle.push_back({static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a))});
    }
    cases.push_back({"points on a circle around the start", circle, {0, 0}});
    for (const unsigned seed : {3u, 5u, 7u, 13u, 11u * static_cast<unsigned>(n)}) {
      cases.push_back({"scattered", Scatter(n, seed), {100, 50}});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", " << c.pts.size() << " nodes");
    TspSolver solver = MakeSolver(c.pts, c.start.x, c.start.y);
    const float length = solver.SolveExhaustive();

    TspSolver reference = MakeSolver(c.pts, c.start.x, c.start.y);
    reference.NearestNeighbourTour(0);
    std::vector<TspNodePtr> order(reference.tour.begin(), reference.tour.end());
    float best = std::numeric_limits<float>::infinity();
    std::vector<int> bestIds;
    EnumerateEveryOrder(static_cast<int>(order.size()), reference, order, best, bestIds);
    if (bestIds.empty()) {  // nothing measurable: the nodes as they were added
      for (int i = 0; i < static_cast<int>(c.pts.size()); ++i) bestIds.push_back(i);
    } else {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(length), std::bit_cast<std::uint32_t>(best));
    }
    EXPECT_EQ(TourIds(solver), bestIds);
  }
}

TEST(TspSolver, HeuristicNeverLongerThanAnyNearestNeighbourTour) {
  for (int n : {9, 12, 20, 60}) {
    for (unsigned seed : {3u, 11u, 99u}) {
      SCOPED_TRACE(testing::Message() << n << " nodes, seed " << seed);
      const Pt start = seed == 11u ? Pt{-1500, 900} : Pt{5, 5};
      const std::vector<Pt> pts = Scatter(n, seed);
      // Every nearest-neighbour tour, measured from the start point.
      double bestNearest = 1e30;
      for (int a = 0; a < n; ++a) {
        TspSolver nn = MakeSolver(pts);
        nn.NearestNeighbourTour(a);
        bestNearest = std::min(bestNearest, PathLength(pts, TourIds(nn), start));
      }
      TspSolver solver = MakeSolver(pts);
      const float length = solver.SolveHeuristic(start.x, start.y);
      ExpectPermutation(solver, n);
      const double got = PathLength(pts, TourIds(solver), start);
      EXPECT_LE(got, bestNearest + 1e-3);
      EXPECT_NEAR(length, got, got * 1e-5 + 1e-3);
    }
  }
}

// The tour whose inner path is shortest (from the far end of the cluster,
// 104 mm) lies 102 mm from the start point; the one that begins beside the
// start point has an inner path of 104.045 mm but is half as long in all.
// Judging tours without their first leg picks the wrong one.
TEST(TspSolver, HeuristicCountsTheFirstLeg) {
  const std::vector<Pt> pts = {{102, 0}, {101, 0}, {100, 0}, {1, 0}, {1, 3}};
  TspSolver solver = MakeSolver(pts);
  const float length = solver.SolveHeuristic(0, 0);
  EXPECT_EQ(TourIds(solver), (std::vector<int>{3, 4, 2, 1, 0}));
  EXPECT_NEAR(length, 1 + 3 + std::hypot(99.0, 3.0) + 2, 1e-3);
}

TEST(TspSolver, HeuristicIsDeterministic) {
  const std::vector<Pt> pts = Scatter(20, 5);
  TspSolver a = MakeSolver(pts);
  TspSolver b = MakeSolver(pts);
  EXPECT_EQ(a.SolveHeuristic(1, 2), b.SolveHeuristic(1, 2));
  EXPECT_EQ(TourIds(a), TourIds(b));
}

TEST(TspSolver, NearestNeighbourTieTakesTheEarlierNode) {
  TspSolver solver = MakeSolver({{0, 0}, {0, 5}, {5, 0}, {0, -5}});
  const float inner = solver.NearestNeighbourTour(0);
  EXPECT_EQ(TourIds(solver)[1], 1);
  EXPECT_EQ(static_cast<int>(solver.nodes.size()), 4);  // node list unchanged
  EXPECT_EQ(solver.nodes[1]->id, 1);
  EXPECT_GT(inner, 0.0f);
}

// A solve started or stopped with the caller's flag set keeps every node, in
// input order, and says it was cancelled.
TEST(TspSolver, CancelledSolveKeepsInputOrder) {
  std::atomic<bool> stop{true};
  const std::vector<Pt> pts = Scatter(20, 8);
  for (bool exhaustive : {true, false}) {
    SCOPED_TRACE(exhaustive ? "exhaustive" : "heuristic");
    const int n = exhaustive ? 8 : 20;
    std::vector<Pt> subset(pts.begin(), pts.begin() + n);
    TspSolver solver = MakeSolver(subset, 0, 0, &stop);
    if (exhaustive) {
      solver.SolveExhaustive();
    } else {
      solver.SolveHeuristic(0, 0);
    }
    EXPECT_TRUE(solver.Cancelled());
    std::vector<int> expected(n);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(TourIds(solver), expected);
  }
  // Clearing the flag makes the next solve run normally.
  stop = false;
  TspSolver solver = MakeSolver({{2, 0}, {1, 0}}, 0, 0, &stop);
  solver.SolveExhaustive();
  EXPECT_FALSE(solver.Cancelled());
  EXPECT_EQ(TourIds(solver), (std::vector<int>{1, 0}));
}

TEST(TspSolver, ReverseAndMoveToFront) {
  TspSolver solver = MakeSolver({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  solver.tour = solver.nodes;
  solver.count = 4;
  solver.ReverseRange(1, 3);
  EXPECT_EQ(TourIds(solver), (std::vector<int>{0, 3, 2, 1}));
  solver.ReverseRange(3, 1);
  EXPECT_EQ(TourIds(solver), (std::vector<int>{0, 3, 2, 1}));
  solver.MoveToFront(2);
  EXPECT_EQ(TourIds(solver), (std::vector<int>{2, 0, 3, 1}));
}

TEST(TspSolver, NodesAddedAfterASolveAreOrderedToo) {
  TspSolver solver = MakeSolver({{2, 0}, {1, 0}});
  solver.SolveExhaustive();
  solver.AddNode(TspNode(2, 3, 0, 2, false));
  EXPECT_FLOAT_EQ(solver.SolveExhaustive(), 3.0f);
  EXPECT_EQ(TourIds(solver), (std::vector<int>{1, 0, 2}));
}

TEST(TspSolver, NodeFileAndTourFile) {
  const std::string nodesFile = std::string(ZU_BINARY_DIR) + "/tsp_nodes.txt";
  {
    std::ofstream out(nodesFile);
    out << "7 30 0\n8 10 0\n9 20 0\nbroken";
  }
  TspSolver solver;
  EXPECT_EQ(solver.ReadNodes(nodesFile), 3);
  ASSERT_EQ(solver.nodes.size(), 3u);
  EXPECT_EQ(solver.nodes[1]->index, 8);
  solver.SolveExhaustive();
  solver.NumberTour();
  EXPECT_EQ(solver.tour[2]->index, 2);
  const std::string tourFile = std::string(ZU_BINARY_DIR) + "/tsp_tour.txt";
  ASSERT_TRUE(solver.WriteTour(tourFile));
  std::ifstream in(tourFile);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "30\n8\n9\n7\n");
  EXPECT_EQ(solver.ReadNodes(std::string(ZU_BINARY_DIR) + "/no/such/file"), 0);
  EXPECT_TRUE(solver.nodes.empty());
}

// Points farther apart than any table (a program in wrong units) are still
// ordered: the heuristic once handed back an empty tour for them.
TEST(TspSolver, FarApartNodesAreOrderedNotDropped) {
  const std::vector<Pt> pts = {{4e7f, 0}, {2e7f, 0}, {5e7f, 0}, {3e7f, 0}, {6e7f, 0},
                               {8e7f, 0}, {7e7f, 0}, {1e8f, 0}, {9e7f, 0}};
  const std::vector<int> expected = {1, 3, 0, 2, 4, 6, 5, 8, 7};
  for (bool exhaustive : {true, false}) {
    SCOPED_TRACE(exhaustive ? "exhaustive, first 5" : "heuristic");
    std::vector<Pt> subset = pts;
    std::vector<int> order = expected;
    if (exhaustive) {
      subset.resize(5);
      order = {1, 3, 0, 2, 4};
    }
    TspSolver solver = MakeSolver(subset);
    if (exhaustive) {
      solver.SolveExhaustive();
    } else {
      solver.SolveHeuristic(0, 0);
    }
    EXPECT_FALSE(solver.Cancelled());
    EXPECT_EQ(TourIds(solver), order);
  }
}

TEST(TspSolver, EmptySolverDoesNothing) {
  TspSolver solver;
  EXPECT_EQ(solver.SolveExhaustive(), 0.0f);
  EXPECT_EQ(solver.SolveHeuristic(1, 1), 0.0f);
  EXPECT_TRUE(solver.tour.empty());
}

}  // namespace
