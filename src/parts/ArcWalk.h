#pragma once
// The walk along an arc that profile segments and display items share, so that
// a segment's polygon and its drawn arc follow the same points.
//
// The arc is turned so that its normal is +Z, walked counter-clockwise in 64
// equal steps (rising evenly when it is helical) and each step is turned back
// and cut toward zero to 0.001 mm. Start and end closer than 0.001 make a full
// circle.

#include <vector>

#include "core/Geometry.h"

inline constexpr int kArcWalkSteps = 64;

// The 63 points strictly between start and end; appended to out.
void AppendArcInteriorPoints(const Vector3& start, const Vector3& end, const Vector3& centre,
                             const Vector3& normal, std::vector<Vector3>& out);
// The same points as positions (a, b, c zero).
void AppendArcInteriorPoints(const Vector3& start, const Vector3& end, const Vector3& centre,
                             const Vector3& normal, std::vector<Position>& out);
// For every interior point p in turn: adds previous.x * p.y - previous.y * p.x
// (in double) to sum and makes p the previous point. The
// sum of a polygon's area without storing the points.
void AddArcInteriorCrossProducts(const Vector3& start, const Vector3& end, const Vector3& centre,
                                 const Vector3& normal, Point& previous, double& sum);
