#pragma once
// The parts library's bridge to the polygon clipper, for its own sources and
// tests: the public headers stay free of the clipper's types.

#include <clipper.hpp>

class PartProfile;

// The polygon clipper works on integers: 1 mm is this many units. Every
// conversion of a contour into the clipper's coordinates goes through
// ToClipperPoint, so the scale lives here only.
inline constexpr float kClipperUnitsPerMm = 1000000.0f;

// x and y times kClipperUnitsPerMm in single precision, truncated toward zero
// (pinned to the clipper's range; not a number gives 0).
ClipperLib::IntPoint ToClipperPoint(float x, float y);

// The contour's polygon in the clipper's integer coordinates.
ClipperLib::Path ClipperPath(const PartProfile& profile);
