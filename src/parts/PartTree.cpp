#include "parts/PartTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "core/Log.h"
#include "parts/ArcWalkPolygon.h"
#include "parts/ClipperPath.h"
#include "parts/TspSolver.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

// inner lies inside outer; touching counts as inside.
bool BoxInside(const Rect& inner, const Rect& outer) {
  return inner.min.x >= outer.min.x && outer.max.x >= inner.max.x && inner.min.y >= outer.min.y &&
         outer.max.y >= inner.max.y;
}

// What the quick containment test needs of a subject polygon: its point
// count, its first point and its box, in the clipper's coordinates. Made
// from the contour without storing its polygon: most contours are only ever
// the inner side of one test, which this decides alone.
struct PolygonSketch {
  std::size_t points = 0;
  ClipperLib::IntPoint first, lo, hi;

  void Add(const ClipperLib::IntPoint& p) {
    if (points++ == 0) {
      first = lo = hi = p;
      return;
    }
    lo.X = std::min(lo.X, p.X);
    lo.Y = std::min(lo.Y, p.Y);
    hi.X = std::max(hi.X, p.X);
    hi.Y = std::max(hi.Y, p.Y);
  }
};

// The sketch of ClipperPath(profile), point for point, without the path.
PolygonSketch SketchOf(const PartProfile& profile) {
  PolygonSketch sketch;
  profile.VisitPolygon([&sketch](const Position& p) { sketch.Add(ToClipperPoint(p.x, p.y)); });
  return sketch;
}

// ClipperPath of the contour whose polygon points are these.
ClipperLib::Path ClipperPathOf(const std::vector<Point>& points) {
  ClipperLib::Path path(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) path[i] = ToClipperPoint(points[i].x, points[i].y);
  return path;
}

PolygonSketch SketchOf(const ClipperLib::Path& path) {
  PolygonSketch sketch;
  for (const ClipperLib::IntPoint& p : path) sketch.Add(p);
  return sketch;
}

}  // namespace

std::vector<EdgeRun> EdgeRunsOf(const ClipperLib::Path& clip) {
  const std::size_t n = clip.size();
  std::vector<EdgeRun> runs;
  runs.reserve(EdgeRunCount(n));
  for (std::size_t first = 0; first < n; first += kEdgesPerRun) {
    const std::size_t end = std::min(n, first + kEdgesPerRun);
    EdgeRun run;
    run.lo = run.hi = clip[first == 0 ? n - 1 : first - 1];
    for (std::size_t i = first; i < end; ++i) {
      run.lo.X = std::min(run.lo.X, clip[i].X);
      run.lo.Y = std::min(run.lo.Y, clip[i].Y);
      run.hi.X = std::max(run.hi.X, clip[i].X);
      run.hi.Y = std::max(run.hi.Y, clip[i].Y);
    }
    runs.push_back(run);
  }
  return runs;
}

