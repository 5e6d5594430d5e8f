#include "parts/DrawingChain.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using IndexPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;

// What the index files under the box about one end of a segment: the segment
// and its OTHER end, so a hit at the current point names where the chain goes.
struct VData {
  Position point;
  std::size_t segment;  // index into the drawing
};

using IndexEntry = std::pair<IndexBox, VData>;

struct EntryIndexable {
  using result_type = const IndexBox&;
  result_type operator()(const IndexEntry& e) const { return e.first; }
};

struct EntryEqual {
  bool operator()(const IndexEntry& a, const IndexEntry& b) const {
    return a.second.segment == b.second.segment && a.second.point == b.second.point &&
           bg::equals(a.first, b.first);
  }
};

// Guttman's quadratic split, nodes of 4 to 8 branches. A query visits the tree
// depth first in stored branch order, so while it holds one leaf the hits
// come in insertion order.
using SegmentIndex = bgi::rtree<IndexEntry, bgi::quadratic<8, 4>, EntryIndexable, EntryEqual>;

IndexBox BoxAbout(const Position& p) {
  return IndexBox(IndexPoint(p.x - kChainTolerance, p.y - kChainTolerance),
                  IndexPoint(p.x + kChainTolerance, p.y + kChainTolerance));
}

SegmentPtr TorchSwitch(const Position& at, SpindleState state) {
  return std::make_unique<PSegmentSpindle>(0, at, state);
}

bool IsFullCircle(const ProfileSegment& s) {
  return s.kind == SegmentKind::ArcMove && s.start.NearlyEqual(s.end);
}

// The segment ends waiting to be chained, found by the point they lie at.
// Every end is filed in a grid of cells (kCell wide) as well as in the
// R-tree: two ends that meet lie at most 4 * kChainTolerance apart, so the
// cells next to a point's own hold every end that can meet it. Where exactly
// one waiting end meets the chain, it is the R-tree's answer too; only where
// several do does the order of the R-tree's hits choose, and the tree, filed
// in the same order as always, is then built (once) and asked.
class EndIndex {
 public:
  void Add(const Position& at, const Position& other, std::size_t segment) {
    ends.push_back(End{BoxAbout(at), VData{other, segment}, at.x, at.y});
  }

  // Files the ends for the lookups that follow.
  void Build() {
    gridded = true;
    for (const End& e : ends) {
      if (!Griddable(e.box.min_corner()) || !Griddable(e.box.max_corner())) {
        gridded = false;  // far out or not a number: the tree alone
        break;
      }
    }
    if (!gridded) {
      BuildTree();
      return;
    }
    std::size_t slots = 16;
    while (slots < 2 * ends.size()) slots *= 2;
    mask = slots - 1;
    keys.assign(slots, kEmpty);
    heads.assign(slots, kNone);
    tails.assign(slots, kNone);
    next.assign(ends.size(), kNone);
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const std::uint64_t key = KeyOf(CellOf(ends[i].x), CellOf(ends[i].y));
      const std::size_t slot = Slot(key, true);
      const auto index = static_cast<std::uint32_t>(i);
      if (heads[slot] == kNone) {
        heads[slot] = index;
      } else {
        next[tails[slot]] = index;
      }
      tails[slot] = index;
    }
  }

  // The first waiting end (of a segment other than current) that meets c,
  // in the order the R-tree gives its hits, or null.
  const VData* Find(const Position& c, std::size_t current, const std::vector<bool>& pending) {
    if (!gridded) return FromTree(c, current, pending);
    const IndexBox box = BoxAbout(c);
    const End* found = nullptr;
    const std::int64_t cx = CellOf(c.x);
    const std::int64_t cy = CellOf(c.y);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const std::size_t slot = Slot(KeyOf(cx + dx, cy + dy), false);
        if (keys[slot] == kEmpty) continue;
        for (std::uint32_t i = heads[slot]; i != kNone; i = next[i]) {
          const End& e = ends[i];
          if (e.data.segment == current || !pending[e.data.segment] || !Meet(e.box, box)) continue;
          if (found != nullptr) return FromTree(c, current, pending);  // several: the tree's order decides
          found = &e;
        }
      }
    }
    return found == nullptr ? nullptr : &found->data;
  }

 private:
  struct End {
    IndexBox box;
    VData data;
    float x, y;  // the end itself, whose cell it is filed in
  };

  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  // Cells of 1/64 mm: wider than twice the farthest two meeting ends lie
  // apart, and a power of two, so a float coordinate scales exactly.
  static constexpr double kCellsPerMm = 64.0;
  static constexpr float kGridLimit = 1.0e7f;

  static bool Griddable(const IndexPoint& p) {
    return std::fabs(p.get<0>()) < kGridLimit && std::fabs(p.get<1>()) < kGridLimit;
  }
  static std::int64_t CellOf(float v) { return static_cast<std::int64_t>(std::floor(static_cast<double>(v) * kCellsPerMm)); }
  static std::uint64_t KeyOf(std::int64_t x, std::int64_t y) {
    return (static_cast<std::uint64_t>(x + (std::int64_t{1} << 31)) << 32) |
           static_cast<std::uint32_t>(y + (std::int64_t{1} << 31));
  }
  // The slot of key: its own, or the empty one where it would go.
  std::size_t Slot(std::uint64_t key, bool insert) {
    std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (keys[slot] != kEmpty && keys[slot] != key) slot = (slot + 1) & mask;
    if (insert) keys[slot] = key;
    return slot;
  }
  // As the R-tree tests its boxes: closed, in float.
  static bool Meet(const IndexBox& a, const IndexBox& b) {
    return a.min_corner().get<0>() <= b.max_corner().get<0>() && b.min_corner().get<0>() <= a.max_corner().get<0>() &&
           a.min_corner().get<1>() <= b.max_corner().get<1>() && b.min_corner().get<1>() <= a.max_corner().get<1>();
  }

  void BuildTree() {
    if (tree) return;
    tree = std::make_unique<SegmentIndex>();
    for (const End& e : ends) tree->insert(IndexEntry(e.box, e.data));
  }

  const VData* FromTree(const Position& c, std::size_t current, const std::vector<bool>& pending) {
    BuildTree();
    hits.clear();
    tree->query(bgi::intersects(BoxAbout(c)), std::back_inserter(hits));
    for (const IndexEntry& h : hits) {
      if (h.second.segment != current && pending[h.second.segment]) {
        treeFound = h.second;
        return &treeFound;
      }
    }
    return nullptr;
  }

  std::vector<End> ends;  // in the order they are filed
  bool gridded = false;
  std::size_t mask = 0;
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> heads, tails;  // per slot: first and last end of its cell
  std::vector<std::uint32_t> next;          // per end: the next end of its cell, in filing order
  std::unique_ptr<SegmentIndex> tree;
  std::vector<IndexEntry> hits;
  VData treeFound{};
};

