#pragma once
// The parts library's bridge to the polygon clipper, for its own sources and
// tests: the public headers stay free of the clipper's types.

#include <cmath>
#include <cstddef>
#include <vector>

#include <clipper.hpp>

#include "core/Geometry.h"

class PartProfile;

// The polygon clipper works on integers: 1 mm is this many units. Every
// conversion of a contour into the clipper's coordinates goes through
// ToClipperPoint, so the scale lives here only.
inline constexpr float kClipperUnitsPerMm = 1000000.0f;

// mm times kClipperUnitsPerMm in single precision, truncated toward zero.
// The clipper refuses coordinates beyond its range, and a float beyond the
// 64-bit range has no integer at all. A coordinate that far off any table (a
// program in wrong units) is pinned to the edge of the range, so containment
// is still decided. Not a number gives 0.
inline ClipperLib::cInt ToClipperUnits(float mm) {
  constexpr float kLimit = 4.0e18f;  // inside the clipper's full range
  const float units = mm * kClipperUnitsPerMm;
  // Every coordinate of a table passes this one test (not a number fails it).
  if (std::fabs(units) < kLimit) return static_cast<ClipperLib::cInt>(units);
  if (std::isnan(units)) return 0;
  if (units >= kLimit) return static_cast<ClipperLib::cInt>(kLimit);
  if (units <= -kLimit) return -static_cast<ClipperLib::cInt>(kLimit);
  return static_cast<ClipperLib::cInt>(units);
}

// x and y in the clipper's units (ToClipperUnits). Inline: every point of
// every contour's polygon passes through here.
inline ClipperLib::IntPoint ToClipperPoint(float x, float y) {
  return ClipperLib::IntPoint(ToClipperUnits(x), ToClipperUnits(y));
}

// The contour's polygon in the clipper's integer coordinates.
ClipperLib::Path ClipperPath(const PartProfile& profile);

// The box of a run of a closed polygon's edges: run r holds the edges ending
// at points r * kEdgesPerRun and the kEdgesPerRun - 1 after them, each from
// the point before it (the first point's edge from the last point).
struct EdgeRun {
  ClipperLib::IntPoint lo, hi;
};
inline constexpr std::size_t kEdgesPerRun = 16;

inline std::size_t EdgeRunCount(std::size_t points) { return (points + kEdgesPerRun - 1) / kEdgesPerRun; }

// The runs of the polygon clip, one after the other.
std::vector<EdgeRun> EdgeRunsOf(const ClipperLib::Path& clip);
