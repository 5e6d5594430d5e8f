// Where a part goes in the tree by containment: one insertion, with or without a builder at work.
#include "parts/PartTree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "parts/ClipperPath.h"
#include "parts/PartTreeContours.h"

using namespace part_tree;

// One insertion of a part, as PartTreeNode::Insert describes it. With
// building set (a PartTreeBuilder at work) the polygons of the contours are
// kept on their nodes and the children of crowded nodes are indexed;
// without it nothing is kept and every child is looked at in turn.
struct PartTreeNode::Inserter {
  bool building;
  const PartProfile& part;
  PartProfile* given;  // part, when its segments may be taken
  // What is known of the part's contour (from PartTreeBuilder::Survey, or
  // nothing). Its polygon is made when a containment test first needs it:
  // most parts share no box with anything and never need it.
  mutable std::shared_ptr<ContourPath> path;
  // The polygon's points as the survey walked them, or null: turned into
  // the polygon when it is needed, the arcs are not walked again.
  const std::vector<Point>* walked;
  PolygonCache* polygons;  // null when not building
  // The part's sketch, for the tests where it is the inner side.
  mutable std::optional<PolygonSketch> sketch;

  const std::shared_ptr<ContourPath>& PartPath() const {
    if (!path) path = std::make_shared<ContourPath>();
    if (!path->pathMade) {
      if (walked != nullptr) {
        path->path = ClipperPathOf(*walked);
      } else {
        path->path = ClipperPath(part);
      }
      path->pathMade = true;
      if (polygons != nullptr) polygons->Add(path);
    }
    return path;
  }

  const PolygonSketch& PartSketch() const {
    if (!sketch) sketch = SketchOfContour(part, path.get());
    return *sketch;
  }

  // The sketch from what is known of the contour, or from a walk along it.
  static PolygonSketch SketchOfContour(const PartProfile& contour, const ContourPath* known) {
    if (known != nullptr && known->sketchMade) return known->sketch;
    if (known != nullptr && known->pathMade) return SketchOf(known->path);
    return SketchOf(contour);
  }

  std::shared_ptr<ContourPath> PathOf(PartTreeNode& node) const {
    std::shared_ptr<ContourPath> kept = node.SharedPath();
    if (kept && kept->pathMade) {
      if (polygons != nullptr) polygons->Use(*kept);
      return kept;
    }
    std::shared_ptr<ContourPath> made = kept ? std::move(kept) : std::make_shared<ContourPath>();
    made->path = ClipperPath(node);
    made->pathMade = true;
    if (building) node.KeepPath(made);
    if (polygons != nullptr) polygons->Add(made);
    return made;
  }

  PolygonSketch SketchOfNode(const PartTreeNode& node) const {
    return SketchOfContour(node, node.KeptPath());
  }

  // The inner contour, given by its sketch and its polygon, lies inside clip.
  // The inner polygon is made only when the sketch cannot tell.
  template <class InnerSketch, class InnerPath>
  static bool Encloses(ContourPath& clip, InnerSketch&& innerSketch, InnerPath&& innerPath) {
    return ClearlyInside(innerSketch(), clip.path, &clip.EdgeRuns()) ||
           ClippedDifferenceIsEmpty(innerPath()->path, clip.path);
  }

  // candidateSketch() and candidatePath() give the candidate's sketch and
  // polygon when they are needed.
  template <class CandidateSketch, class CandidatePath>
  PartContainment Relation(PartTreeNode& node, const Rect& candidateBounds, CandidateSketch&& candidateSketch,
                           CandidatePath&& candidatePath) const {
    if (BoxInside(candidateBounds, node.box))
      return Encloses(*PathOf(node), candidateSketch, candidatePath) ? NodeContainsCandidate : ContainsNeither;
    if (BoxInside(node.box, candidateBounds))
      return Encloses(*candidatePath(), [&] { return SketchOfNode(node); }, [&] { return PathOf(node); })
                 ? CandidateContainsNode
                 : ContainsNeither;
    return ContainsNeither;
  }

  PartContainment RelationToPart(PartTreeNode& node) const {
    return Relation(node, part.bounds, [&]() -> const PolygonSketch& { return PartSketch(); },
                    [&] { return PartPath(); });
  }

  void PrepareIndex(PartTreeNode& node) const {
    if (!building || node.Index() != nullptr || node.children.size() < kIndexedChildren) return;
    node.State().childIndex = std::make_unique<ChildIndex>();
    for (auto c = node.children.begin(); c != node.children.end(); ++c) node.Index()->File(c);
  }

  // The first child in list order that relates to the part.
  std::list<PartTreeNode>::iterator FirstRelated(PartTreeNode& node, PartContainment& relation) const {
    relation = ContainsNeither;
    PrepareIndex(node);
    if (node.Index() != nullptr && ChildIndex::Fileable(part.bounds)) {
      for (std::size_t key : node.Index()->Near(part.bounds, ChildIndex::kNone)) {
        const auto c = node.Index()->nodes[key];
        relation = RelationToPart(*c);
        if (relation != ContainsNeither) return c;
      }
      return node.children.end();
    }
    for (auto c = node.children.begin(); c != node.children.end(); ++c) {
      relation = RelationToPart(*c);
      if (relation != ContainsNeither) return c;
    }
    return node.children.end();
  }

