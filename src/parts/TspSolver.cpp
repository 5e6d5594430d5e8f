#include "parts/TspSolver.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

namespace {

// Starting value of every search: any real length beats it, however far
// apart the points are.
constexpr float kNoTour = std::numeric_limits<float>::infinity();

// A 2-opt exchange must shorten the path by more than this (mm). Without the
// margin, float rounding can make two exchanges undo each other for ever.
constexpr float kMinGain = 1e-5f;

}  // namespace

float TspNode::Distance(const TspNode& other) const {
  const float dx = other.x - x;
  const float dy = other.y - y;
  return std::sqrt(dx * dx + dy * dy);
}

float TspSolver::TourLength() const {
  const int n = std::min<int>(count, static_cast<int>(tour.size()));
  if (n <= 0) return 0.0f;
  float sum = start.Distance(*tour[0]);
  for (int k = 0; k + 1 < n; ++k) sum += tour[k]->Distance(*tour[k + 1]);
  return sum;
}

float TspSolver::NearestNeighbourTour(int a) {
  count = static_cast<int>(nodes.size());
  tour.clear();
  if (count == 0 || a < 0 || a >= count) return 0.0f;
  // The nodes not yet in the tour, by their place in the node list, kept in
  // list order: the first of equally near ones is the one taken.
  std::vector<int> remaining;
  remaining.reserve(static_cast<std::size_t>(count) - 1);
  for (int k = 0; k < count; ++k) {
    if (k != a) remaining.push_back(k);
  }
  tour.push_back(nodes[static_cast<std::size_t>(a)]);
  const TspNode* last = tour.back().get();
  float sum = 0.0f;
  while (!remaining.empty()) {
    std::size_t bestIndex = 0;
    float bestDistance = kNoTour;
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      const float d = last->Distance(*nodes[static_cast<std::size_t>(remaining[k])]);
      if (d < bestDistance) {
        bestDistance = d;
        bestIndex = k;
      }
    }
    sum += bestDistance;
    tour.push_back(nodes[static_cast<std::size_t>(remaining[bestIndex])]);
    last = tour.back().get();
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(bestIndex));
  }
  return sum;
}

void TspSolver::ReverseRange(int a, int b) {
  if (a > b) return;
  std::reverse(tour.begin() + a, tour.begin() + b + 1);
}

void TspSolver::MoveToFront(int m) {
  if (m <= 0 || m >= static_cast<int>(tour.size())) return;
  std::rotate(tour.begin(), tour.begin() + m, tour.begin() + m + 1);
}

float TspSolver::TwoOpt() {
  bool improved = true;
  while (improved && count >= 2) {
    improved = false;
    if (StopRequested()) {
      cancelled = true;
      break;
    }
    for (int i = 2; i <= count && !improved; ++i) {
      for (int j = i; j <= count - 2; ++j) {
        const TspNode& a = *tour[i - 2];
        const TspNode& b = *tour[i - 1];
        const TspNode& c = *tour[j];
        const TspNode& e = *tour[j + 1];
        if (a.Distance(b) + c.Distance(e) > b.Distance(e) + a.Distance(c) + kMinGain) {
          ReverseRange(i - 1, j);
          improved = true;  // first improvement: start a new pass at once
          break;
        }
      }
    }
  }
  return TourLength();
}

float TspSolver::KeepInputOrder() {
  cancelled = true;
  tour = nodes;
  count = static_cast<int>(tour.size());
  return TourLength();
}

float TspSolver::SolveHeuristic(float x, float y) {
  cancelled = false;
  count = static_cast<int>(nodes.size());
  start = TspNode(x, y);
  tour.clear();
  if (count == 0) return 0.0f;
  float best = kNoTour;
  std::deque<TspNodePtr> bestOrder;
  // Both candidates of every start index are measured the same way, from the
  // start point, so the result is never longer than any nearest-neighbour
  // tour it saw.
  for (int i = 0; i < count; ++i) {
    if (StopRequested()) return KeepInputOrder();
    NearestNeighbourTour(i);
    const float d = TourLength();
    if (d < best) {
      best = d;
      bestOrder = tour;
    }
    const float e = TwoOpt();
    if (cancelled) return KeepInputOrder();
    if (e < best) {
      best = e;
      bestOrder = tour;
    }
  }
  if (bestOrder.empty()) {
    // No length could be measured (a coordinate that is not a number): keep
    // every node, in the order they were added.
    tour = nodes;
    return TourLength();
  }
  tour = bestOrder;
  return best;
}

