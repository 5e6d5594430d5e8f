#pragma once
// The interpreter's modal states, each its own type so that a mode cannot be
// compared with or stored as another mode's number. The numbers are the ones
// callers and saved settings already use.

#include <cstdint>

// Length unit of a program: the loader's start-up setting, then G20/G21.
enum GcLengthUnits : int32_t {
  GcInch = 0,
  GcMillimetre = 1,
  GcCentimetre = 2,
};

// On the cutting table the spindle state switches the torch.
enum SpindleState : int32_t {
  SpindleOff = 0,               // M5
  SpindleClockwise = 1,         // M3
  SpindleCounterClockwise = 2,  // M4
};

// How end points (G90/G91) and arc centres (G90.1/G91.1) are read.
enum class GcDistanceMode : int32_t {
  Absolute = 0,     // G90, G90.1
  Incremental = 1,  // G91, G91.1: from the current point
};

// Plane of arcs, canned cycles and cutter compensation.
enum class GcPlane : int32_t {
  XY = 0,  // G17
  YZ = 1,  // G19
  XZ = 2,  // G18
};

enum class GcFeedMode : int32_t {
  UnitsPerMinute = 0,  // G94
  InverseTime = 1,     // G93: F is the reciprocal of the move's time in minutes
};

// Side of the path the cutter runs on, seen along the direction of travel.
enum class GcCompensation : int32_t {
  Off = 0,    // G40
  Left = 1,   // G41
  Right = 2,  // G42
};

enum class GcPathControl : int32_t {
  ExactPath = 1,   // G61.1
  ExactStop = 2,   // G61
  Continuous = 3,  // G64
};

// Where a canned cycle goes back to after each hole.
enum class GcRetract : int32_t {
  RPlane = 0,  // G99
  OldZ = 1,    // G98: the height before the cycle, when above the R plane
};

// The axes of each plane as indices into a Position (0 X, 1 Y, 2 Z): first and
// second span the plane, in the order an arc turns from first toward second
// when counter-clockwise; third is its normal and a canned cycle's drilling axis.
// The centre words I, J, K belong to X, Y, Z in the same order.
struct GcPlaneAxes {
  int first, second, third;
};
inline constexpr GcPlaneAxes kGcPlaneAxes[] = {
    {0, 1, 2},  // XY
    {1, 2, 0},  // YZ
    {2, 0, 1},  // XZ
};
static_assert(sizeof kGcPlaneAxes / sizeof kGcPlaneAxes[0] == 3);

constexpr const GcPlaneAxes& AxesOf(GcPlane plane) { return kGcPlaneAxes[static_cast<int>(plane)]; }