  // The part becomes node's last child.
  void AppendTo(PartTreeNode& node, PartTreeNode* parent) const {
    if (given != nullptr) {
      node.TakeChild(*given);
    } else {
      node.AddChild(part);
    }
    if (building) node.children.back().KeepPath(path);
    if (node.Index() != nullptr) node.Index()->File(std::prev(node.children.end()));
    if (parent != nullptr && parent->Index() != nullptr) parent->Index()->Refile(node);
  }

  // The part takes r's place under node, with the old r as its child, and
  // adopts the later siblings it contains.
  void Replace(PartTreeNode& node, std::list<PartTreeNode>::iterator r) const {
    // r's old subtree moves down a level. The work file and the board know
    // parts by id, so an insertion draws ids in one fixed sequence: the moved
    // top node (made here), its descendants, then the whole subtree again
    // where it lands.
    std::list<PartTreeNode> down;
    PartTreeNode& old = down.emplace_back();
    for (PartTreeNode& child : r->children) child.RenewIds();
    old.TakeContents(*r);
    old.box = r->box;
    old.children.swap(r->children);
    old.partEnabled = r->partEnabled.load();
    old.KeepPath(r->SharedPath());
    if (given != nullptr) {
      r->TakePart(*given);
    } else {
      r->AssignPart(part);
    }
    r->box = part.bounds;
    r->DropIndex();
    if (building) r->KeepPath(path);
    MoveBelow(*r, down, down.begin());
    if (node.Index() == nullptr) {
      for (auto s = std::next(r); s != node.children.end();) {
        const auto next = std::next(s);
        if (Contains(*r, *s)) MoveBelow(*r, node.children, s);
        s = next;
      }
      return;
    }
    ChildIndex& index = *node.Index();
    index.Refile(*r);
    // Adopting a sibling can widen r's box: the siblings after it are then
    // looked up again with the wider box.
    std::size_t after = r->IndexKey();
    bool again = true;
    while (again) {
      again = false;
      const Rect searched = r->box;
      const std::vector<std::size_t> keys =
          ChildIndex::Fileable(searched) ? index.Near(searched, after) : AllAfter(index, after);
      for (std::size_t key : keys) {
        after = key;
        const auto s = index.nodes[key];
        if (!Contains(*r, *s)) continue;
        index.Remove(key);
        MoveBelow(*r, node.children, s);
        if (!SameRect(r->box, searched)) {
          index.Refile(*r);
          again = true;
          break;
        }
      }
    }
    index.Refile(*r);
  }

  static std::vector<std::size_t> AllAfter(const ChildIndex& index, std::size_t after) {
    std::vector<std::size_t> keys;
    for (std::size_t key = after + 1; key < index.nodes.size(); ++key) {
      if (index.alive[key]) keys.push_back(key);
    }
    return keys;
  }

  static bool SameRect(const Rect& a, const Rect& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
  }

  // r contains its sibling s.
  bool Contains(PartTreeNode& r, PartTreeNode& s) const {
    return Relation(r, s.bounds, [&] { return SketchOfNode(s); }, [&] { return PathOf(s); }) == NodeContainsCandidate;
  }

  // The node at s in from becomes r's last child, moved, taking the new ids
  // a copy of it would.
  static void MoveBelow(PartTreeNode& r, std::list<PartTreeNode>& from, std::list<PartTreeNode>::iterator s) {
    r.children.splice(r.children.end(), from, s);
    s->RenewIds();
    r.box.Grow(s->box);
  }

  // Files the part below top; false, changing nothing, when no child of top
  // relates to it. Walks down without recursion: nesting can be deep.
  bool Below(PartTreeNode& top) const {
    PartTreeNode* node = &top;
    PartTreeNode* parent = nullptr;
    for (;;) {
      PartContainment relation = ContainsNeither;
      const auto r = FirstRelated(*node, relation);
      if (relation == NodeContainsCandidate) {
        parent = node;
        node = &*r;
        continue;
      }
      if (relation == CandidateContainsNode) {
        Replace(*node, r);
        return true;
      }
      if (node == &top) return false;
      AppendTo(*node, parent);
      return true;
    }
  }

  static constexpr std::size_t kIndexedChildren = 16;
};

bool PartTreeNode::Insert(const PartProfile& part) {
  const Inserter inserter{false, part, nullptr, nullptr, nullptr, nullptr, std::nullopt};
  return inserter.Below(*this);
}

void PartTreeNode::InsertOrAppend(PartTreeNode& top, const PartProfile& part, bool building, PartProfile* given,
                                  std::shared_ptr<ContourPath> known, const std::vector<Point>* walked,
                                  PolygonCache* polygons) {
  const Inserter inserter{building, part, given, std::move(known), walked, polygons, std::nullopt};
  if (!inserter.Below(top)) inserter.AppendTo(top, nullptr);
}

void PartTreeNode::ForgetBuildState(std::vector<std::pair<int32_t, float>>* areas) {
  std::vector<PartTreeNode*> pending{this};
  while (!pending.empty()) {
    PartTreeNode* node = pending.back();
    pending.pop_back();
    const ContourPath* kept = node->KeptPath();
    if (areas != nullptr && kept != nullptr && kept->areaMade) areas->emplace_back(node->Id(), kept->area);
    node->buildState.reset();
    for (PartTreeNode& child : node->children) pending.push_back(&child);
  }
}

