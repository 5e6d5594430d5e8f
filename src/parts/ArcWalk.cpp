/*
 * Both overloads run the same shared walk and differ only in the element built in place from each
 * point; what out already holds stays in front.
 */
#include "parts/ArcWalk.h"

void AppendArcInteriorPoints(const Vector3& start, const Vector3& end, const Vector3& centre,
                             const Vector3& normal, std::vector<Vector3>& out) {
  WalkArcInterior(start, end, centre, normal, [&out](const Vector3& w) { out.emplace_back(w); });
}

void AppendArcInteriorPoints(const Vector3& start, const Vector3& end, const Vector3& centre,
                             const Vector3& normal, std::vector<Position>& out) {
  WalkArcInterior(start, end, centre, normal, [&out](const Vector3& w) { out.emplace_back(w); });
}

