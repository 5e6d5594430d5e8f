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
#include <cstring>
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

// What every walk of one arc starts from: the arc turned so that its normal
// is +Z, its start point there, the turn of one step and the rise of one.
struct ArcWalkFrame {
  Matrix4 fromArc;  // back to the arc's own plane, at its centre
  Vector3 s;        // the start point, turned
  float sn = 0.0f;
  float cs = 0.0f;
  float dz = 0.0f;
  // In a plane parallel to X-Y (every arc of a flat drawing) the turn back
  // is a sign per axis: only the diagonal and the translation are applied.
  // The terms left out are zeros, which can only change the sign of a zero
  // result, and quantising turns every zero into +0: the points are the
  // same, bit for bit.
  bool flat = false;

  ArcWalkFrame(const Vector3& start, const Vector3& end, const Vector3& centre, const Vector3& normal) {
    // The turns depend on the normal alone, and the arcs of a drawing share
    // one or two normals: the last one's turns are kept, per thread.
    struct Turns {
      Vector3 normal;
      Matrix4 toArc;
      Matrix4 fromArc;
      bool made = false;
    };
    thread_local Turns last;
    if (!last.made || std::memcmp(&last.normal, &normal, sizeof(Vector3)) != 0) {
      last.normal = normal;
      last.toArc = Matrix4();
      last.toArc.RotateDirectionToZ(normal);
      last.fromArc = Matrix4();
      last.fromArc.RotateZToDirection(normal);
      last.made = true;
    }
    const Matrix4& toArc = last.toArc;
    fromArc = last.fromArc;
    fromArc.Translate(centre);

    s = start - centre;
    Vector3 e = end - centre;
    toArc.Transform(s);
    toArc.Transform(e);

    float sweep = CcwAngle(s.x, s.y, e.x, e.y);
    if (std::fabs(sweep) < 0.0001f || (end - start).Length() < GeometryTolerance) {
      sweep = 6.2831855f;  // a full turn as a float
    }
    const float step = sweep / kArcWalkSteps;
    dz = (e.z - s.z) / kArcWalkSteps;
    sn = std::sin(step);
    cs = std::cos(step);
    flat = ArcFrameIsAxisAligned(fromArc) && std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) &&
           std::isfinite(step) && std::isfinite(dz);
  }
};

// Hands the interior points first .. last (1 .. 63, the point after step i
// being point i) to put, in order. Every step is taken, since each turns the
// point before it, but only the points handed on are turned back and
// quantised: they are the points the whole walk gives, bit for bit.
template <class Put>
void WalkArcInteriorSteps(int first, int last, const Vector3& start, const Vector3& end, const Vector3& centre,
                          const Vector3& normal, Put&& put) {
  first = std::max(first, 1);
  last = std::min(last, kArcWalkSteps - 1);
  const ArcWalkFrame frame(start, end, centre, normal);
  const float sn = frame.sn;
  const float cs = frame.cs;
  const float dz = frame.dz;
  Vector3 s = frame.s;
  const Matrix4& fromArc = frame.fromArc;
  if (frame.flat) {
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

// The x and y of the interior points first .. last (as WalkArcInteriorSteps
// counts them), handed to put(x, y) in order, for callers that need no z:
// the same bits as the whole walk gives. In a flat frame neither depends on
// z, so z is not walked there.
template <class Put>
void WalkArcInteriorStepsXY(int first, int last, const Vector3& start, const Vector3& end, const Vector3& centre,
                            const Vector3& normal, Put&& put) {
  first = std::max(first, 1);
  last = std::min(last, kArcWalkSteps - 1);
  const ArcWalkFrame frame(start, end, centre, normal);
  if (!frame.flat) {
    WalkArcInteriorSteps(first, last, start, end, centre, normal, [&put](const Vector3& w) { put(w.x, w.y); });
    return;
  }
  const float sn = frame.sn;
  const float cs = frame.cs;
  const float* m = frame.fromArc.m;
  const float m0 = m[0];
  const float m5 = m[5];
  const float m12 = m[12];
  const float m13 = m[13];
  float x = frame.s.x;
  float y = frame.s.y;
  for (int i = 1; i <= last; ++i) {
    const Vector3 turned = Vector3(x, y, 0.0f).RotatedZ(sn, cs);
    x = turned.x;
    y = turned.y;
    if (i < first) continue;
    Vector3 w(m0 * x + m12, m5 * y + m13, 0.0f);
    w.Quantize(kQuantizeFactor);
    put(w.x, w.y);
  }
}

// The x and y of each of the 63 interior points, as above.
template <class Put>
void WalkArcInteriorXY(const Vector3& start, const Vector3& end, const Vector3& centre, const Vector3& normal,
                       Put&& put) {
  WalkArcInteriorStepsXY(1, kArcWalkSteps - 1, start, end, centre, normal, put);
}

// Hands each of the 63 interior points to put, in order: the walk without a
// list, for callers that only visit the points.
template <class Put>
void WalkArcInterior(const Vector3& start, const Vector3& end, const Vector3& centre, const Vector3& normal,
                     Put&& put) {
  WalkArcInteriorSteps(1, kArcWalkSteps - 1, start, end, centre, normal, put);
}