namespace {

// subject lies in the even-odd inside of clip with no edge of clip near it:
// no edge of clip comes into subject's box, so all of that box is on one side
// of clip, and one point of subject tells which. Only an answer of inside is
// trusted; anything else is left to the clipper. A hole among the few edges
// of its part's contour is decided here without a polygon difference.
//
// The side is counted in the same pass as the edges are looked at: a ray
// from subject's first point towards +x crosses an edge when the edge spans
// the point's y, a vertex on the ray taken as above it: a vertex the outline
// passes through counts once, a peak or a valley touching the ray twice or
// not at all. An edge that spans that y and stays out of subject's box lies
// wholly to one side of the point, so no crossing has to be computed: only
// edges to its right count.
//
// With runs (EdgeRuns of clip), a run of edges whose box stays out of
// subject's box is taken whole: none of its edges comes near, and the ray
// crosses it an odd number of times exactly when the run lies to the right
// and its two ends are on either side of the ray, as the edges between them
// are joined.
bool ClearlyInside(const PolygonSketch& subject, const ClipperLib::Path& clip,
                   const std::vector<EdgeRun>* runs = nullptr) {
  if (subject.points < 3 || clip.size() < 3) return false;
  const ClipperLib::IntPoint lo = subject.lo;
  const ClipperLib::IntPoint hi = subject.hi;
  const ClipperLib::IntPoint p = subject.first;
  const std::size_t n = clip.size();
  const auto near = [&lo, &hi](const ClipperLib::IntPoint& boxLo, const ClipperLib::IntPoint& boxHi) {
    return boxLo.X <= hi.X && lo.X <= boxHi.X && boxLo.Y <= hi.Y && lo.Y <= boxHi.Y;
  };
  bool inside = false;
  // The edges ending at points first .. last, each from the point before it.
  const auto edges = [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first, j = first == 0 ? n - 1 : first - 1; i <= last; j = i++) {
      const ClipperLib::IntPoint& a = clip[j];
      const ClipperLib::IntPoint& b = clip[i];
      if (near(ClipperLib::IntPoint(std::min(a.X, b.X), std::min(a.Y, b.Y)),
               ClipperLib::IntPoint(std::max(a.X, b.X), std::max(a.Y, b.Y))))
        return false;
      if ((a.Y < p.Y) != (b.Y < p.Y) && a.X > p.X) inside = !inside;
    }
    return true;
  };
  if (runs == nullptr || runs->size() != EdgeRunCount(n)) return edges(0, n - 1) && inside;
  for (std::size_t r = 0; r < runs->size(); ++r) {
    const EdgeRun& run = (*runs)[r];
    const std::size_t first = r * kEdgesPerRun;
    const std::size_t last = std::min(n, first + kEdgesPerRun) - 1;
    if (near(run.lo, run.hi)) {
      if (!edges(first, last)) return false;
    } else if (run.lo.X > hi.X) {
      const ClipperLib::IntPoint& start = clip[first == 0 ? n - 1 : first - 1];
      if ((start.Y < p.Y) != (clip[last].Y < p.Y)) inside = !inside;
    }
  }
  return inside;
}

