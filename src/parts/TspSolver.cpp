#include "parts/TspSolver.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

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
  std::deque<TspNodePtr> remaining = nodes;
  tour.push_back(remaining[a]);
  remaining.erase(remaining.begin() + a);
  float sum = 0.0f;
  while (!remaining.empty()) {
    const TspNode& last = *tour.back();
    std::size_t bestIndex = 0;
    float bestDistance = kNoTour;
    for (std::size_t k = 0; k < remaining.size(); ++k) {
      const float d = last.Distance(*remaining[k]);
      if (d < bestDistance) {
        bestDistance = d;
        bestIndex = k;
      }
    }
    sum += bestDistance;
    tour.push_back(remaining[bestIndex]);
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

void TspSolver::Enumerate(int m, float& best, std::deque<TspNodePtr>& bestOrder) {
  for (int k = 0; k < m; ++k) {
    if (StopRequested()) {
      cancelled = true;
      return;
    }
    MoveToFront(m - 1);
    const float length = TourLength();
    if (length < best) {
      best = length;
      bestOrder = tour;
    }
    Enumerate(m - 1, best, bestOrder);
  }
}

float TspSolver::SolveExhaustive() {
  cancelled = false;
  // A tour left from before nodes were added would drop the new ones.
  if (tour.empty() || tour.size() != nodes.size()) NearestNeighbourTour(0);
  count = static_cast<int>(tour.size());
  if (count == 0) return 0.0f;
  if (StopRequested()) return KeepInputOrder();
  float best = kNoTour;
  std::deque<TspNodePtr> bestOrder;
  Enumerate(count, best, bestOrder);
  if (cancelled || bestOrder.empty()) return KeepInputOrder();
  tour = bestOrder;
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
