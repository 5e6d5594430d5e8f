#pragma once
// Lead-ins and lead-outs: the short moves on which the torch is switched on
// before it reaches a closed contour and off after it leaves it. Both lie on
// the scrap side, which is to the left of the travel because outer contours
// run clockwise and holes counter-clockwise: outside an outer contour, inside
// a hole. An outer contour is entered and left at its start point; a hole
// that starts with a straight line at the midpoint of that line, a hole that
// starts with an arc at its start point.
//
// The builders append G-code nodes (line -1, feed 0, z and rotary axes 0,
// arcs counter-clockwise) to a document. A contact point whose direction of
// travel is undefined (a line of zero length, an arc point on its centre) or
// a non-finite input makes a builder throw std::invalid_argument before it
// appends anything.

#include <cstdint>

#include "core/Geometry.h"

class GcDOM;

// Offered to the operator in this order; stored in settings.
enum LeadType : int32_t {
  LeadNone = 0,
  LeadPerpendicular = 1,
  LeadTangent = 2,
  LeadArc = 3,
};

struct LeadIn {
  LeadType type = LeadNone;
  float distance = 0.0f;  // mm
  bool outside = false;   // true for an outer contour, false for a hole

  LeadIn() = default;
  LeadIn(LeadType type, float distance, bool outside) : type(type), distance(distance), outside(outside) {}

  // The contour starts with a straight segment from P0 (its start point) to P1.
  void AddToLine(const Point& P0, const Point& P1, GcDOM& document) const;
  // The contour starts with an arc through P0 about centre.
  void AddToArc(const Point& P0, const Point& centre, GcDOM& document) const;
  // Lowers the distance to maximum for the types that have one.
  void LimitDistance(float maximum);
};

struct LeadOut {
  LeadType type = LeadNone;
  float distance = 0.0f;  // mm
  bool outside = false;   // true for an outer contour, false for a hole

  LeadOut() = default;
  LeadOut(LeadType type, float distance, bool outside) : type(type), distance(distance), outside(outside) {}

  // Outer contour whose last segment is a line from Q to its end point E.
  void AddAfterLineOutside(const Point& Q, const Point& E, GcDOM& document) const;
  // Outer contour whose last segment is an arc ending at E about centre.
  void AddAfterArcOutside(const Point& E, const Point& centre, GcDOM& document) const;
  // Hole whose first segment is a line from P0 to P1: first finishes the
  // half of that line up to its midpoint, then leaves from there.
  void AddAfterLineInside(const Point& P0, const Point& P1, GcDOM& document) const;
  // Hole whose first segment is an arc through P0 about centre.
  void AddAfterArcInside(const Point& P0, const Point& centre, GcDOM& document) const;
};
