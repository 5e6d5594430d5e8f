#pragma once
// Single-precision constants and helpers shared by the interpreter's motion
// and arc code (internal to the gcode library).

#include <cmath>

namespace gc_plane_math {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = 1.5707964f;
inline constexpr float kTwoPi = 6.2831855f;
// Cutter compensation treats turns within this angle as straight on (radians).
inline constexpr float kCornerTolerance = 0.05f;
inline constexpr float kPiPlusCornerTolerance = 3.1915927f;

inline float Distance(float x0, float y0, float x1, float y1) {
    return std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
}

}  // namespace gc_plane_math
