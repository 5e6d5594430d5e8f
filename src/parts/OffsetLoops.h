#pragma once
// Removing the invalid loops of a raw kerf offset.
//
// Offsetting every segment of a contour sideways and joining neighbours gives
// a path that crosses itself wherever the contour is narrower than twice the
// distance (a slot, a notch, a neck, a hole smaller than the kerf): the path
// runs into the narrow place, loops there and comes back, cutting into the
// walls on both sides. Such a path is split at its self-crossings; a piece
// that comes nearer to the drawn contour than the offset distance lies inside
// the part and is dropped; the pieces left are chained into closed loops.
// Lines stay lines and arcs stay arcs.
//
// Crossings are found by a sweep over the pieces' boxes and the distance test
// looks only at the drawn segments near each piece (an R-tree), so the work
// grows with the number of segments and crossings, not with their square.
//
// Thread-safety: a pure function; it shares nothing.

#include <vector>

#include "core/Geometry.h"
#include "parts/ProfileOffsetter.h"

struct CleanOffset {
  bool changed = false;                         // false: the raw path was valid and is kept as it was
  std::vector<std::vector<OffsetSegment>> loops;  // closed loops, in the raw path's direction
  std::vector<Point> removedAt;                 // one point per stretch taken out (mm)
};

// drawn: the contour's records as built from the profile (their start, end
// and centre are read); raw: the offset records in path order (start and end
// are the offset points; each starts where the one before ends, or is
// bridged to it by a line); distance: the offset distance (its sign does not
// matter here). When nothing crosses and nothing comes too near, changed is
// false and loops is empty.
CleanOffset RemoveInvalidLoops(const std::vector<OffsetSegment>& drawn, const std::vector<OffsetSegment>& raw,
                               float distance);
// The same into clean, whose lists are emptied and their storage used again:
// a caller that keeps one CleanOffset from contour to contour saves the
// allocations of every result.
void RemoveInvalidLoops(const std::vector<OffsetSegment>& drawn, const std::vector<OffsetSegment>& raw,
                        float distance, CleanOffset& clean);

// Points nearer than this to the drawn contour than the offset distance count
// as inside the part (mm); it absorbs the single-precision rounding of the
// offset points (far from the origin a few float steps, when that is more).
inline constexpr float kOffsetGougeTolerance = 0.005f;
