/*
 * Gives points, lines and arcs one interface for copying, for the polyline to draw and for the
 * bounding box. Their memory comes from the segment pool through the base class operators, so
 * make_unique in each Clone draws on it too.
 */
#include "parts/GItem.h"

#include <algorithm>

#include "core/GeometryOps.h"
#include "parts/ArcWalk.h"
#include "parts/SegmentPool.h"

static_assert(alignof(GPoint) <= segment_pool::kAlignment && alignof(GLine) <= segment_pool::kAlignment &&
                  alignof(GArc) <= segment_pool::kAlignment,
              "the segment pool's blocks are aligned for pointers and floats only");

void* GItem::operator new(std::size_t size) { return segment_pool::Allocate(size); }

void GItem::operator delete(void* item, std::size_t size) noexcept { segment_pool::Free(item, size); }

// A unique_ptr return type cannot be narrowed in an override, so the cast is made here; it holds
// because Clone returns the item's own class.
std::unique_ptr<GItem> GItem::CloneItem() const {
  std::unique_ptr<IClonable> copy = Clone();
  return std::unique_ptr<GItem>(static_cast<GItem*>(copy.release()));
}

std::unique_ptr<IClonable> GPoint::Clone() const { return std::make_unique<GPoint>(*this); }

std::vector<Vector3> GPoint::Points() const { return {point}; }

Box3 GPoint::Bounds() const { return Box3(point, point); }

std::unique_ptr<IClonable> GLine::Clone() const { return std::make_unique<GLine>(*this); }

std::vector<Vector3> GLine::Points() const { return {start, end}; }

Box3 GLine::Bounds() const {
  Box3 box;
  box.Grow(start);
  box.Grow(end);
  return box;
}

std::unique_ptr<IClonable> GArc::Clone() const { return std::make_unique<GArc>(*this); }

std::vector<Vector3> GArc::Points() const {
  std::vector<Vector3> points;
  points.reserve(100);  // the 64 points never reallocate
  AppendArcInteriorPoints(start, end, centre, normal, points);
  points.push_back(end);
  return points;
}

// Only the sign of the normal's z matters here: below zero is clockwise, zero or above
// counter-clockwise.
Box3 GArc::Bounds() const {
  const Rect r = ArcBounds(start.XY(), end.XY(), centre.XY(), normal.z < 0);
  return Box3(Vector3(r.min.x, r.min.y, 0), Vector3(r.max.x, r.max.y, 0));
}
