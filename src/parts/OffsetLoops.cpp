#include "parts/OffsetLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "parts/OffsetPieces.h"

namespace {

using namespace offset_pieces;

// The widest gap between two stretches of a loop that the chaining closes
// with a straight stretch when nothing meets within the join (mm): far below
// what a torch cuts, above what a drawing's steps back leave.
constexpr double kGapBridge = 0.05;

// The grid cell of a coordinate; points beyond the reach of 64-bit cells
// share the outermost one, which only costs a few more distance checks.
int64_t CellIndex(double v, double size) {
  constexpr double kReach = 4.0e18;
  return static_cast<int64_t>(std::clamp(std::floor(v / size), -kReach, kReach));
}

struct PointKey {
  int64_t x, y;
  bool operator==(const PointKey&) const = default;
};

// Points by grid cell in one flat open-addressed table: each cell lists its
// items newest first. Sized once for the items it will hold.
class CellTable {
 public:
  // Empties the table for cells of cellSize and items below the count given.
  void Reset(double cellSize, std::size_t items) {
    size = cellSize;
    next.assign(items, kNone);
    std::size_t capacity = 16;
    while (capacity < 2 * items) capacity *= 2;
    slots.assign(capacity, Slot{});
  }
  PointKey Key(Vec p) const { return {CellIndex(p.x, size), CellIndex(p.y, size)}; }
  // item: below the count given to Reset, each added once.
  void Add(const PointKey& key, std::size_t item) {
    Slot& slot = slots[Find(key)];
    slot.key = key;
    next[item] = slot.head;
    slot.head = item;
  }
  // The items of one cell, newest first, until visit returns false.
  template <class Visit>
  void ForEach(const PointKey& key, Visit&& visit) const {
    for (std::size_t item = slots[Find(key)].head; item != kNone; item = next[item]) {
      if (!visit(item)) return;
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Slot {
    PointKey key{0, 0};
    std::size_t head = kNone;  // kNone: slot free
  };
  // The key's slot, or the free slot where it goes.
  std::size_t Find(const PointKey& key) const {
    uint64_t h = static_cast<uint64_t>(key.x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(key.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
      if (slots[i].head == kNone || slots[i].key == key) return i;
    }
  }

  double size = 1;
  std::vector<std::size_t> next;
  std::vector<Slot> slots;
};

// The drawn contour's pieces on a uniform grid, each listed in every cell its
// box covers. The cells are no smaller than the distance test's reach, and
// grow until the lists stay within a few entries per piece, so one long piece
// among many short ones costs little. A contour of a few pieces (most holes)
// gets no grid: a look at each box costs less than building one.
class DrawnGrid {
 public:
  void Build(const std::vector<Piece>& pieces, double reach) {
    const std::size_t n = pieces.size();
    boxes.clear();
    for (const Piece& p : pieces) boxes.push_back(p.Bounds());
    scan = n <= kScanAtMost;
    if (scan) return;
    for (const Box& b : boxes) {
      all = &b == &boxes.front() ? b : Box{std::min(all.minX, b.minX), std::min(all.minY, b.minY),
                                           std::max(all.maxX, b.maxX), std::max(all.maxY, b.maxY)};
    }
    const double width = all.maxX - all.minX;
    const double height = all.maxY - all.minY;
    const double cells = 4 * static_cast<double>(n);
    double cell = std::max({2 * reach, std::sqrt(width * height / cells), std::max(width, height) / cells});
    if (!(cell > 0) || !std::isfinite(cell)) cell = 1;
    covers.resize(n);
    for (;;) {
      perCell = 1 / cell;
      columns = static_cast<std::size_t>(width * perCell) + 1;
      rows = static_cast<std::size_t>(height * perCell) + 1;
      std::size_t entries = 0;
      for (std::size_t i = 0; i < n; ++i) {
        covers[i] = Cover(boxes[i]);
        entries += (covers[i].x1 - covers[i].x0 + 1) * (covers[i].y1 - covers[i].y0 + 1);
      }
      if (entries <= 4 * n + 64) break;
      cell *= 2;
    }
    first.assign(columns * rows + 1, 0);
    for (const Range& r : covers) {
      for (std::size_t y = r.y0; y <= r.y1; ++y) {
        for (std::size_t x = r.x0; x <= r.x1; ++x) ++first[y * columns + x + 1];
      }
    }
    for (std::size_t c = 1; c < first.size(); ++c) first[c] += first[c - 1];
    items.resize(first.back());
    fill.assign(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      const Range& r = covers[i];
      for (std::size_t y = r.y0; y <= r.y1; ++y) {
        for (std::size_t x = r.x0; x <= r.x1; ++x) items[fill[y * columns + x]++] = static_cast<uint32_t>(i);
      }
    }
  }

  // Whether near(i) holds for a piece i whose box meets the query box.
  template <class Near>
  bool Any(const Box& query, Near&& near) const {
    if (scan) {
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].Intersects(query) && near(i)) return true;
      }
      return false;
    }
    if (!query.Intersects(all)) return false;
    const Range r = Cover(query);
    for (std::size_t y = r.y0; y <= r.y1; ++y) {
      for (std::size_t x = r.x0; x <= r.x1; ++x) {
        const std::size_t c = y * columns + x;
        for (uint32_t k = first[c]; k < first[c + 1]; ++k) {
          const uint32_t i = items[k];
          if (boxes[i].Intersects(query) && near(i)) return true;
        }
      }
    }
    return false;
  }