// subject minus clip (both closed, even-odd) leaves nothing, by the clipper.
bool ClippedDifferenceIsEmpty(const ClipperLib::Path& subject, const ClipperLib::Path& clip) {
  ClipperLib::Clipper clipper;
  clipper.AddPath(subject, ClipperLib::ptSubject, true);
  clipper.AddPath(clip, ClipperLib::ptClip, true);
  ClipperLib::Paths solution;
  clipper.Execute(ClipperLib::ctDifference, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return solution.empty();
}

// subject minus clip (both closed, even-odd) leaves nothing.
bool DifferenceIsEmpty(const ClipperLib::Path& subject, const ClipperLib::Path& clip) {
  return ClearlyInside(SketchOf(subject), clip) || ClippedDifferenceIsEmpty(subject, clip);
}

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

PartTreeNode::PartTreeNode() = default;

PartTreeNode::PartTreeNode(const PartProfile& part) : PartProfile(part), box(part.bounds) {}

PartTreeNode::PartTreeNode(const PartTreeNode& other)
    : PartProfile(other),
      partEnabled(other.partEnabled.load()),
      box(other.box),
      children(other.children) {
  KeepPath(other.SharedPath());
}

PartTreeNode::PartTreeNode(PartProfile& part, TakeSegments) : box(part.bounds) { TakeContents(part); }

PartTreeNode::PartTreeNode(PartTreeNode& other, TakeSegments) : box(other.box) {
  TakeContents(other);
  // Children after the node itself, in list order: the ids a copy gives.
  for (PartTreeNode& child : other.children) children.emplace_back(child, TakeSegments{});
  partEnabled = other.partEnabled.load();
  KeepPath(other.SharedPath());
}

PartTreeNode::PartTreeNode(PartTreeNode& other, PackOriginal pack)
    : PartProfile(other), partEnabled(other.partEnabled.load()), box(other.box) {
  const std::size_t at = pack.into->Take(other);
  // Children after the node itself, in list order: the ids a copy gives.
  for (PartTreeNode& child : other.children) children.emplace_back(child, pack);
  pack.into->SetDescendants(at, static_cast<uint32_t>(pack.into->size() - at - 1));
  KeepPath(other.SharedPath());
}

void PartTreeNode::AssignPackingOriginal(PartTreeNode& other, PackedPartList& into) {
  if (this == &other) return;
  PartProfile::operator=(other);
  box = other.box;
  children.clear();
  PackedPartList().swap(into);
  into.Reserve(static_cast<std::size_t>(other.CountNodes() - 1));
  // Each original part goes as soon as it is packed and copied.
  while (!other.children.empty()) {
    children.emplace_back(other.children.front(), PackOriginal{&into});
    other.children.pop_front();
  }
  into.Trim();
  partEnabled = other.partEnabled.load();
  KeepPath(other.SharedPath());
  DropIndex();
}

PartTreeNode& PartTreeNode::operator=(const PartTreeNode& other) {
  if (this == &other) return *this;
  PartProfile::operator=(other);
  box = other.box;
  std::list<PartTreeNode> copy(other.children);  // other may lie inside our own subtree
  children.swap(copy);
  partEnabled = other.partEnabled.load();
  KeepPath(other.SharedPath());
  DropIndex();
  return *this;
}

PartTreeNode::~PartTreeNode() = default;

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
  KeepPath(nullptr);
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

void PartTreeNode::TakePart(PartProfile& part) {
  TakeContents(part);
  KeepPath(nullptr);
}

void PartTreeNode::TakeChild(PartProfile& part) {
  children.emplace_back(part, TakeSegments{});
  box.Grow(part.bounds);
}

// What a builder knows of one contour: its sketch and area, from the one
// walk along its polygon that gave its type, and its polygon once a
// containment test needed it. Every contour of a tree being built has one,
// so the flags sit together at the end, where they fill no padding of their
// own.
struct PartTreeNode::ContourPath {
  ClipperLib::Path path;
  // The boxes of runs of the polygon's edges, made when it is first the
  // outer side of a containment test: a part's contour usually is for each
  // of its holes.
  std::vector<EdgeRun> edgeRuns;
  PolygonSketch sketch;
  // The insertion that last used the polygon (PolygonCache's count).
  std::size_t lastUse = 0;
  float area = 0.0f;  // Profile::SignedArea
  bool pathMade = false;
  bool edgeRunsMade = false;
  bool sketchMade = false;
  bool areaMade = false;

  const std::vector<EdgeRun>& EdgeRuns() {
    if (!edgeRunsMade) {
      edgeRuns = EdgeRunsOf(path);
      edgeRunsMade = true;
    }
    return edgeRuns;
  }

  // Frees the polygon and its runs, keeping the sketch and the area. A test
  // that needs the polygon again makes it anew from the contour's segments,
  // the same points: what is decided never depends on what was kept.
  void ForgetPolygon() {
    if (!sketchMade) {
      sketch = SketchOf(path);
      sketchMade = true;
    }
    ClipperLib::Path().swap(path);
    pathMade = false;
    std::vector<EdgeRun>().swap(edgeRuns);
    edgeRunsMade = false;
  }
};

// The polygons made while a builder fills a tree, oldest first. A polygon
// that no insertion used for kIdleInsertions is let go: the contours of a
// long program are mostly tested against their neighbours only (a part's
// holes come just before or after it), and kept to the end, the polygons of
// a nest of parts with holes made up most of what its load held. A contour
// needed again later gets its polygon made again, which costs time only.
struct PartTreeNode::PolygonCache {
  static constexpr std::size_t kIdleInsertions = 1024;
  std::size_t insertions = 0;
  struct Made {
    std::shared_ptr<ContourPath> path;
    std::size_t checked;  // insertions when it was queued
  };
  std::deque<Made> made;

  void Use(ContourPath& path) { path.lastUse = insertions; }
  void Add(const std::shared_ptr<ContourPath>& path) {
    path->lastUse = insertions;
    made.push_back({path, insertions});
  }
  // After each insertion. A polygon in use is queued again: each is looked
  // at once per kIdleInsertions at most.
  void Inserted() {
    ++insertions;
    while (!made.empty() && made.front().checked + kIdleInsertions <= insertions) {
      Made oldest = std::move(made.front());
      made.pop_front();
      if (oldest.path->lastUse + kIdleInsertions <= insertions) {
        oldest.path->ForgetPolygon();
      } else {
        oldest.checked = insertions;
        made.push_back(std::move(oldest));
      }
    }
  }
};

// The children of one node by their boxes, each under a key that grows in
// list order (children are only ever appended or replaced in place while a
// builder works, so the order of keys stays the order of the list). A child
// whose box cannot be filed (empty, not finite, or not holding its own
// bounds) is kept aside and tried for every part.
struct PartTreeNode::ChildIndex {
  using Point = bg::model::point<float, 2, bg::cs::cartesian>;
  using Box = bg::model::box<Point>;
  using Entry = std::pair<Box, std::size_t>;

  // Filled one insertion at a time, as parts arrive and are refiled: the
  // linear split costs far less per insertion than the quadratic one, and
  // the answers are sorted by key, so they do not depend on the tree's shape.
  bgi::rtree<Entry, bgi::linear<16>> boxes;
  std::vector<std::list<PartTreeNode>::iterator> nodes;  // by key
  std::vector<char> alive;                               // by key
  std::vector<Box> filedBox;                             // by key, when filed
  std::vector<char> filed;                               // by key
  std::vector<std::size_t> aside;                        // keys not filed

  static bool Fileable(const Rect& r) {
    return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) &&
           std::isfinite(r.max.y) && r.min.x <= r.max.x && r.min.y <= r.max.y;
  }
  static bool Fileable(const PartTreeNode& node) {
    return Fileable(node.box) && Fileable(node.bounds) && BoxInside(node.bounds, node.box);
  }
  static Box BoxOf(const Rect& r) { return Box(Point(r.min.x, r.min.y), Point(r.max.x, r.max.y)); }

  void File(std::list<PartTreeNode>::iterator node) {
    const std::size_t key = nodes.size();
    node->SetIndexKey(key);
    nodes.push_back(node);
    alive.push_back(1);
    filedBox.emplace_back();
    filed.push_back(0);
    Place(key);
  }
  void Place(std::size_t key) {
    const PartTreeNode& node = *nodes[key];
    if (Fileable(node)) {
      filedBox[key] = BoxOf(node.box);
      filed[key] = 1;
      boxes.insert(Entry(filedBox[key], key));
    } else {
      filed[key] = 0;
      aside.push_back(key);
    }
  }
  void Unplace(std::size_t key) {
    if (filed[key]) {
      boxes.remove(Entry(filedBox[key], key));
    } else {
      aside.erase(std::find(aside.begin(), aside.end(), key));
    }
  }
  // After the node's box changed.
  void Refile(const PartTreeNode& node) {
    Unplace(node.IndexKey());
    Place(node.IndexKey());
  }
  void Remove(std::size_t key) {
    Unplace(key);
    alive[key] = 0;
  }
  // Keys of the live children whose box may nest with r (all those set
  // aside included), above after, in list order.
  std::vector<std::size_t> Near(const Rect& r, std::size_t after) const {
    std::vector<std::size_t> keys;
    auto wanted = [&](const Entry& e) { return e.second > after || after == kNone; };
    boxes.query(bgi::intersects(BoxOf(r)) && bgi::satisfies(wanted),
                boost::make_function_output_iterator([&](const Entry& e) { keys.push_back(e.second); }));
    for (std::size_t key : aside) {
      if (after == kNone || key > after) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](std::size_t key) { return !alive[key]; }), keys.end());
    return keys;
  }
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

