#pragma once
// The frame in which an arc node is walked: the arc is turned so that its
// normal is +Z, walked counter-clockwise in 64 equal steps (rising evenly when
// it is helical), and each step is turned back. Shared by the arc's point list
// and its display strokes so that both follow the same path.

#include "core/Geometry.h"

class GcDOMArcMove;

struct GcDOMArcSweep {
    Matrix4 toArc;         // carries the arc's normal onto +Z
    Matrix4 fromArc;       // the inverse turn (+Z onto the normal), back to program coordinates
    Vector3 u;             // the current point relative to the centre, in the arc frame
    float sweep = 0;       // radians, (0, 2*pi]
    float angleStep = 0;   // radians per step
    float heightStep = 0;  // mm per step along the normal

    static constexpr int kSteps = 64;

    GcDOMArcSweep(const GcDOMArcMove& arc, const Position& start);
    // Advances one step and returns the new point in program coordinates,
    // not yet cut to any precision.
    Vector3 Next(const Vector3& centre);
};
