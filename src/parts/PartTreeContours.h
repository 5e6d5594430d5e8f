#pragma once
// What the part tree's own files share and nobody else uses: the containment
// tests of contours, and what a builder keeps of the contours and children
// while it fills a tree.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "parts/ClipperPath.h"
#include "parts/PartTree.h"

namespace part_tree {

// inner lies inside outer; touching counts as inside.
inline bool BoxInside(const Rect& inner, const Rect& outer) {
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
PolygonSketch SketchOf(const PartProfile& profile);
PolygonSketch SketchOf(const ClipperLib::Path& path);
// ClipperPath of the contour whose polygon points are these.
ClipperLib::Path ClipperPathOf(const std::vector<Point>& points);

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
                   const std::vector<EdgeRun>* runs = nullptr);

// subject minus clip (both closed, even-odd) leaves nothing, by the clipper.
bool ClippedDifferenceIsEmpty(const ClipperLib::Path& subject, const ClipperLib::Path& clip);
// subject minus clip (both closed, even-odd) leaves nothing: the quick test,
// then the clipper.
bool DifferenceIsEmpty(const ClipperLib::Path& subject, const ClipperLib::Path& clip);

}  // namespace part_tree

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
  part_tree::PolygonSketch sketch;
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
      sketch = part_tree::SketchOf(path);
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
  using Point = boost::geometry::model::point<float, 2, boost::geometry::cs::cartesian>;
  using Box = boost::geometry::model::box<Point>;
  using Entry = std::pair<Box, std::size_t>;

  // Filled one insertion at a time, as parts arrive and are refiled: the
  // linear split costs far less per insertion than the quadratic one, and
  // the answers are sorted by key, so they do not depend on the tree's shape.
  boost::geometry::index::rtree<Entry, boost::geometry::index::linear<16>> boxes;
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
    return Fileable(node.box) && Fileable(node.bounds) && part_tree::BoxInside(node.bounds, node.box);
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
    boxes.query(boost::geometry::index::intersects(BoxOf(r)) && boost::geometry::index::satisfies(wanted),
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