struct PartTreeNode::BuildState {
  std::shared_ptr<ContourPath> contourPath;
  // The children by their boxes, on a node with many children; never copied.
  std::unique_ptr<ChildIndex> childIndex;
  std::size_t indexKey = 0;  // this node's entry in its parent's childIndex
};

PartTreeNode::ContourPath* PartTreeNode::KeptPath() const {
  return buildState ? buildState->contourPath.get() : nullptr;
}

std::shared_ptr<PartTreeNode::ContourPath> PartTreeNode::SharedPath() const {
  return buildState ? buildState->contourPath : nullptr;
}

void PartTreeNode::KeepPath(std::shared_ptr<ContourPath> path) {
  if (path) {
    State().contourPath = std::move(path);
  } else if (buildState) {
    buildState->contourPath.reset();
  }
}

void PartTreeNode::RenewIds() {
  RenewId();
  leadIn.RenewId();
  leadOut.RenewId();
  // The contour's polygon stays with it; the index belongs to the node's
  // place in the tree.
  if (buildState) {
    buildState->childIndex.reset();
    buildState->indexKey = 0;
  }
  for (PartTreeNode& child : children) child.RenewIds();
}

PartTreeNode::ChildIndex* PartTreeNode::Index() const { return buildState ? buildState->childIndex.get() : nullptr; }