 private:
  struct Range {
    std::size_t x0, x1, y0, y1;
  };
  // Any rule that never maps a larger coordinate to a smaller cell will do:
  // a box and a query that meet then share a cell.
  static std::size_t Index(double offset, double perCell, std::size_t count) {
    const double v = offset * perCell;
    if (!(v > 0)) return 0;
    return v >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::size_t>(v);
  }
  Range Cover(const Box& b) const {
    return {Index(b.minX - all.minX, perCell, columns), Index(b.maxX - all.minX, perCell, columns),
            Index(b.minY - all.minY, perCell, rows), Index(b.maxY - all.minY, perCell, rows)};
  }

  static constexpr std::size_t kScanAtMost = 16;

  std::vector<Box> boxes;
  bool scan = false;  // few pieces: Any looks at every box
  Box all;
  double perCell = 1;  // cells per millimetre
  std::size_t columns = 1, rows = 1;
  std::vector<uint32_t> first;  // per cell, where its entries start in items; one more at the end
  std::vector<uint32_t> items;
  std::vector<Range> covers;  // working lists of Build
  std::vector<uint32_t> fill;
};

// A split point as found, for the piece it splits.
struct Cut {
  std::size_t piece;
  Crossing at;
};

// A stretch of one raw piece between split points: its ends and, on an arc,
// its angles.
struct Sub {
  Vec s, e;
  double a0 = 0, sweep = 0;
  std::size_t source = 0;  // the piece it is part of
  bool valid = true;
};

// The working lists of one call, kept per thread from call to call: the kerf
// step runs once per contour, and lists made afresh each time cost more than
// the work on a short contour (the allocator gives large freed blocks back
// to the system, and the next call faults their pages in again). Each call
// empties what it uses; lists grown beyond kScratchKeep are let go after it.
struct Scratch {
  std::vector<Piece> pieces, drawnPieces;
  std::vector<Box> boxes;
  std::vector<std::pair<double, std::size_t>> byLeft;
  std::vector<std::pair<Box, std::size_t>> active;
  std::vector<Cut> found;
  std::vector<std::size_t> cutStart, cutFill, chain;
  std::vector<Crossing> cuts;
  std::vector<Sub> subs;
  std::vector<char> used;
  std::vector<std::vector<OffsetSegment>> spareLoops;  // emptied result lists, for the next result
  DrawnGrid grid;
  CellTable starts;

