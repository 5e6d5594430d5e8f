#include "render/ProgramDrawing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "parts/ArcWalk.h"
#include "parts/GItem.h"

namespace {

// Items added between two looks at the clock.
constexpr std::size_t kItemsPerLook = 512;

// Cuts of open contours at blocks' ends a drawing has room for at its start:
// one a block up to 2 GB of the fine level's vertices.
constexpr std::size_t kSpareCuts = 1024;

template <class T>
void Drop(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

void Append(DrawBatch& batch, const ProgramDrawing::Drawn& d) {
  for (int level = 0; level < kDrawingLevels; ++level) {
    batch.firsts[level].push_back(static_cast<int32_t>(d.first[level]));
    batch.counts[level].push_back(static_cast<int32_t>(d.count[level]));
  }
  const auto end = static_cast<uint32_t>(batch.firsts[0].size());
  if (batch.runs.empty() || batch.runs.back().block != d.block) {
    batch.runs.push_back({d.block, end});
  } else {
    batch.runs.back().end = end;
  }
}

}  // namespace

int DrawingLevelForPixel(float pixelSize) {
  return kDrawingLevelTolerance[1] <= 0.5f * pixelSize ? 1 : 0;
}

int ArcChords(float radius, float sweep, float tolerance) {
  for (int chords = 1; chords < kArcWalkSteps; chords *= 2) {
    const float half = std::sin(sweep / static_cast<float>(4 * chords));
    if (2.0f * std::fabs(radius) * half * half <= tolerance) {
      return chords;
    }
  }
  return kArcWalkSteps;
}

std::size_t DrawBatch::Bytes() const {
  std::size_t bytes = sizeof(*this);
  for (int level = 0; level < kDrawingLevels; ++level) {
    bytes += (firsts[level].capacity() + counts[level].capacity()) * sizeof(int32_t);
  }
  return bytes + runs.capacity() * sizeof(Run);
}

void ProgramDrawing::Start(std::size_t contourCount, std::size_t blockSize, float tolerance) {
  *this = ProgramDrawing();
  expected = contourCount;
  blockVertices = std::max<std::size_t>(blockSize, 1);
  movingTolerance = std::max(tolerance, 0.0f);
  // One entry a contour, and room for the cuts of open ones at blocks' ends
  // without moving them all.
  if (contourCount > 0) {
    drawn.reserve(contourCount + kSpareCuts);
  }
}

bool ProgramDrawing::BlockFull() const {
  return !blocks.empty() && blocks.back().vertices[0].size() / 2 >= blockVertices;
}

void ProgramDrawing::BeginPiece(const Contour& c) {
  const bool cut = item > 0;
  if (blocks.empty() || BlockFull()) {
    std::array<float, 2 * kDrawingLevels> joint{};
    if (cut) {
      for (int level = 0; level < kDrawingLevels; ++level) {
        const std::vector<float>& v = blocks.back().vertices[level];
        joint[2 * level] = v[v.size() - 2];
        joint[2 * level + 1] = v.back();
      }
    }
    blocks.emplace_back();
    // Room for a full block and the item that fills it, so that the fine
    // level is never moved as it grows.
    blocks.back().vertices[0].reserve(2 * (blockVertices + kArcWalkSteps + 1));
    if (cut) {
      for (int level = 0; level < kDrawingLevels; ++level) {
        blocks.back().vertices[level].assign(&joint[2 * level], &joint[2 * level] + 2);
      }
    }
  }
  if (!cut) {
    // A contour's first point is always kept; a piece cut from the one
    // before goes on from the point kept there.
    movingKeeps = false;
    movingHolds = false;
    movingKeptCount = 0;
  }
  Drawn d;
  d.block = static_cast<uint32_t>(blocks.size() - 1);
  for (int level = 0; level < kDrawingLevels; ++level) {
    // A cut piece starts at the vertex its block opened with.
    d.first[level] = cut ? 0 : static_cast<uint32_t>(blocks.back().vertices[level].size() / 2);
  }
  d.source = static_cast<uint32_t>(contour);
  d.kind = c.kind;
  d.style = static_cast<int32_t>(c.items.front()->style);
  d.closed = c.closed;
  drawn.push_back(d);
}

void ProgramDrawing::EndPiece() {
  Drawn& d = drawn.back();
  for (int level = 0; level < kDrawingLevels; ++level) {
    d.count[level] = static_cast<uint32_t>(blocks[d.block].vertices[level].size() / 2) - d.first[level];
  }
  if (d.kind == ContourProcessedPart && d.closed) {
    Append(fill, d);
    return;
  }
  const bool isPart = d.kind == ContourProcessedPart;
  auto& index = isPart ? partBatch : otherBatch;
  auto& batches = isPart ? partOutlines : otherOutlines;
  const auto key = std::make_pair(std::make_pair(d.kind, d.style), d.closed);
  auto found = index.find(key);
  if (found == index.end()) {
    found = index.emplace(key, batches.size()).first;
    DrawBatch batch;
    batch.kind = d.kind;
    batch.style = d.style;
    batch.closed = d.closed;
    batches.push_back(std::move(batch));
  }
  Append(batches[found->second], d);
}

bool ProgramDrawing::Continue(const ContourList& contours, std::chrono::steady_clock::time_point deadline) {
  if (done) {
    return true;
  }
  if (contours.size() != expected) {
    Start(contours.size(), blockVertices, movingTolerance);
  }
  std::size_t sinceLook = 0;
  while (contour < contours.size()) {
    const Contour& c = contours[contour];
    if (item == 0 && !c.items.empty()) {
      BeginPiece(c);
    }
    while (item < c.items.size()) {
      if (item > 0 && !c.closed && BlockFull()) {
        // An open contour goes on in the next block.
        EndPiece();
        BeginPiece(c);
      }
      AddItem(*c.items[item]);
      ++item;
      if (++sinceLook == kItemsPerLook) {
        sinceLook = 0;
        if (std::chrono::steady_clock::now() >= deadline) {
          return false;
        }
      }
    }
    EndContour(c);
    ++contour;
    item = 0;
  }
  done = true;
  return true;
}

void ProgramDrawing::PutMoving(float x, float y) {
  if (movingKeeps && std::hypot(x - movingKept[0], y - movingKept[1]) <= movingTolerance) {
    movingHeld = {x, y};
    movingHolds = true;
    return;
  }
  std::vector<float>& v = blocks.back().vertices[kMovingLevel];
  v.push_back(x);
  v.push_back(y);
  movingKept = {x, y};
  movingKeeps = true;
  movingHolds = false;
  ++movingKeptCount;
}

void ProgramDrawing::EndMoving(bool closed) {
  std::vector<float>& v = blocks.back().vertices[kMovingLevel];
  if (closed && movingKeptCount == 1) {
    // A closed contour all within the tolerance of its first point has no
    // points at this level (a closed contour is never cut: its first point
    // is the block's last).
    v.resize(v.size() - 2);
  } else if (movingHolds && movingHeld != movingKept) {
    v.push_back(movingHeld[0]);
    v.push_back(movingHeld[1]);
  }
  movingHolds = false;
}

void ProgramDrawing::AddItem(const GItem& it) {
  Block& block = blocks.back();
  const auto put = [this, &block](int level, float x, float y) {
    if (level == kMovingLevel) {
      PutMoving(x, y);
      return;
    }
    block.vertices[level].push_back(x);
    block.vertices[level].push_back(y);
  };
  if (const auto* arc = dynamic_cast<const GArc*>(&it)) {
    // The walk's own points, every stride-th one: the chords of a level
    // are chords of the walk, so a finer level only adds points. The moving
    // level thins the coarse one's.
    const ArcWalkFrame frame(arc->start, arc->end, arc->centre, arc->normal);
    const float step = std::atan2(frame.sn, frame.cs);
    const float radius = std::hypot(frame.s.x, frame.s.y);
    std::array<int, kDrawingLevels> stride{};
    for (int level = 0; level < kDetailLevels; ++level) {
      stride[level] = kArcWalkSteps / ArcChords(radius, step * kArcWalkSteps, kDrawingLevelTolerance[level]);
    }
    stride[kMovingLevel] = stride[kDetailLevels - 1];
    int i = 0;
    WalkArcInteriorXY(arc->start, arc->end, arc->centre, arc->normal, [&](float x, float y) {
      ++i;
      for (int level = 0; level < kDrawingLevels; ++level) {
        if (i % stride[level] == 0) {
          put(level, x, y);
        }
      }
    });
    for (int level = 0; level < kDrawingLevels; ++level) {
      put(level, arc->end.x, arc->end.y);
    }
    return;
  }
  if (const auto* line = dynamic_cast<const GLine*>(&it)) {
    for (int level = 0; level < kDrawingLevels; ++level) {
      put(level, line->start.x, line->start.y);
      put(level, line->end.x, line->end.y);
    }
    return;
  }
  for (const Vector3& p : it.Points()) {
    for (int level = 0; level < kDrawingLevels; ++level) {
      put(level, p.x, p.y);
    }
  }
}

void ProgramDrawing::EndContour(const Contour& c) {
  if (c.kind == ContourProcessedPart) {
    // The filled area takes the style set last: every part sets its colour,
    // and an open one with items then its first item's style for its outline.
    fillKind = c.kind;
    fillStyle = c.closed || c.items.empty() ? c.colour : static_cast<int32_t>(c.items.front()->style);
    if (c.closed) {
      fillBounds.Grow(c.bounds);
    }
  }
  if (!c.items.empty()) {
    EndMoving(c.closed);
    EndPiece();
  }
}

void ProgramDrawing::MakeEnabledBatches(const ContourList& contours, DrawBatch& loops, DrawBatch& strips) const {
  loops = DrawBatch();
  strips = DrawBatch();
  loops.closed = true;
  for (const Drawn& d : drawn) {
    if (d.kind != ContourProcessedPart || d.source >= contours.size()) {
      continue;
    }
    if (contours[d.source].IsEnabled() != 0) {
      Append(d.closed ? loops : strips, d);
    }
  }
}

void ProgramDrawing::ReleaseBlock(std::size_t index) {
  for (auto& v : blocks[index].vertices) {
    Drop(v);
  }
}

std::size_t ProgramDrawing::Bytes() const {
  std::size_t bytes = drawn.capacity() * sizeof(Drawn) + fill.Bytes();
  bytes += blocks.capacity() * sizeof(Block);
  for (const Block& block : blocks) {
    for (const auto& v : block.vertices) {
      bytes += v.capacity() * sizeof(float);
    }
  }
  for (const auto* batches : {&partOutlines, &otherOutlines}) {
    for (const DrawBatch& b : *batches) {
      bytes += b.Bytes();
    }
  }
  return bytes;
}