void PartTreeNode::DropIndex() {
  if (buildState) buildState->childIndex.reset();
}

std::size_t PartTreeNode::IndexKey() const { return buildState ? buildState->indexKey : 0; }

void PartTreeNode::SetIndexKey(std::size_t key) { State().indexKey = key; }

PartTreeNode::BuildState& PartTreeNode::State() {
  if (!buildState) buildState = std::make_unique<BuildState>();
  return *buildState;
}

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

PartTreeBuilder::PartTreeBuilder(PartTree& tree)
    : tree(&tree),
      polygons(std::make_unique<PartTreeNode::PolygonCache>()) {}

PartTreeBuilder::~PartTreeBuilder() { Finish(); }

void PartTreeBuilder::Walk(const PartProfile& part, PartTreeNode::ContourPath& known,
                           std::vector<Point>& walkedPoints) {
  PolygonSketch& sketch = known.sketch;
  // The polygon is walked first, into room of this thread, and then taken
  // point by point: two short loops, each with what it needs in registers.
  thread_local std::vector<Point> walk;
  walk.resize(part.PolygonCapacity());
  Point* xy = walk.data();
  std::size_t n = 0;
  VisitPolygonXY(part, [xy, &n](float x, float y) { xy[n++] = Point(x, y); });
  // The box is grown in millimetres and turned into the clipper's units
  // once: ToClipperUnits never decreases, so the units of the smallest and
  // largest coordinate are the smallest and largest units. Only a
  // coordinate that is not a number breaks that order (its unit is 0); such
  // a coordinate makes the area's sum not a number too, so it is looked for
  // only then.
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  Point lo(kInfinity, kInfinity);
  Point hi(-kInfinity, -kInfinity);
  // Profile::SignedArea's sum, in its order: each point with the one before
  // it, and last the closing edge from the last point to the first.
  // The point before is carried along already widened.
  double sum = 0;
  if (n > 0) {
    lo.x = std::min(lo.x, xy[0].x);
    lo.y = std::min(lo.y, xy[0].y);
    hi.x = std::max(hi.x, xy[0].x);
    hi.y = std::max(hi.y, xy[0].y);
    double previousX = xy[0].x;
    double previousY = xy[0].y;
    for (std::size_t i = 1; i < n; ++i) {
      const Point p = xy[i];
      lo.x = std::min(lo.x, p.x);
      lo.y = std::min(lo.y, p.y);
      hi.x = std::max(hi.x, p.x);
      hi.y = std::max(hi.y, p.y);
      const double x = p.x;
      const double y = p.y;
      sum += previousX * y - previousY * x;
      previousX = x;
      previousY = y;
    }
  }
  known.area = n == 0 ? 0.0f
                      : static_cast<float>(sum + (static_cast<double>(xy[n - 1].x) * xy[0].y -
                                                  static_cast<double>(xy[0].x) * xy[n - 1].y));
  // The points are kept for this part only, in room kept from part to part.
  walkedPoints.assign(xy, xy + n);
  if (n > 0) {
    // The units of the range lo .. hi on one axis, widened to 0 when some
    // coordinate there is not a number.
    const auto units = [](float low, float high, bool withNaN, ClipperLib::cInt& unitsLo, ClipperLib::cInt& unitsHi) {
      if (low <= high) {
        unitsLo = ToClipperUnits(low);
        unitsHi = ToClipperUnits(high);
      } else {
        unitsLo = std::numeric_limits<ClipperLib::cInt>::max();
        unitsHi = std::numeric_limits<ClipperLib::cInt>::min();
      }
      if (withNaN) {
        unitsLo = std::min<ClipperLib::cInt>(unitsLo, 0);
        unitsHi = std::max<ClipperLib::cInt>(unitsHi, 0);
      }
    };
    bool nanX = false;
    bool nanY = false;
    if (std::isnan(known.area)) {
      for (std::size_t i = 0; i < n; ++i) {
        nanX = nanX || std::isnan(xy[i].x);
        nanY = nanY || std::isnan(xy[i].y);
      }
    }
    sketch.points = n;
    sketch.first = ToClipperPoint(xy[0].x, xy[0].y);
    units(lo.x, hi.x, nanX, sketch.lo.X, sketch.hi.X);
    units(lo.y, hi.y, nanY, sketch.lo.Y, sketch.hi.Y);
  }
  known.sketchMade = true;
  known.areaMade = true;
}