// take(i) gives drawing segment i for the path (a clone, or the segment itself).
template <class Take>
Profile Chain(const Profile& drawing, const Take& take) {
  Profile out;
  EndIndex index;
  // pending[i]: drawing segment i is waiting to be chained. order keeps the
  // waiting segments in input order, so the next chain starts at the earliest.
  std::vector<bool> pending(drawing.size(), false);
  std::vector<std::size_t> order;
  order.reserve(drawing.size());
  // Every segment once, each chain with its two torch switches.
  out.reserve(drawing.size() + 64);

  for (std::size_t i = 0; i < drawing.size(); ++i) {
    const ProfileSegment& s = *drawing[i];
    if (IsFullCircle(s)) {
      const Position at = s.start;
      out.push_back(TorchSwitch(at, SpindleClockwise));
      out.push_back(take(i));
      out.push_back(TorchSwitch(at, SpindleOff));
      continue;
    }
    index.Add(s.start, s.end, i);
    index.Add(s.end, s.start, i);
    pending[i] = true;
    order.push_back(i);
  }
  index.Build();

  std::size_t next = 0;  // position in order of the earliest segment that may still wait
  while (true) {
    while (next < order.size() && !pending[order[next]]) {
      ++next;
    }
    if (next == order.size()) {
      break;
    }
    std::size_t g = order[next];
    const Position firstStart = drawing[g]->start;
    Position c = drawing[g]->end;
    out.push_back(TorchSwitch(firstStart, SpindleClockwise));
    out.push_back(take(g));
    while (true) {
      pending[g] = false;
      const VData* found = index.Find(c, g, pending);
      if (found == nullptr) {
        break;
      }
      const VData hit = *found;
      SegmentPtr k = take(hit.segment);
      // The end at least as near the chain as the start: run it backwards.
      if ((k->end - c).LengthSquared() <= (k->start - c).LengthSquared()) {
        k->Reverse();
        k->UpdateBounds();
      }
      out.push_back(std::move(k));
      c = hit.point;
      g = hit.segment;
    }
    out.push_back(TorchSwitch(c, SpindleOff));
  }
  out.UpdateBounds();
  return out;
}

}  // namespace

Profile ChainDrawingSegments(const Profile& drawing) {
  return Chain(drawing, [&drawing](std::size_t i) { return drawing[i]->CloneSegment(); });
}

Profile ChainDrawingSegments(Profile&& drawing) {
  return Chain(drawing, [&drawing](std::size_t i) { return std::move(drawing[i]); });
}
