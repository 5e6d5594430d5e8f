// The cut order of a node's children: enclosed siblings first, the optimiser, the lifting of nested parts.
#include "parts/PartTree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <list>
#include <vector>

#include "parts/ClipperPath.h"
#include "parts/PartTreeContours.h"
#include "parts/TspSolver.h"

using namespace part_tree;

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

// Where the torch starts on a child: its first contour segment, or for a part
// without contour segments its lead-in.
Point OrderPoint(const PartTreeNode& node) {
  if (!node.empty()) return node.StartPoint().XY();
  if (!node.leadIn.empty()) return node.leadIn.front()->start.XY();
  return {};
}

// A contour must be cut before any contour that encloses it: cut after it,
// the slug or the part around it has already dropped. Containment is kept by
// the tree (children before their parent), but a part lifted out of a hole to
// the top level, and whatever the optimiser does to siblings, can put a
// sibling that lies inside another one after it. This moves every such
// sibling ahead of the sibling that encloses it, keeping the order otherwise
// as it was (the earliest free sibling always goes first). The nodes are moved,
// not copied, so they keep their ids. Deeply nested contours (rings in rings)
// make every pair a real containment, so the pairs are tested under the
// cancel flag; a cancelled call returns false before it moves anything.
bool CutEnclosedSiblingsFirst(std::list<PartTreeNode>& children, const std::atomic<bool>* cancel = nullptr) {
  const std::size_t n = children.size();
  if (n < 2) return true;
  std::vector<std::list<PartTreeNode>::iterator> nodes;
  nodes.reserve(n);
  for (auto it = children.begin(); it != children.end(); ++it) nodes.push_back(it);
  // Candidates by their lower-left corners: a sibling inside another has its
  // corner in the other's box, so only those are compared (a scan of all
  // siblings in the other's x range would be quadratic in a tall column of
  // parts). Corners that are no finite numbers are compared with every box,
  // and so is every sibling of a few.
  constexpr std::size_t kFewSiblings = 16;
  using Corner = bg::model::point<float, 2, bg::cs::cartesian>;
  using CornerEntry = std::pair<Corner, std::size_t>;
  std::vector<CornerEntry> filed;
  std::vector<std::size_t> aside;
  if (n > kFewSiblings) {
    filed.reserve(n);
  } else {
    aside.reserve(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Rect& b = nodes[i]->bounds;
    if (n > kFewSiblings && std::isfinite(b.min.x) && std::isfinite(b.min.y)) {
      filed.emplace_back(Corner(b.min.x, b.min.y), i);
    } else {
      aside.push_back(i);
    }
  }
  const bgi::rtree<CornerEntry, bgi::quadratic<16>> corners(filed.begin(), filed.end());
  std::vector<std::size_t> candidates;
  std::vector<ClipperLib::Path> paths(n);
  std::vector<char> pathMade(n, 0);
  auto pathOf = [&](std::size_t i) -> const ClipperLib::Path& {
    if (!pathMade[i]) {
      paths[i] = ClipperPath(*nodes[i]);
      pathMade[i] = 1;
    }
    return paths[i];
  };
  std::vector<std::vector<std::size_t>> later(n);  // inner -> the siblings enclosing it
  std::vector<int> waiting(n, 0);                  // enclosed siblings not yet placed
  bool anyEdge = false;
  for (std::size_t outer = 0; outer < n; ++outer) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
    const PartTreeNode& o = *nodes[outer];
    if (o.empty() || !o.closed) continue;
    candidates = aside;
    corners.query(bgi::covered_by(bg::model::box<Corner>(Corner(o.bounds.min.x, o.bounds.min.y),
                                                         Corner(o.bounds.max.x, o.bounds.max.y))),
                  boost::make_function_output_iterator([&](const CornerEntry& e) { candidates.push_back(e.second); }));
    for (const std::size_t inner : candidates) {
      if (inner == outer || nodes[inner]->empty() || !BoxInside(nodes[inner]->bounds, o.bounds)) continue;
      if (!DifferenceIsEmpty(pathOf(inner), pathOf(outer))) continue;
      // Two equal contours enclose each other: the earlier stays first.
      if (inner > outer && BoxInside(o.bounds, nodes[inner]->bounds) && DifferenceIsEmpty(pathOf(outer), pathOf(inner)))
        continue;
      later[inner].push_back(outer);
      ++waiting[outer];
      anyEdge = true;
    }
  }
  if (!anyEdge) return true;
  std::vector<std::size_t> ready;  // a min-heap of list positions
  ready.reserve(n);
  auto byPosition = std::greater<std::size_t>();
  for (std::size_t i = 0; i < n; ++i) {
    if (waiting[i] == 0) ready.push_back(i);
  }
  std::make_heap(ready.begin(), ready.end(), byPosition);
  std::list<PartTreeNode> ordered;
  std::vector<char> placed(n, 0);
  while (!ready.empty()) {
    std::pop_heap(ready.begin(), ready.end(), byPosition);
    const std::size_t i = ready.back();
    ready.pop_back();
    ordered.splice(ordered.end(), children, nodes[i]);
    placed[i] = 1;
    for (std::size_t outer : later[i]) {
      if (--waiting[outer] == 0) {
        ready.push_back(outer);
        std::push_heap(ready.begin(), ready.end(), byPosition);
      }
    }
  }
  // Nothing is lost should rounding ever make a loop of containments.
  for (std::size_t i = 0; i < n; ++i) {
    if (!placed[i]) ordered.splice(ordered.end(), children, nodes[i]);
  }
  children.swap(ordered);
  return true;
}

}  // namespace