float PartTreeBuilder::Survey(const PartProfile& part) {
  auto known = std::make_shared<PartTreeNode::ContourPath>();
  Walk(part, *known, walked);
  surveyed = std::move(known);
  return surveyed->area;
}

void PartTreeBuilder::SurveyAhead(const std::vector<const PartProfile*>& parts, std::vector<float>& areas,
                                  const Runner& run) {
  const std::size_t n = parts.size();
  // What an earlier call left unused is dropped: its parts are not coming.
  ahead.assign(n, nullptr);
  aheadNext = 0;
  if (aheadWalked.size() < n) aheadWalked.resize(n);
  // Everything the walks keep is allocated here, on the calling thread: the
  // points then stay in its heap, not in the heaps of the worker threads,
  // and no walk has to grow its room.
  for (std::size_t i = 0; i < n; ++i) {
    if (parts[i] == nullptr) continue;
    ahead[i] = std::make_shared<PartTreeNode::ContourPath>();
    aheadWalked[i].reserve(parts[i]->PolygonCapacity());
  }
  run(n, [&](std::size_t i) {
    if (parts[i] != nullptr) Walk(*parts[i], *ahead[i], aheadWalked[i]);
  });
  areas.assign(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    if (ahead[i]) areas[i] = ahead[i]->area;
  }
}

void PartTreeBuilder::Add(const PartProfile& part) {
  Known known = Next();
  PartTreeNode::InsertOrAppend(*tree, part, true, nullptr, std::move(known.surveyed), known.walked, polygons.get());
  polygons->Inserted();
}

void PartTreeBuilder::Give(PartProfile& part) {
  Known known = Next();
  PartTreeNode::InsertOrAppend(*tree, part, true, &part, std::move(known.surveyed), known.walked, polygons.get());
  polygons->Inserted();
}

PartTreeBuilder::Known PartTreeBuilder::Next() {
  Known known;
  if (aheadNext < ahead.size()) {
    known.surveyed = std::move(ahead[aheadNext]);
    if (known.surveyed) known.walked = &aheadWalked[aheadNext];
    if (++aheadNext == ahead.size()) {
      ahead.clear();
      aheadNext = 0;
    }
    return known;
  }
  if (surveyed) known.walked = &walked;
  known.surveyed = std::move(surveyed);
  surveyed.reset();
  return known;
}

