#include "parts/PartTree.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

#include "core/Log.h"
#include "parts/TspSolver.h"

namespace {

// inner lies inside outer; touching counts as inside.
bool BoxInside(const Rect& inner, const Rect& outer) {
  return inner.min.x >= outer.min.x && outer.max.x >= inner.max.x && inner.min.y >= outer.min.y &&
         outer.max.y >= inner.max.y;
}

// subject minus clip (both closed, even-odd) leaves nothing.
bool DifferenceIsEmpty(const ClipperLib::Path& subject, const ClipperLib::Path& clip) {
  ClipperLib::Clipper clipper;
  clipper.AddPath(subject, ClipperLib::ptSubject, true);
  clipper.AddPath(clip, ClipperLib::ptClip, true);
  ClipperLib::Paths solution;
  clipper.Execute(ClipperLib::ctDifference, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return solution.empty();
}

// Where the torch starts on a child: its first contour segment, or for a part
// without contour segments its lead-in.
Point OrderPoint(const PartTreeNode& node) {
  if (!node.empty()) return node.StartPoint().XY();
  if (!node.leadIn.empty()) return node.leadIn.front()->start.XY();
  return {};
}

}  // namespace

PartTreeNode::PartTreeNode(const PartProfile& part) : PartProfile(part), box(part.bounds) {}

PartTreeNode::PartTreeNode(const PartTreeNode& other)
    : PartProfile(other), box(other.box), children(other.children), partEnabled(other.partEnabled.load()) {}

PartTreeNode& PartTreeNode::operator=(const PartTreeNode& other) {
  if (this == &other) return *this;
  PartProfile::operator=(other);
  box = other.box;
  std::list<PartTreeNode> copy(other.children);  // other may lie inside our own subtree
  children.swap(copy);
  partEnabled = other.partEnabled.load();
  return *this;
}

void PartTreeNode::SetEnabled(bool on) {
  Profile::SetEnabled(on);
  if (children.empty()) partEnabled = on;
}

bool PartTreeNode::IsEnabled() const { return partEnabled.load() && Profile::IsEnabled(); }

void PartTreeNode::AssignPart(const PartProfile& part) {
  Profile::operator=(part);
  name = part.name;
  type = part.type;
  leadIn = part.leadIn;
  leadOut = part.leadOut;
}

void PartTreeNode::AssignPartAndBox(const PartProfile& part) {
  AssignPart(part);
  box = part.bounds;
}

void PartTreeNode::AddChild(const PartProfile& part) {
  children.emplace_back(part);
  box.Grow(part.bounds);
}

void PartTreeNode::AddChildNode(const PartTreeNode& node) {
  children.emplace_back(node);
  box.Grow(node.box);
}

int PartTreeNode::ContainsProfile(const Rect& nodeBox, const PartProfile& candidate,
                                  const ClipperLib::Path& path) const {
  if (BoxInside(candidate.bounds, nodeBox))
    return DifferenceIsEmpty(path, ClipperPath()) ? NodeContainsCandidate : ContainsNeither;
  if (BoxInside(nodeBox, candidate.bounds))
    return DifferenceIsEmpty(ClipperPath(), path) ? CandidateContainsNode : ContainsNeither;
  return ContainsNeither;
}

bool PartTreeNode::Insert(const PartProfile& part) { return Insert(part, part.ClipperPath()); }

bool PartTreeNode::Insert(const PartProfile& part, const ClipperLib::Path& path) {
  for (auto r = children.begin(); r != children.end(); ++r) {
    const int t = r->ContainsProfile(r->box, part, path);
    if (t == NodeContainsCandidate) {
      if (!r->Insert(part, path)) r->AddChild(part);
      return true;
    }
    if (t == CandidateContainsNode) {
      // The part takes r's place; the old r becomes its child.
      const PartTreeNode old(*r);
      r->AssignPart(part);
      r->box = part.bounds;
      r->children.clear();
      r->AddChildNode(old);
      // It also adopts the later siblings it contains; earlier ones were
      // already found not to relate to the part.
      for (auto s = std::next(r); s != children.end();) {
        if (r->ContainsProfile(r->box, *s, s->ClipperPath()) == NodeContainsCandidate) {
          r->AddChildNode(*s);
          s = children.erase(s);
        } else {
          ++s;
        }
      }
      return true;
    }
  }
  return false;
}

void PartTreeNode::ClassifyChildren() {
  const bool isContour = !empty();
  // Inside a contour the roles alternate: the closed profiles in a part are
  // its holes, even when a part lies in them, and a part lying in a hole
  // (part-in-part nesting) is a part again. Cut as a hole it would come out
  // smaller by the kerf, with its leads in it, and the hole holding it would
  // get no leads at all.
  const bool insideHole = isContour && type == PartHole;
  for (PartTreeNode& c : children) {
    if (!c.closed) {
      c.type = PartOpen;
    } else if (insideHole) {
      c.type = PartOuter;
      if (!c.IsClockwise()) c.Reverse();
    } else if (isContour) {
      c.type = PartHole;
      if (c.IsClockwise()) c.Reverse();
    } else if (!c.children.empty()) {
      c.type = PartOuter;
      if (!c.IsClockwise()) c.Reverse();
    } else {
      if (!c.IsClockwise()) c.Reverse();
      c.type = c.IsClockwise() ? PartOuter : PartHole;
    }
    c.ClassifyChildren();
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

  std::vector<PartTreeNode*> list;
  for (PartTreeNode& child : children) list.push_back(&child);
  std::vector<int> byId(n);
  for (int k = 0; k < n; ++k) byId[k] = k;
  std::stable_sort(byId.begin(), byId.end(), [&](int a, int b) { return list[a]->Id() < list[b]->Id(); });

  TspSolver solver(cancel);
  std::vector<int> enabledPositions;  // TspNode id -> position in the list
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
    std::vector<const PartTreeNode*> list;
    for (const PartTreeNode& child : plan.node->children) list.push_back(&child);
    std::list<PartTreeNode> reordered;
    for (int k : plan.order) reordered.push_back(*list[k]);  // every copy takes a new id
    plan.node->children.swap(reordered);
  }
  return true;
}

int PartTreeNode::LiftDeepNodes(std::list<PartTreeNode>& out, int depth) {
  if (children.empty()) return 0;
  bool changed = false;
  while (!children.empty()) {
    const bool anyGrandchildren =
        std::any_of(children.begin(), children.end(), [](const PartTreeNode& c) { return !c.children.empty(); });
    if (!anyGrandchildren && depth > 2) return 1;
    bool left = false;
    for (auto c = children.begin(); c != children.end(); ++c) {
      const int a = c->LiftDeepNodes(out, depth + 1);
      if (a == 0) continue;
      if (a == 1) {
        out.push_back(*c);
        children.erase(c);
      }
      left = true;
      break;
    }
    if (!left) return changed ? 2 : 0;
    changed = true;
  }
  return 2;
}

PartTreeNode* PartTreeNode::FindById(int id, PartTreeNode** parent) {
  for (PartTreeNode& child : children) {
    if (child.Id() == id) {
      if (parent != nullptr) *parent = this;
      return &child;
    }
    if (PartTreeNode* found = child.FindById(id, parent)) return found;
  }
  return nullptr;
}

int PartTreeNode::CountEnabled() const {
  int count = 0;
  for (const PartTreeNode& child : children) count += (child.ProfileEnabled() ? 1 : 0) + child.CountEnabled();
  return count;
}

void PartTreeNode::EnableAll() {
  partEnabled = true;
  SetEnabled(true);
  for (PartTreeNode& child : children) child.EnableAll();
}

bool PartTreeNode::AnyEnabled() const {
  if (ProfileEnabled()) return true;
  return std::any_of(children.begin(), children.end(), [](const PartTreeNode& c) { return c.ProfileEnabled(); });
}

std::vector<PartTreeNode*> PartTreeNode::Children() {
  std::vector<PartTreeNode*> list;
  for (PartTreeNode& child : children) list.push_back(&child);
  return list;
}

std::vector<PartTreeNode*> PartTreeNode::SortedChildren() {
  std::vector<PartTreeNode*> list = Children();
  std::stable_sort(list.begin(), list.end(), [](const PartTreeNode* a, const PartTreeNode* b) { return a->Id() < b->Id(); });
  return list;
}

void PartTreeNode::CollectEnabledFlags(std::map<int, bool>& flags) const {
  flags[Id()] = ProfileEnabled();
  for (const PartTreeNode& child : children) child.CollectEnabledFlags(flags);
}

void PartTreeNode::ClearAll() {
  ClearSegments();
  children.clear();
}

int PartTreeNode::CountNodes() const {
  int count = 1;
  for (const PartTreeNode& child : children) count += child.CountNodes();
  return count;
}

void PartTreeNode::Visit(const std::function<void(PartTreeNode&, int)>& fn) {
  fn(*this, 0);
  for (PartTreeNode& child : children) child.Visit(fn);
  fn(*this, 1);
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

void PartTree::AddProfile(const PartProfile& part) {
  if (!Insert(part)) AddChild(part);
}

bool PartTree::AnyEnabled() const {
  for (const PartTreeNode& child : children) {
    if (child.Profile::IsEnabled()) return true;
    for (const PartTreeNode& grandchild : child.children) {
      if (grandchild.Profile::IsEnabled()) return true;
    }
  }
  return false;
}

void PartTree::LiftNestedParts() {
  for (auto r = children.begin(); r != children.end(); ++r) {
    std::list<PartTreeNode> out;
    bool again = true;
    while (again && !r->children.empty()) {
      again = false;
      for (auto c = r->children.begin(); c != r->children.end(); ++c) {
        const int a = c->LiftDeepNodes(out, 2);
        if (a == 0) continue;
        if (a == 1) {
          out.push_back(*c);
          r->children.erase(c);
        }
        again = true;
        break;
      }
    }
    // The last lifted goes first, all of them before the part that held them.
    for (auto lifted = out.rbegin(); lifted != out.rend(); ++lifted) children.insert(r, *lifted);
  }
}

namespace {

void DumpEdges(const PartTreeNode& node, FILE* file) {
  for (const PartTreeNode& child : node.children) {
    std::fprintf(file, "%d -> %d\n", node.Id(), child.Id());
    DumpEdges(child, file);
  }
}

}  // namespace

bool DumpPartTreeDot(const PartTreeNode& tree, const std::string& fileName) {
  Logger::Instance();  // makes the log folder when it is missing
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(LogPath(fileName).c_str(), "w"), &std::fclose);
  if (!file) return false;
  std::fprintf(file.get(), "digraph G {\n");
  DumpEdges(tree, file.get());
  std::fprintf(file.get(), "}\n");
  return true;
}
