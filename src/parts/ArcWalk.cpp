#include "parts/ArcWalk.h"

#include <cmath>

#include "core/GeometryOps.h"

namespace {
// A full turn as a float, the value a zero sweep becomes.
constexpr float kFullTurn = 6.2831855f;

template <class Out>
void Walk(const Vector3& start, const Vector3& end, const Vector3& centre, const Vector3& normal,
          std::vector<Out>& out) {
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
    sweep = kFullTurn;
  }
  const float step = sweep / kArcWalkSteps;
  const float dz = (e.z - s.z) / kArcWalkSteps;
  const float sn = std::sin(step);
  const float cs = std::cos(step);
  for (int i = 1; i < kArcWalkSteps; ++i) {
    s = s.RotatedZ(sn, cs);
    s.z += dz;
    Vector3 w = s;
    fromArc.Transform(w);
    w.Quantize(kQuantizeFactor);
    out.emplace_back(w);
  }
}

}  // namespace

void AppendArcInteriorPoints(const Vector3& start, const Vector3& end, const Vector3& centre,
                             const Vector3& normal, std::vector<Vector3>& out) {
  Walk(start, end, centre, normal, out);
}

void AppendArcInteriorPoints(const Vector3& start, const Vector3& end, const Vector3& centre,
                             const Vector3& normal, std::vector<Position>& out) {
  Walk(start, end, centre, normal, out);
}