bool PartTreeNode::ChildrenAreOutside(bool nodeIsOutside) const {
  return empty() || !closed ? nodeIsOutside : !nodeIsOutside;
}

void PartTreeNode::ClassifyChildren() { ClassifyBelow(empty() || type != PartHole); }

void PartTreeNode::ClassifyBelow(bool nodeIsOutside) {
  // Cut as a hole, a part lying in a hole would come out smaller by the
  // kerf, with its leads in it, and the hole holding it would get no leads
  // at all.
  const bool childrenOutside = ChildrenAreOutside(nodeIsOutside);
  for (PartTreeNode& c : children) {
    if (!c.closed) {
      c.type = PartOpen;
    } else if (!empty() || !c.children.empty() || !childrenOutside) {
      c.type = childrenOutside ? PartOuter : PartHole;
      if (c.IsClockwise() != childrenOutside) c.Reverse();
    } else {
      // Asked again only after the turn: a polygon walked the other way may
      // sum to a different area (to zero, even), and its sign decides.
      bool clockwise = c.IsClockwise();
      if (!clockwise) {
        c.Reverse();
        clockwise = c.IsClockwise();
      }
      c.type = clockwise ? PartOuter : PartHole;
    }
    c.ClassifyBelow(childrenOutside);
  }
}

struct PartTreeNode::OrderPlan {
  PartTreeNode* node;
  std::vector<int> order;  // positions in the node's current children list
};

bool PartTreeNode::PlanOrder(const std::atomic<bool>* cancel, std::vector<OrderPlan>& plans) {
  for (PartTreeNode& child : children) {
    if (!child.children.empty() && !child.PlanOrder(cancel, plans)) return false;
  }
  const int n = static_cast<int>(children.size());
  if (n < 2 || n > kMaxOrderedChildren) return true;

  Point start;
  if (!empty()) start = leadIn.empty() ? StartPoint().XY() : leadIn.front()->start.XY();

  // Every list below is sized once: most nodes order a handful of children,
  // and lists grown one at a time cost more allocations than the order.
  std::vector<PartTreeNode*> list;
  list.reserve(static_cast<std::size_t>(n));
  for (PartTreeNode& child : children) list.push_back(&child);
  std::vector<int> byId(n);
  for (int k = 0; k < n; ++k) byId[k] = k;
  std::stable_sort(byId.begin(), byId.end(), [&](int a, int b) { return list[a]->Id() < list[b]->Id(); });

  TspSolver solver(cancel);
  std::vector<int> enabledPositions;  // TspNode id -> position in the list
  enabledPositions.reserve(static_cast<std::size_t>(n));
  for (int k : byId) {
    if (!list[k]->partEnabled.load()) continue;
    const int i = static_cast<int>(enabledPositions.size());
    const Point p = OrderPoint(*list[k]);
    solver.AddNode(TspNode(i, p.x, p.y, i, false));
    enabledPositions.push_back(k);
  }
  const int enabledCount = static_cast<int>(enabledPositions.size());
  if (enabledCount < 2) return true;
  solver.start = TspNode(start.x, start.y);
  if (enabledCount <= kExhaustiveOrderLimit) {
    solver.SolveExhaustive();
  } else {
    solver.SolveHeuristic(start.x, start.y);
  }
  if (solver.Cancelled()) return false;

  OrderPlan plan{this, {}};
  plan.order.reserve(static_cast<std::size_t>(n));
  for (const TspNodePtr& node : solver.tour) plan.order.push_back(enabledPositions[node->id]);
  for (int k = 0; k < n; ++k) {
    if (!list[k]->partEnabled.load()) plan.order.push_back(k);
  }
  // Never drop or repeat a part, whatever the solver handed back.
  std::vector<int> check = plan.order;
  std::sort(check.begin(), check.end());
  for (int k = 0; k < n; ++k) {
    if (static_cast<int>(check.size()) != n || check[k] != k) return false;
  }
  plans.push_back(std::move(plan));
  return true;
}

