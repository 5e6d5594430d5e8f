#pragma once
// Display items: one point, line or arc per profile segment, as the table
// view draws them, each tagged with a style that says what the piece is.
// The program display list collects them into contours. Coordinates are float millimetres.
//
// Thread rule: items are plain data, used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Geometry.h"

// Selects colour and line width in the scene's style table: values fixed.
enum class GItemStyle : int32_t {
  RapidLine = 0,
  FeedLine = 1,  // feed or probe move
  Arc = 2,
  TorchOnPoint = 3,
  TorchOffPoint = 4,
  MCodePoint = 5,
};

class IClonable {
 public:
  virtual ~IClonable() = default;
  // A new owned copy of the same class.
  virtual std::unique_ptr<IClonable> Clone() const = 0;
};

class GItem : public IClonable {
 public:
  explicit GItem(GItemStyle style) : style(style) {}

  // Every item comes from the segment pool (SegmentPool.h), as the segments
  // it is drawn from do: a large program's drawing holds millions of items,
  // made and dropped a contour list at a time, and with a heap block each
  // their freeing was the longest part of a large program's leaving.
  static void* operator new(std::size_t size);
  // Gives the block back to the pool (the size is the class's, through the
  // virtual destructor, whatever pointer the delete goes through).
  static void operator delete(void* item, std::size_t size) noexcept;

  std::unique_ptr<IClonable> Clone() const override = 0;
  // The polyline to draw; it does not repeat the point where the item starts
  // (the previous item of a contour already ends there), except for a point.
  virtual std::vector<Vector3> Points() const = 0;
  virtual Box3 Bounds() const = 0;

  // Clone with the item's own type.
  std::unique_ptr<GItem> CloneItem() const;

  GItemStyle style;
};

class GPoint : public GItem {
 public:
  GPoint(GItemStyle style, const Vector3& point) : GItem(style), point(point) {}

  std::unique_ptr<IClonable> Clone() const override;
  std::vector<Vector3> Points() const override;  // the point itself
  Box3 Bounds() const override;

  Vector3 point;
};

class GLine : public GItem {
 public:
  GLine(GItemStyle style, const Vector3& start, const Vector3& end)
      : GItem(style), start(start), end(end) {}

  std::unique_ptr<IClonable> Clone() const override;
  std::vector<Vector3> Points() const override;  // start, end
  Box3 Bounds() const override;

  Vector3 start;
  Vector3 end;
};

// An arc runs counter-clockwise about its normal (right-hand rule); a normal
// with negative z is a clockwise arc in the x-y plane. Start and end closer
// than 0.001 make a full circle.
class GArc : public GItem {
 public:
  GArc(GItemStyle style, const Vector3& start, const Vector3& end, const Vector3& centre,
       const Vector3& normal)
      : GItem(style), start(start), end(end), centre(centre), normal(normal) {}

  std::unique_ptr<IClonable> Clone() const override;
  // 63 points along the arc, cut toward zero to 0.001, then the exact end.
  std::vector<Vector3> Points() const override;
  // The x-y box of the arc (z 0), approximated from 17 points on it.
  Box3 Bounds() const override;

  Vector3 start;
  Vector3 end;
  Vector3 centre;
  Vector3 normal;
};
