#pragma once
// A contour's polygon as x and y alone, for the callers that need no z (the
// part tree's survey, the obstacles of lead fitting): arcs are walked without
// their z, and nothing goes through a buffer.

#include "parts/ArcWalk.h"
#include "parts/Profile.h"
#include "parts/ProfileSegment.h"

// Hands the x and y of every point of contour.Polygon(), in order, to
// visit(x, y): the same bits as Profile::VisitPolygon hands on.
template <class Visit>
void VisitPolygonXY(const Profile& contour, Visit&& visit) {
  for (const SegmentPtr& s : contour) {
    if (s->kind == SegmentKind::ArcMove) {
      const auto& arc = static_cast<const PSegmentArcMove&>(*s);
      WalkArcInteriorXY(arc.start.XYZ(), arc.end.XYZ(), arc.centre, arc.normal, visit);
    }
    // Every segment but an arc gives its end point alone.
    visit(s->end.x, s->end.y);
  }
}