void PartTreeBuilder::Finish() {
  if (tree == nullptr) return;
  surveyed.reset();
  ahead.clear();
  aheadWalked.clear();
  aheadNext = 0;
  polygons->made.clear();
  // The areas are kept by node id: ids are never given twice, so a node
  // that is copied or dropped later cannot be taken for one surveyed here.
  tree->ForgetBuildState(&areas);
  // Stable: should an id ever come twice, the first one found is kept.
  std::stable_sort(areas.begin(), areas.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  tree = nullptr;
}

std::size_t PartTreeBuilder::PolygonPointsHeld() const {
  std::size_t points = 0;
  if (tree == nullptr) return points;
  std::vector<const PartTreeNode*> pending{tree};
  while (!pending.empty()) {
    const PartTreeNode* node = pending.back();
    pending.pop_back();
    if (node->KeptPath() != nullptr) points += node->KeptPath()->path.size();
    for (const PartTreeNode& child : node->children) pending.push_back(&child);
  }
  return points;
}

std::optional<float> PartTreeBuilder::SurveyedArea(int32_t id) const {
  const auto found = std::lower_bound(areas.begin(), areas.end(), id,
                                     [](const std::pair<int32_t, float>& a, int32_t key) { return a.first < key; });
  if (found == areas.end() || found->first != id) return std::nullopt;
  return found->second;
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
      // Asked again only after the turn: a polygon walked the other way may
      // sum to a different area (to zero, even), and its sign decides.
      bool clockwise = c.IsClockwise();
      if (!clockwise) {
        c.Reverse();
        clockwise = c.IsClockwise();
      }
      c.type = clockwise ? PartOuter : PartHole;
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

PartTreeNode::LiftResult PartTreeNode::LiftDeepNodes(std::list<PartTreeNode>& out, int depth) {
  if (children.empty()) return LiftResult::NothingLifted;
  bool changed = false;
  while (!children.empty()) {
    const bool anyGrandchildren =
        std::any_of(children.begin(), children.end(), [](const PartTreeNode& c) { return !c.children.empty(); });
    if (!anyGrandchildren && depth > 2) return LiftResult::LiftThisNode;
    bool left = false;
    for (auto c = children.begin(); c != children.end(); ++c) {
      const LiftResult a = c->LiftDeepNodes(out, depth + 1);
      if (a == LiftResult::NothingLifted) continue;
      if (a == LiftResult::LiftThisNode) {
        out.push_back(*c);
        children.erase(c);
      }
      left = true;
      break;
    }
    if (!left) return changed ? LiftResult::LiftedBelow : LiftResult::NothingLifted;
    changed = true;
  }
  return LiftResult::LiftedBelow;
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

void PartTreeNode::Visit(const std::function<void(PartTreeNode&, VisitPhase)>& fn) {
  fn(*this, VisitPhase::BeforeChildren);
  for (PartTreeNode& child : children) child.Visit(fn);
  fn(*this, VisitPhase::AfterChildren);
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

void PartTree::AddProfile(const PartProfile& part) { InsertOrAppend(*this, part, false); }

bool PartTree::AnyEnabled() const {
  for (const PartTreeNode& child : children) {
    if (child.Profile::IsEnabled()) return true;
    for (const PartTreeNode& grandchild : child.children) {
      if (grandchild.Profile::IsEnabled()) return true;
    }
  }
  return false;
}

bool PartTree::LiftNestedParts(const std::atomic<bool>* cancel) {
  for (auto r = children.begin(); r != children.end(); ++r) {
    std::list<PartTreeNode> out;
    bool again = true;
    while (again && !r->children.empty()) {
      again = false;
      for (auto c = r->children.begin(); c != r->children.end(); ++c) {
        const LiftResult a = c->LiftDeepNodes(out, 2);
        if (a == LiftResult::NothingLifted) continue;
        if (a == LiftResult::LiftThisNode) {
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
  // A part lifted from deep in a hole of another lifted part must still be
  // cut before it.
  return CutEnclosedSiblingsFirst(children, cancel);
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