void TspSolver::Enumerate(int m, ExhaustiveSearch& search) {
  std::vector<int>& order = search.order;
  const std::size_t n = order.size();
  const auto step = [&](std::size_t i) {
    return search.distance[static_cast<std::size_t>(order[i]) * n + static_cast<std::size_t>(order[i + 1])];
  };
  for (int k = 0; k < m; ++k) {
    if (StopRequested()) {
      cancelled = true;
      return;
    }
    // MoveToFront(m - 1) and TourLength on the positions of the tour: the
    // same orders visited and the same sums made, without moving a node.
    if (m - 1 > 0 && m - 1 < static_cast<int>(order.size())) {
      const int moved = order[static_cast<std::size_t>(m - 1)];
      for (std::size_t i = static_cast<std::size_t>(m - 1); i > 0; --i) order[i] = order[i - 1];
      order[0] = moved;
    }
    // Distances are never negative, so a sum that has reached the best
    // length cannot end below it: the rest of it would change nothing.
    float length = search.fromStart[static_cast<std::size_t>(order[0])];
    for (std::size_t i = 0; i + 1 < n && length < search.best; ++i) length += step(i);
    if (length < search.best) {
      search.best = length;
      search.bestOrder = order;
    }
    // With one position left the orders below are this one again, which
    // cannot beat itself: only the stop request is left to look at, and the
    // next step looks at it.
    if (m - 1 < 2) continue;
    if (m - 1 < 3) {
      Enumerate(m - 1, search);
      continue;
    }
    // The orders below move only the first m - 1 positions; the steps after
    // them are summed last in every one of them. Rounding never makes a sum
    // smaller when a non-negative term is added to it, so their own sum
    // bounds every length below, and when it has reached the best no order
    // there can replace it. Left out, those orders leave the positions as
    // they found them.
    float tail = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(m - 1); i + 1 < n && tail < search.best; ++i) tail += step(i);
    if (!(tail >= search.best)) Enumerate(m - 1, search);
  }
}

float TspSolver::SolveExhaustive() {
  cancelled = false;
  // A tour left from before nodes were added would drop the new ones.
  if (tour.empty() || tour.size() != nodes.size()) NearestNeighbourTour(0);
  count = static_cast<int>(tour.size());
  if (count == 0) return 0.0f;
  if (StopRequested()) return KeepInputOrder();
  // Every distance is measured once; the orders are tried on positions.
  const std::size_t n = tour.size();
  ExhaustiveSearch search;
  search.best = kNoTour;
  search.order.resize(n);
  search.fromStart.resize(n);
  search.distance.resize(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    search.order[i] = static_cast<int>(i);
    search.fromStart[i] = start.Distance(*tour[i]);
    for (std::size_t j = 0; j < n; ++j) search.distance[i * n + j] = tour[i]->Distance(*tour[j]);
  }
  Enumerate(count, search);
  if (cancelled || search.bestOrder.empty()) return KeepInputOrder();
  std::deque<TspNodePtr> best;
  for (const int position : search.bestOrder) best.push_back(tour[static_cast<std::size_t>(position)]);
  tour = std::move(best);
  return TourLength();
}

int TspSolver::ReadNodes(const std::string& fileName) {
  nodes.clear();
  std::ifstream in(fileName);
  if (!in) return 0;
  int id = 0;
  int x = 0;
  int y = 0;
  int read = 0;
  while (in >> id >> x >> y) {
    AddNode(TspNode(id, static_cast<float>(x), static_cast<float>(y), id, false));
    ++read;
  }
  return read;
}

bool TspSolver::WriteTour(const std::string& fileName) const {
  std::ofstream out(fileName);
  if (!out) return false;
  out << TourLength() << '\n';
  for (const TspNodePtr& node : tour) out << node->id << '\n';
  return static_cast<bool>(out);
}

void TspSolver::NumberTour() {
  for (std::size_t i = 0; i < tour.size(); ++i) tour[i]->index = static_cast<int>(i);
}