bool PartTreeNode::OrderChildren(const std::atomic<bool>* cancel) {
  // Plan every node first and change nothing until the whole subtree is
  // planned, so a stopped optimisation leaves the tree as it was. Plans are
  // made children first, and a node's plan refers to positions, so applying
  // them in the same order keeps every plan valid.
  std::vector<OrderPlan> plans;
  if (!PlanOrder(cancel, plans)) return false;
  for (OrderPlan& plan : plans) {
    std::list<PartTreeNode>& children = plan.node->children;
    std::vector<std::list<PartTreeNode>::iterator> list;
    list.reserve(children.size());
    for (auto c = children.begin(); c != children.end(); ++c) list.push_back(c);
    // The nodes are moved, and every one takes a new id in its new order:
    // the work file and the board know the parts by these ids.
    std::list<PartTreeNode> reordered;
    for (int k : plan.order) {
      reordered.splice(reordered.end(), children, list[k]);
      list[k]->RenewIds();
    }
    children.swap(reordered);
    CutEnclosedSiblingsFirst(plan.node->children);
  }
  return true;
}

void PartTreeNode::LiftDeepNodes(std::list<PartTreeNode>& out, bool nodeIsOutside) {
  const bool childrenOutside = ChildrenAreOutside(nodeIsOutside);
  for (auto c = children.begin(); c != children.end();) {
    if (childrenOutside && c->closed && !c->children.empty()) {
      out.push_back(*c);
      c = children.erase(c);
    } else {
      c->LiftDeepNodes(out, childrenOutside);
      ++c;
    }
  }
}

PartTreeNode* PartTreeNode::NearestChild(const Position& p) {
  PartTreeNode* nearest = nullptr;
  float best = 1e30f;
  for (PartTreeNode& child : children) {
    if (child.leadIn.empty()) continue;
    const float d = (child.leadIn.front()->start - p).Length();
    if (d < best) {
      best = d;
      nearest = &child;
    }
  }
  return nearest;
}

std::vector<PartTreeNode*> PartTreeNode::ChildrenByCentre() {
  std::vector<PartTreeNode*> list = Children();
  auto centre = [](const PartTreeNode* n) { return (n->box.min + n->box.max) * 0.5f; };
  std::stable_sort(list.begin(), list.end(), [&](const PartTreeNode* a, const PartTreeNode* b) {
    const Point ca = centre(a);
    const Point cb = centre(b);
    return ca.x < cb.x || (ca.x == cb.x && ca.y < cb.y);
  });
  return list;
}

bool PartTree::LiftNestedParts(const std::atomic<bool>* cancel) {
  for (auto r = children.begin(); r != children.end(); ++r) {
    // Only what lies in a hole is lifted: the parts at the top are where
    // they belong.
    std::list<PartTreeNode> out;
    for (PartTreeNode& hole : r->children) hole.LiftDeepNodes(out, r->ChildrenAreOutside(true));
    // A lifted part is at the top now, and the parts in its holes are
    // lifted from it in turn (out only grows at its end meanwhile).
    for (PartTreeNode& lifted : out) {
      for (PartTreeNode& hole : lifted.children) hole.LiftDeepNodes(out, lifted.ChildrenAreOutside(true));
    }
    // The last lifted goes first, all of them before the part that held them.
    for (auto lifted = out.rbegin(); lifted != out.rend(); ++lifted) children.insert(r, *lifted);
  }
  // A part lifted from deep in a hole of another lifted part must still be
  // cut before it.
  return CutEnclosedSiblingsFirst(children, cancel);
}
