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
// End e is end e % 2 (0 the start, 1 the end) of drawing segment e / 2. Every
// end is filed in a grid of cells: two ends that meet lie at most
// 4 * kChainTolerance apart, so the cells next to a point's own hold every
// end that can meet it. Where exactly one waiting end meets the chain, it is
// the R-tree's answer too; only where several do does the order of the
// R-tree's hits choose, and the tree, filed in the same order as always, is
// then built (once) and asked. The drawing must stay as it is meanwhile.
class EndIndex {
 public:
  explicit EndIndex(const Profile& drawing) : drawing(drawing) {}

  void Reserve(std::size_t n) { ends.reserve(n); }

  void Add(std::size_t segment, int which) {
    const Position& at = which == 0 ? drawing[segment]->start : drawing[segment]->end;
    ends.push_back(End{at.x, at.y, 2 * segment + static_cast<std::size_t>(which)});
  }

  // Files the ends for the lookups that follow.
  void Build() {
    gridded = true;
    for (const End& e : ends) {
      if (!(std::fabs(e.x) < kGridLimit) || !(std::fabs(e.y) < kGridLimit)) {
        gridded = false;  // far out or not a number: the tree alone
        break;
      }
    }
    if (!gridded) return;
    std::size_t slots = 16;
    while (slots < 2 * ends.size()) slots *= 2;
    mask = slots - 1;
    keys.assign(slots, kEmpty);
    heads.assign(slots, kNone);
    tails.assign(slots, kNone);
    next.assign(ends.size(), kNone);
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const std::size_t slot = Slot(KeyOf(CellOf(ends[i].x), CellOf(ends[i].y)), true);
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
  // in the order the R-tree gives its hits: true and its end number in
  // *found, or false.
  bool Find(const Position& c, std::size_t current, const std::vector<bool>& pending, std::size_t* found) {
    if (!gridded) return FromTree(c, current, pending, found);
    const IndexBox box = BoxAbout(c);
    bool any = false;
    const std::int64_t cx = CellOf(c.x);
    const std::int64_t cy = CellOf(c.y);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const std::size_t slot = Slot(KeyOf(cx + dx, cy + dy), false);
        if (keys[slot] == kEmpty) continue;
        for (std::uint32_t i = heads[slot]; i != kNone; i = next[i]) {
          const End& e = ends[i];
          const std::size_t segment = e.id / 2;
          if (segment == current || !pending[segment] || !Meet(e, box)) continue;
          if (any) return FromTree(c, current, pending, found);  // several: the tree's order decides
          any = true;
          *found = e.id;
        }
      }
    }
    return any;
  }

  // Where the chain goes on from end id: the segment's other end.
  const Position& Other(std::size_t id) const {
    const ProfileSegment& s = *drawing[id / 2];
    return id % 2 == 0 ? s.end : s.start;
  }

 private:
  struct End {
    float x, y;      // the end's point
    std::size_t id;  // 2 * segment + which end
  };

  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  // Cells of 1/64 mm: wider than twice the farthest two meeting ends lie
  // apart, and a power of two, so a float coordinate scales exactly.
  static constexpr double kCellsPerMm = 64.0;
  static constexpr float kGridLimit = 1.0e7f;

  static std::int64_t CellOf(float v) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(v) * kCellsPerMm));
  }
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
  // As the R-tree compares the end's box with b: closed, in float.
  static bool Meet(const End& e, const IndexBox& b) {
    return e.x - kChainTolerance <= b.max_corner().get<0>() && b.min_corner().get<0>() <= e.x + kChainTolerance &&
           e.y - kChainTolerance <= b.max_corner().get<1>() && b.min_corner().get<1>() <= e.y + kChainTolerance;
  }

  bool FromTree(const Position& c, std::size_t current, const std::vector<bool>& pending, std::size_t* found) {
    if (!tree) {
      tree = std::make_unique<SegmentIndex>();
      for (const End& e : ends) {
        const ProfileSegment& s = *drawing[e.id / 2];
        tree->insert(IndexEntry(BoxAbout(e.id % 2 == 0 ? s.start : s.end), VData{Other(e.id), e.id}));
      }
    }
    hits.clear();
    tree->query(bgi::intersects(BoxAbout(c)), std::back_inserter(hits));
    for (const IndexEntry& h : hits) {
      const std::size_t segment = h.second.segment / 2;
      if (segment != current && pending[segment]) {
        *found = h.second.segment;
        return true;
      }
    }
    return false;
  }

  const Profile& drawing;
  std::vector<End> ends;  // in the order they are filed
  bool gridded = false;
  std::size_t mask = 0;
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> heads, tails;  // per slot: first and last end of its cell
  std::vector<std::uint32_t> next;          // per end: the next end of its cell, in filing order
  std::unique_ptr<SegmentIndex> tree;       // VData::segment holds the end number
  std::vector<IndexEntry> hits;
};

