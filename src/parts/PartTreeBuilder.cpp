// PartTreeBuilder: a tree filled with many parts, each contour surveyed once.
#include "parts/PartTree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "parts/ArcWalkPolygon.h"
#include "parts/ClipperPath.h"
#include "parts/PartTreeContours.h"

using namespace part_tree;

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
