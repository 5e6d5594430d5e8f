#include "parts/DrawingChain.h"

#include <cstddef>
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

}  // namespace

Profile ChainDrawingSegments(const Profile& drawing) {
  Profile out;
  SegmentIndex index;
  // pending[i]: drawing segment i is waiting to be chained. order keeps the
  // waiting segments in input order, so the next chain starts at the earliest.
  std::vector<bool> pending(drawing.size(), false);
  std::vector<std::size_t> order;
  order.reserve(drawing.size());

  for (std::size_t i = 0; i < drawing.size(); ++i) {
    const ProfileSegment& s = *drawing[i];
    if (IsFullCircle(s)) {
      out.push_back(TorchSwitch(s.start, SpindleClockwise));
      out.push_back(s.CloneSegment());
      out.push_back(TorchSwitch(s.start, SpindleOff));
      continue;
    }
    index.insert(IndexEntry(BoxAbout(s.start), VData{s.end, i}));
    index.insert(IndexEntry(BoxAbout(s.end), VData{s.start, i}));
    pending[i] = true;
    order.push_back(i);
  }

  std::size_t next = 0;  // position in order of the earliest segment that may still wait
  std::vector<IndexEntry> hits;
  while (true) {
    while (next < order.size() && !pending[order[next]]) {
      ++next;
    }
    if (next == order.size()) {
      break;
    }
    std::size_t g = order[next];
    const ProfileSegment& first = *drawing[g];
    out.push_back(TorchSwitch(first.start, SpindleClockwise));
    out.push_back(first.CloneSegment());
    Position c = first.end;
    while (true) {
      pending[g] = false;
      hits.clear();
      index.query(bgi::intersects(BoxAbout(c)), std::back_inserter(hits));
      const IndexEntry* found = nullptr;
      for (const IndexEntry& h : hits) {
        if (h.second.segment != g && pending[h.second.segment]) {
          found = &h;
          break;
        }
      }
      if (found == nullptr) {
        break;
      }
      SegmentPtr k = drawing[found->second.segment]->CloneSegment();
      // The end at least as near the chain as the start: run it backwards.
      if ((k->end - c).LengthSquared() <= (k->start - c).LengthSquared()) {
        k->Reverse();
        k->UpdateBounds();
      }
      out.push_back(std::move(k));
      c = found->second.point;
      g = found->second.segment;
    }
    out.push_back(TorchSwitch(c, SpindleOff));
  }
  out.UpdateBounds();
  return out;
}