  std::size_t Bytes() const {
    return pieces.capacity() * sizeof(Piece) + drawnPieces.capacity() * sizeof(Piece) +
           subs.capacity() * sizeof(Sub) + found.capacity() * sizeof(Cut) + SpareBytes();
  }
  std::size_t SpareBytes() const {
    std::size_t bytes = 0;
    for (const std::vector<OffsetSegment>& loop : spareLoops) bytes += loop.capacity() * sizeof(OffsetSegment);
    return bytes;
  }
};
constexpr std::size_t kScratchKeep = std::size_t{16} << 20;
thread_local Scratch scratch;

// A round contour offset as one whole circle about its own centre, the same
// way round: nothing to cross, every point at the difference of the radii
// from the drawing, and an area far from nothing. That is what the sweep,
// the distance test and the area test below find of it, told from the two
// radii without them (most holes of a nest are round). reach: the distance
// a point must keep from the drawing.
bool WholeCircleKept(const std::vector<OffsetSegment>& drawn, const std::vector<OffsetSegment>& raw, double reach) {
  if (drawn.size() != 1 || raw.size() != 1) return false;
  const OffsetSegment& d = drawn.front();
  const OffsetSegment& r = raw.front();
  const auto whole = [](const OffsetSegment& s) { return !s.isLine && s.start.x == s.end.x && s.start.y == s.end.y; };
  if (!whole(d) || !whole(r) || d.clockwise != r.clockwise) return false;
  if (d.centre.x != r.centre.x || d.centre.y != r.centre.y) return false;
  const Vec c = FromPoint(d.centre);
  const double drawnRadius = Length(FromPoint(d.end) - c);
  const double radius = Length(FromPoint(r.end) - c);
  // Margins far above the rounding of a point on a circle, far below
  // anything a torch cuts: a near tie is left to the full test.
  constexpr double kMargin = 1e-6;  // mm
  constexpr double kLargeEnough = 20 * kOffsetGougeTolerance;  // mm
  const bool clear = reach <= 0 || std::fabs(radius - drawnRadius) >= reach + kMargin;
  return clear && radius >= kLargeEnough;
}

void RemoveInvalidLoopsWith(Scratch& w, const std::vector<OffsetSegment>& drawn,
                            const std::vector<OffsetSegment>& raw, float distance, CleanOffset& clean) {
  // The lists of the last result are emptied and kept for this one.
  for (std::vector<OffsetSegment>& loop : clean.loops) {
    loop.clear();
    w.spareLoops.push_back(std::move(loop));
  }
  clean.loops.clear();
  clean.removedAt.clear();
  clean.changed = false;
  const std::size_t n = raw.size();
  if (n == 0 || drawn.empty()) return;
  // An offset that overflowed single precision has no place on the grid of
  // cells below; it is handed back unchanged for the caller to refuse.
  auto finite = [](const OffsetSegment& s) {
    for (const Point& p : {s.start, s.end, s.centre}) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    return true;
  };
  if (!std::all_of(drawn.begin(), drawn.end(), finite) || !std::all_of(raw.begin(), raw.end(), finite)) return;
  // Far from the origin a float holds fewer decimals: the offset points are
  // only as exact as a few of its steps there.
  double magnitude = 0;
  for (const OffsetSegment& d : drawn) magnitude = std::max({magnitude, std::fabs(static_cast<double>(d.end.x)), std::fabs(static_cast<double>(d.end.y))});
  const double tolerance = std::max(static_cast<double>(kOffsetGougeTolerance), magnitude * 4e-7);
  const double reach = std::fabs(static_cast<double>(distance)) - tolerance;
  if (WholeCircleKept(drawn, raw, reach)) return;

  // The raw path as one chain: every piece starts where the one before ends.
  std::vector<Piece>& pieces = w.pieces;
  pieces.clear();
  pieces.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec start = FromPoint(raw[(i + n - 1) % n].end);
    pieces.push_back(MakePiece(raw[i], n == 1 ? FromPoint(raw[i].start) : start, i, true));
  }

