#pragma once
// The walk along an arc that profile segments and display items share, so that
// a segment's polygon and its drawn arc follow the same points.
//
// The arc is turned so that its normal is +Z, walked counter-clockwise in 64
// equal steps (rising evenly when it is helical) and each step is turned back
// and cut toward zero to 0.001 mm. Start and end closer than 0.001 make a full
// circle.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Geometry.h"
#include "core/GeometryOps.h"

inline constexpr int kArcWalkSteps = 64;

// The 63 points strictly between start and end; appended to out.
void AppendArcInteriorPoints(const Vector3& start, const Vector3& end, const Vector3& centre,
                             const Vector3& normal, std::vector<Vector3>& out);
// The same points as positions (a, b, c zero).
void AppendArcInteriorPoints(const Vector3& start, const Vector3& end, const Vector3& centre,
                             const Vector3& normal, std::vector<Position>& out);

// Whether the rotation part of m only flips or keeps each axis (off-diagonal
// entries zero, diagonal ones exactly 1 or -1).
inline bool ArcFrameIsAxisAligned(const Matrix4& t) {
  const float* m = t.m;
  return m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f && m[6] == 0.0f && m[8] == 0.0f && m[9] == 0.0f &&
         std::fabs(m[0]) == 1.0f && std::fabs(m[5]) == 1.0f && std::fabs(m[10]) == 1.0f;
}

// Hands the interior points first .. last (1 .. 63, the point after step i
// being point i) to put, in order. Every step is taken, since each turns the
// point before it, but only the points handed on are turned back and
// quantised: they are the points the whole walk gives, bit for bit.
template <class Put>
void WalkArcInteriorSteps(int first, int last, const Vector3& start, const Vector3& end, const Vector3& centre,
                          const Vector3& normal, Put&& put) {
  first = std::max(first, 1);
  last = std::min(last, kArcWalkSteps - 1);
  Matrix4 toArc;
  toArc.RotateDirectionToZ(normal);
  Matrix4 fromArc;
  fromArc.RotateZToDirection(normal);
  fromArc.Translate(centre);

  Vector3 s = start - centre;
  Vector3 e = end - centre;
  toArc.Transform(s);
  toArc.Transform(e);

  float sweep = CcwAngle(s.x, s.y, e.x, e.y);
  if (std::fabs(sweep) < 0.0001f || (end - start).Length() < GeometryTolerance) {
    sweep = 6.2831855f;  // a full turn as a float
  }
  const float step = sweep / kArcWalkSteps;
  const float dz = (e.z - s.z) / kArcWalkSteps;
  const float sn = std::sin(step);
  const float cs = std::cos(step);
  if (ArcFrameIsAxisAligned(fromArc) && std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(step) &&
      std::isfinite(dz)) {
    // An arc in a plane parallel to X-Y (every arc of a flat drawing): the
    // turn back is a sign per axis, so only the diagonal and the translation
    // are applied. The terms left out are zeros, which can only change the
    // sign of a zero result, and quantising turns every zero into +0: the
    // points are the same, bit for bit.
    const float* m = fromArc.m;
    for (int i = 1; i < first; ++i) {
      s = s.RotatedZ(sn, cs);
      s.z += dz;
    }
    for (int i = first; i <= last; ++i) {
      s = s.RotatedZ(sn, cs);
      s.z += dz;
      Vector3 w(m[0] * s.x + m[12], m[5] * s.y + m[13], m[10] * s.z + m[14]);
      w.Quantize(kQuantizeFactor);
      put(w);
    }
    return;
  }
  for (int i = 1; i < first; ++i) {
    s = s.RotatedZ(sn, cs);
    s.z += dz;
  }
  for (int i = first; i <= last; ++i) {
    s = s.RotatedZ(sn, cs);
    s.z += dz;
    Vector3 w = s;
    fromArc.Transform(w);
    w.Quantize(kQuantizeFactor);
    put(w);
  }
}

// Hands each of the 63 interior points to put, in order: the walk without a
// list, for callers that only visit the points.
template <class Put>
void WalkArcInterior(const Vector3& start, const Vector3& end, const Vector3& centre, const Vector3& normal,
                     Put&& put) {
  WalkArcInteriorSteps(1, kArcWalkSteps - 1, start, end, centre, normal, put);
}
