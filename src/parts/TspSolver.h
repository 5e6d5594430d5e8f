#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// Cut-order optimiser: an open travelling-salesman path from a fixed start
// point through every node, without the return to the start. Small sets are
// searched exhaustively, larger ones with nearest-neighbour tours improved by
// 2-opt. Both searches are deterministic; ties go to the order found first.
//
// Cancellation: the caller may hand in a flag it owns. The searches test it
// between steps; once it is set they stop and the tour holds the nodes in
// the order they were added, so a cancelled solve never drops a node.
// Thread-safety: a solver is used by one thread; only the flag is shared.

struct TspNode {
  int id = 0;        // the caller's key
  float x = 0.0f;    // mm
  float y = 0.0f;    // mm
  int index = 0;     // position number, kept for the caller
  bool flag = false; // never read
  std::vector<std::shared_ptr<TspNode>> neighbours;

  TspNode() = default;
  TspNode(float x, float y) : x(x), y(y) {}
  TspNode(int id, float x, float y, int index, bool flag)
      : id(id), x(x), y(y), index(index), flag(flag) {}

  // Euclidean distance in single precision (mm).
  float Distance(const TspNode& other) const;
};

using TspNodePtr = std::shared_ptr<TspNode>;

class TspSolver {
 public:
  TspSolver() = default;
  // The flag stays owned by the caller and must outlive every solve.
  explicit TspSolver(const std::atomic<bool>* cancel) : cancel(cancel) {}

  // Nodes in the order the caller added them; the tour shares the same nodes.
  std::deque<TspNodePtr> nodes;
  // The current order.
  std::deque<TspNodePtr> tour;
  // Number of nodes the tour holds.
  int count = 0;
  // Fixed point where the path begins.
  TspNode start;

  void AddNode(const TspNode& node) { nodes.push_back(std::make_shared<TspNode>(node)); }
  void SetCancelFlag(const std::atomic<bool>* flag) { cancel = flag; }

  // Tries every order (meant for up to 8 nodes: 109,600 evaluations);
  // returns the length of the best one, which the tour then holds.
  float SolveExhaustive();
  // Start at (x, y); the best of every nearest-neighbour tour and its 2-opt
  // improvement, all measured from the start point. Returns its length.
  float SolveHeuristic(float x, float y);

  // Length of the open path start, tour[0], ..., tour[count-1].
  float TourLength() const;
  // Builds the nearest-neighbour tour from nodes[a]; returns the length of
  // the path from tour[0] on (without the step from the start point).
  float NearestNeighbourTour(int a);
  // First-improvement 2-opt on the tour; start and tour[0] stay fixed.
  // Returns the tour length afterwards (from the start point).
  float TwoOpt();
  // Reverses tour positions a..b; nothing when a > b.
  void ReverseRange(int a, int b);
  // The node at position m goes to position 0; positions 0..m-1 move up.
  void MoveToFront(int m);

  // Debugging aids. ReadNodes replaces the node list with the integer triples
  // "id x y" of a text file (index = id) and returns how many it read, 0 when
  // the file cannot be opened. WriteTour writes the tour length, then the id
  // of every tour node, one per line; false when the file cannot be created.
  int ReadNodes(const std::string& fileName);
  [[nodiscard]] bool WriteTour(const std::string& fileName) const;
  // Sets every tour node's index to its position in the tour.
  void NumberTour();

  // True when the last solve was stopped by the flag; the tour then holds the
  // nodes in input order.
  bool Cancelled() const { return cancelled; }

 private:
  bool StopRequested() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
  // The exhaustive search's state: the tour's positions in the order being
  // tried, the distances between them and from the start, and the best order.
  struct ExhaustiveSearch {
    std::vector<int> order;
    std::vector<float> fromStart;
    std::vector<float> distance;  // n by n, row by row
    float best = 0;
    std::vector<int> bestOrder;
  };
  void Enumerate(int m, ExhaustiveSearch& search);
  float KeepInputOrder();

  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
};