  // Self-crossings by a sweep over the pieces' boxes in x. The active
  // pieces carry their boxes, so the sweep reads one short list.
  std::vector<Box>& boxes = w.boxes;
  boxes.resize(n);
  std::vector<std::pair<double, std::size_t>>& byLeft = w.byLeft;  // sorted on the left edge alone
  byLeft.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    boxes[i] = pieces[i].Bounds();
    byLeft[i] = {boxes[i].minX, i};
  }
  std::sort(byLeft.begin(), byLeft.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Beyond this a point is off a box by far more than the tolerance and
  // the rounding of a point computed on its piece.
  double largest = 0;
  for (const Box& b : boxes) {
    largest = std::max({largest, std::fabs(b.minX), std::fabs(b.maxX), std::fabs(b.minY), std::fabs(b.maxY)});
  }
  const double touchSlack = 2 * tolerance + 1e-11 * largest;
  std::vector<Cut>& found = w.found;  // in the order found; each piece's are sorted below
  found.clear();
  std::vector<std::pair<Box, std::size_t>>& active = w.active;
  active.clear();
  bool crossed = false;
  Hits hits;
  for (const auto& sorted : byLeft) {
    const std::size_t k = sorted.second;
    const Box& box = boxes[k];
    const double left = box.minX;
    active.erase(std::remove_if(active.begin(), active.end(), [&](const auto& a) { return a.first.maxX < left - tolerance; }),
                 active.end());
    for (const auto& entry : active) {
      const std::size_t a = entry.second;
      if (entry.first.maxY < box.minY - tolerance || box.maxY < entry.first.minY - tolerance) continue;
      hits.count = 0;
      Intersect(pieces[a], pieces[k], hits);
      for (int h = 0; h < hits.count; ++h) {
        const Hit& hit = hits.hit[h];
        // Neighbours meet at their shared end point: that is no crossing.
        const bool aThenK = (a + 1) % n == k;
        const bool kThenA = (k + 1) % n == a;
        if (aThenK && ShorterThan(hit.p - pieces[a].e, kSamePoint)) continue;
        if (kThenA && ShorterThan(hit.p - pieces[k].e, kSamePoint)) continue;
        found.push_back({a, {std::clamp(hit.ta, 0.0, 1.0), hit.p}});
        found.push_back({k, {std::clamp(hit.tb, 0.0, 1.0), hit.p}});
        crossed = true;
      }
      // An end that stops a few float steps short of (or beyond) another
      // piece touches it all the same: that piece is split there, so the
      // chaining finds a way on.
      for (const auto& [owner, other] : {std::pair{a, k}, std::pair{k, a}}) {
        for (const Vec& end : {pieces[owner].s, pieces[owner].e}) {
          double t = 0;
          Vec at;
          if (Touches(pieces[other], boxes[other], touchSlack, end, tolerance, t, at)) {
            found.push_back({other, {t, at}});
            crossed = true;
          }
        }
      }
    }
    active.push_back({box, k});
  }
  // Each piece's split points together, in the order found.
  std::vector<std::size_t>& cutStart = w.cutStart;
  cutStart.assign(n + 1, 0);
  for (const Cut& c : found) ++cutStart[c.piece + 1];
  for (std::size_t i = 1; i <= n; ++i) cutStart[i] += cutStart[i - 1];
  std::vector<Crossing>& cuts = w.cuts;
  cuts.resize(found.size());
  w.cutFill.assign(cutStart.begin(), cutStart.end() - 1);
  for (const Cut& c : found) cuts[w.cutFill[c.piece]++] = c.at;

  // The drawn contour, for the distance test and its area.
  std::vector<Piece>& drawnPieces = w.drawnPieces;
  drawnPieces.clear();
  drawnPieces.reserve(drawn.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) drawnPieces.push_back(MakePiece(drawn[i], FromPoint(drawn[i].start), i));
  if (reach > 0) w.grid.Build(drawnPieces, reach);
  auto gouges = [&](Vec m) {
    return w.grid.Any(Box{m.x - reach, m.y - reach, m.x + reach, m.y + reach},
                     [&](std::size_t i) { return DistanceTo(drawnPieces[i], m) < reach; });
  };
  // Points along a stretch, no farther apart than the tolerance, all clear
  // of the drawing.
  auto clear = [&](Vec from, Vec to) {
    const std::size_t steps = static_cast<std::size_t>(Length(to - from) / tolerance) + 1;
    for (std::size_t s = 0; s <= steps; ++s) {
      if (gouges(from + (to - from) * (static_cast<double>(s) / static_cast<double>(steps)))) return false;
    }
    return true;
  };

  // Split at the crossings and test each piece in the middle.
  auto subPiece = [&](const Sub& sub) {
    Piece p = pieces[sub.source];
    p.s = sub.s;
    p.e = sub.e;
    if (!p.isLine) {
      p.a0 = sub.a0;
      p.sweep = sub.sweep;
    }
    return p;
  };
  std::vector<Sub>& subs = w.subs;
  subs.clear();
  subs.reserve(n + cuts.size());
  bool anyInvalid = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto at = cuts.begin() + static_cast<std::ptrdiff_t>(cutStart[i]);
    const auto atEnd = cuts.begin() + static_cast<std::ptrdiff_t>(cutStart[i + 1]);
    std::sort(at, atEnd, [](const Crossing& a, const Crossing& b) { return a.t < b.t; });
    const Piece& piece = pieces[i];
    double t0 = 0;
    Vec p0 = piece.s;
    auto emit = [&](double t1, Vec p1) {
      if (ShorterThan(p1 - p0, kSamePoint) && (piece.isLine || std::fabs(piece.sweep * (t1 - t0)) * piece.r < kSamePoint))
        return;
      Sub sub;
      sub.s = p0;
      sub.e = p1;
      sub.source = i;
      if (!piece.isLine) {
        sub.a0 = piece.a0 + piece.sweep * t0;
        sub.sweep = piece.sweep * (t1 - t0);
      }
      sub.valid = reach <= 0 || !gouges(piece.At((t0 + t1) / 2));
      anyInvalid |= !sub.valid;
      subs.push_back(sub);
      t0 = t1;
      p0 = p1;
    };
    for (auto c = at; c != atEnd; ++c) emit(c->t, c->p);
    emit(1, piece.e);
  }
  double drawnArea = 0;
  for (const Piece& p : drawnPieces) drawnArea += Cross(p.s, p.e) + (p.isLine ? 0 : p.r * p.r * (p.sweep - std::sin(p.sweep)));
  // A loop too thin to hold anything, or turned inside out.
  auto unfit = [&](std::size_t count, auto piece) {
    const double area = SignedArea2(count, piece);
    if ((area < 0) != (drawnArea < 0)) return true;
    // The quick length is off by far less than this margin; only a near tie
    // takes the exact one.
    const double quick = 2 * kOffsetGougeTolerance * Perimeter(count, piece, false);
    const double margin = quick * 1e-14 * static_cast<double>(count + 1);
    if (std::fabs(area) < quick - margin) return true;
    if (std::fabs(area) > quick + margin) return false;
    return std::fabs(area) < 2 * kOffsetGougeTolerance * Perimeter(count, piece, true);
  };
  if (!crossed && !anyInvalid) {
    const auto whole = [&](std::size_t i) {
      const Piece& p = pieces[i];
      return Figure{p.s, p.e, p.r, p.sweep, p.isLine};
    };
    if (!unfit(n, whole)) return;
    // Every piece of a contour exactly twice the distance wide lies at the
    // distance, but the path encloses nothing.
    for (Sub& sub : subs) sub.valid = false;
  }
  clean.changed = true;

  // A short line of a contour drawn in pieces (a spline's), whose corner
  // trims at both ends reach past each other, runs backwards and is left out
  // above. When the lines on either side of it miss each other, even by a
  // few micrometres, no loop closes there and the whole contour is lost (a
  // hole left uncut, an outside cut without kerf): the two lines are joined
  // where they meet instead, if that corner is near and the stretches added
  // to reach it keep the distance from the drawing all along.
  {
    const std::size_t count = subs.size();
    std::vector<char>& drop = w.used;  // reused below, for the chaining
    drop.assign(count, 0);
    bool bridged = false;
    auto whole = [&](const Sub& s) {
      const Piece& p = pieces[s.source];
      return p.isLine && ShorterThan(s.s - p.s, kSamePoint) && ShorterThan(s.e - p.e, kSamePoint);
    };
    std::size_t first = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (subs[i].valid) {
        first = i;
        break;
      }
    }
    const double farthest = std::fabs(static_cast<double>(distance));
    for (std::size_t k = 1; first < count && k < count; ++k) {
      const std::size_t i = (first + k) % count;
      if (subs[i].valid) continue;
      std::size_t end = i;
      std::size_t run = 0;
      bool uncrossed = true;
      while (!subs[end].valid) {
        uncrossed = uncrossed && whole(subs[end]);
        end = (end + 1) % count;
        ++run;
      }
      k += run - 1;
      Sub& a = subs[(i + count - 1) % count];
      Sub& b = subs[end];
      if (&a == &b || !uncrossed || !whole(a) || !whole(b) || ShorterThan(b.s - a.e, tolerance)) continue;
      const Vec da = a.e - a.s;
      const Vec db = b.e - b.s;
      const double den = Cross(da, db);
      if (std::fabs(den) < 1e-12 * Length(da) * Length(db)) continue;
      const double ta = Cross(b.s - a.s, db) / den;
      const double tb = Cross(b.s - a.s, da) / den;
      const Vec x = a.s + da * ta;
      if (!(ta > 0 && tb < 1)) continue;
      if (ta > 1 && (!ShorterThan(x - a.e, farthest) || !clear(a.e, x))) continue;
      if (tb < 0 && (!ShorterThan(b.s - x, farthest) || !clear(x, b.s))) continue;
      if (gouges(x)) continue;
      a.e = x;
      b.s = x;
      for (std::size_t j = i; j != end; j = (j + 1) % count) drop[j] = 1;
      bridged = true;
    }
    if (bridged) {
      std::size_t kept = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (!drop[i]) subs[kept++] = subs[i];
      }
      subs.resize(kept);
    }
  }

  // Where stretches were taken out: the middle of each run of invalid pieces.
  const std::size_t m = subs.size();
  std::size_t firstValid = m;
  for (std::size_t i = 0; i < m; ++i) {
    if (subs[i].valid) {
      firstValid = i;
      break;
    }
  }
  if (firstValid == m) {
    // Nothing of the path is left: the contour vanishes as a whole.
    Vec sum;
    for (const Sub& s : subs) sum = sum + s.s;
    const Vec centre = sum * (1.0 / static_cast<double>(m));
    clean.removedAt.push_back(Point(static_cast<float>(centre.x), static_cast<float>(centre.y)));
    return;
  }
  for (std::size_t k = 1; k <= m; ++k) {
    const std::size_t i = (firstValid + k) % m;
    if (subs[i].valid) continue;
    std::size_t end = i;
    std::size_t count = 0;
    while (!subs[end].valid) {
      end = (end + 1) % m;
      ++count;
    }
    const Sub& middle = subs[(i + count / 2) % m];
    const Vec at = subPiece(middle).At(count % 2 == 1 ? 0.5 : 0.0);
    clean.removedAt.push_back(Point(static_cast<float>(at.x), static_cast<float>(at.y)));
    k += count - 1;
  }

  // One narrow place can be left in more than one stretch: report it once.
  {
    const double near = 2 * std::fabs(static_cast<double>(distance)) + tolerance;
    CellTable seen;
    seen.Reset(near, clean.removedAt.size());
    std::vector<Point> merged;
    merged.reserve(clean.removedAt.size());
    for (const Point& at : clean.removedAt) {
      const Vec p = FromPoint(at);
      const PointKey c = seen.Key(p);
      bool close = false;
      for (int64_t dx = -1; dx <= 1 && !close; ++dx) {
        for (int64_t dy = -1; dy <= 1 && !close; ++dy) {
          seen.ForEach(PointKey{c.x + dx, c.y + dy}, [&](std::size_t j) {
            close = Length(FromPoint(merged[j]) - p) < near;
            return !close;
          });
        }
      }
      if (close) continue;
      seen.Add(c, merged.size());
      merged.push_back(at);
    }
    clean.removedAt.swap(merged);
  }

  // Chain the valid pieces into closed loops; at a crossing, the piece that
  // follows in path order is taken when it is valid. The single-precision
  // joints of the raw path put one point in places a few float steps apart:
  // ends that near are joined.
  const double join = tolerance;
  CellTable& starts = w.starts;
  starts.Reset(join, m);
  for (std::size_t i = 0; i < m; ++i) {
    if (subs[i].valid) starts.Add(starts.Key(subs[i].s), i);
  }
  std::vector<char>& used = w.used;
  used.assign(m, 0);
  std::vector<std::size_t>& chain = w.chain;
  const auto chained = [&](std::size_t i) {
    const Sub& sub = subs[chain[i]];
    const Piece& p = pieces[sub.source];
    return Figure{sub.s, sub.e, p.r, sub.sweep, p.isLine};
  };
  for (std::size_t first = 0; first < m; ++first) {
    if (!subs[first].valid || used[first]) continue;
    chain.assign(1, first);
    used[first] = 1;
    bool closed = false;
    bool acrossGap = false;  // closed over a gap wider than the join
    for (std::size_t guard = 0; guard < m; ++guard) {
      const Vec end = subs[chain.back()].e;
      if (chain.size() > 1 && ShorterThan(end - subs[first].s, join)) {
        closed = true;
        break;
      }
      if (chain.size() == 1 && ShorterThan(end - subs[first].s, kSamePoint)) {
        closed = true;  // a whole circle
        break;
      }
      const std::size_t next = (chain.back() + 1) % m;
      std::size_t pick = m;
      if (subs[next].valid && !used[next] && ShorterThan(subs[next].s - end, join)) {
        pick = next;
      } else {
        const PointKey c = starts.Key(end);
        double best = join;
        for (int64_t dx = -1; dx <= 1; ++dx) {
          for (int64_t dy = -1; dy <= 1; ++dy) {
            starts.ForEach(PointKey{c.x + dx, c.y + dy}, [&](std::size_t j) {
              const Vec gap = subs[j].s - end;
              // Only a start nearer than join can win: hypot for those alone.
              if (!used[j] && ShorterThan(gap, join)) {
                const double d = Length(gap);
                if (d < best) {
                  best = d;
                  pick = j;
                }
              }
              return true;
            });
          }
        }
      }
      if (pick == m && reach > 0) {
        // A short line that turns back (a drawing's step of a few hundredths
        // of a millimetre) can leave, once its spike is taken out, a gap
        // wider than the join between the stretches before and after it: no
        // loop closed and the hole was left out. The next valid stretch
        // along the path is joined across a gap this short by a straight
        // stretch, when that keeps the distance from the drawing all along.
        std::size_t after = (chain.back() + 1) % m;
        while (!subs[after].valid && after != chain.back()) after = (after + 1) % m;
        const Vec gap = subs[after].s - end;
        if (after != chain.back() && (after == first ? chain.size() > 1 : !used[after]) &&
            ShorterThan(gap, kGapBridge) && clear(end, subs[after].s)) {
          acrossGap = true;
          if (after == first) {
            closed = true;
            break;
          }
          pick = after;
        }
      }
      if (pick == m) break;
      used[pick] = 1;
      chain.push_back(pick);
    }
    // A loop turned inside out, or a sliver, is no contour to cut. (What does
    // not close is a piece lying along one already chained.)
    if (!closed) continue;
    if (unfit(chain.size(), chained)) {
      // A sliver made of pieces that did not meet is what is left of a
      // stretch taken out, already reported.
      if (acrossGap) continue;
      const Vec at = subs[chain.front()].s;
      clean.removedAt.push_back(Point(static_cast<float>(at.x), static_cast<float>(at.y)));
      continue;
    }
    std::vector<OffsetSegment> records;
    if (!w.spareLoops.empty()) {
      records.swap(w.spareLoops.back());
      w.spareLoops.pop_back();
    }
    records.reserve(chain.size());
    for (std::size_t i : chain) records.push_back(ToRecord(subs[i].s, subs[i].e, raw[subs[i].source]));
    clean.loops.push_back(std::move(records));
  }
}

}  // namespace

CleanOffset RemoveInvalidLoops(const std::vector<OffsetSegment>& drawn, const std::vector<OffsetSegment>& raw,
                               float distance) {
  CleanOffset clean;
  RemoveInvalidLoops(drawn, raw, distance, clean);
  return clean;
}

void RemoveInvalidLoops(const std::vector<OffsetSegment>& drawn, const std::vector<OffsetSegment>& raw,
                        float distance, CleanOffset& clean) {
  RemoveInvalidLoopsWith(scratch, drawn, raw, distance, clean);
  if (scratch.Bytes() > kScratchKeep) scratch = Scratch();
}