// What the path is made of, in order, found before any segment is taken.
enum class Step : std::uint64_t { Circle, ChainStart, Forward, Reversed, ChainEnd };
constexpr int kStepShift = 61;

std::uint64_t MakeStep(Step step, std::size_t n) { return (static_cast<std::uint64_t>(step) << kStepShift) | n; }

// take(i) gives drawing segment i for the path (a clone, or the segment
// itself). boxes: whether the drawing's segment boxes may be kept.
template <class Take>
Profile Chain(const Profile& drawing, SegmentBoxes boxes, const Take& take) {
  EndIndex index(drawing);
  // pending[i]: drawing segment i is waiting to be chained. order keeps the
  // waiting segments in input order, so the next chain starts at the earliest.
  std::vector<bool> pending(drawing.size(), false);
  std::vector<std::size_t> order;
  order.reserve(drawing.size());
  index.Reserve(2 * drawing.size());
  std::vector<std::uint64_t> steps;
  steps.reserve(drawing.size() + 2);
  std::size_t switches = 0;

  for (std::size_t i = 0; i < drawing.size(); ++i) {
    if (IsFullCircle(*drawing[i])) {
      steps.push_back(MakeStep(Step::Circle, i));
      switches += 2;
      continue;
    }
    index.Add(i, 0);
    index.Add(i, 1);
    pending[i] = true;
    order.push_back(i);
  }
  index.Build();

  // Where each chain ends, in chain order.
  std::vector<Position> chainEnds;
  std::size_t next = 0;  // position in order of the earliest segment that may still wait
  while (true) {
    while (next < order.size() && !pending[order[next]]) {
      ++next;
    }
    if (next == order.size()) {
      break;
    }
    std::size_t g = order[next];
    steps.push_back(MakeStep(Step::ChainStart, g));
    Position c = drawing[g]->end;
    while (true) {
      pending[g] = false;
      std::size_t found = 0;
      if (!index.Find(c, g, pending, &found)) {
        break;
      }
      const std::size_t segment = found / 2;
      const ProfileSegment& k = *drawing[segment];
      // The end at least as near the chain as the start: run it backwards.
      const bool reversed = (k.end - c).LengthSquared() <= (k.start - c).LengthSquared();
      steps.push_back(MakeStep(reversed ? Step::Reversed : Step::Forward, segment));
      c = index.Other(found);
      g = segment;
    }
    steps.push_back(MakeStep(Step::ChainEnd, chainEnds.size()));
    chainEnds.push_back(c);
    switches += 2;
  }

  Profile out;
  out.reserve(steps.size() + switches);
  constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kStepShift) - 1;
  for (const std::uint64_t step : steps) {
    const auto i = static_cast<std::size_t>(step & kIndexMask);
    switch (static_cast<Step>(step >> kStepShift)) {
      case Step::Circle: {
        const Position at = drawing[i]->start;
        out.push_back(TorchSwitch(at, SpindleClockwise));
        out.push_back(take(i));
        out.push_back(TorchSwitch(at, SpindleOff));
        break;
      }
      case Step::ChainStart:
        out.push_back(TorchSwitch(drawing[i]->start, SpindleClockwise));
        out.push_back(take(i));
        break;
      case Step::Forward:
        out.push_back(take(i));
        break;
      case Step::Reversed: {
        SegmentPtr k = take(i);
        k->Reverse();
        k->UpdateBounds();
        out.push_back(std::move(k));
        break;
      }
      case Step::ChainEnd:
        out.push_back(TorchSwitch(chainEnds[i], SpindleOff));
        break;
    }
  }
  if (boxes == SegmentBoxes::Current) {
    // Only the torch switches are new; a turned segment was boxed anew.
    for (const SegmentPtr& s : out) {
      if (s->kind == SegmentKind::Spindle) s->UpdateBounds();
    }
    out.UniteSegmentBounds();
  } else {
    out.UpdateBounds();
  }
  return out;
}

}  // namespace

Profile ChainDrawingSegments(const Profile& drawing) {
  return Chain(drawing, SegmentBoxes::Stale, [&drawing](std::size_t i) { return drawing[i]->CloneSegment(); });
}

Profile ChainDrawingSegments(Profile&& drawing, SegmentBoxes boxes) {
  return Chain(drawing, boxes, [&drawing](std::size_t i) { return std::move(drawing[i]); });
}
