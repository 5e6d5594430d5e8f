#pragma once
// Lead-ins and lead-outs: the short moves on which the torch is switched on
// before it reaches a closed contour and off after it leaves it. Both lie on
// the scrap side, which is to the left of the travel because outer contours
// run clockwise and holes counter-clockwise: outside an outer contour, inside
// a hole. An outer contour is entered and left at its start point; a hole
// that starts with a straight line at the midpoint of that line, a hole that
// starts with an arc at its start point.
//
// The builders give the lead's moves as a short list, or append them as
// G-code nodes (line -1, feed 0, z and rotary axes 0, arcs counter-clockwise)
// to a document. A contact point whose direction of travel is undefined (a
// line of zero length, an arc point on its centre) or a non-finite input
// makes a builder throw std::invalid_argument before it gives anything.

#include <array>
#include <cstddef>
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

// One move of a lead, in the x-y plane.
struct LeadMove {
  enum class Kind { Rapid, TorchOn, Feed, ArcCCW, TorchOff };
  Kind kind = Kind::Rapid;
  Point end;
  Point centre;  // of an arc; unused otherwise
};

// The moves of one lead, in order. A lead has three at the most: a lead-in
// is the rapid move, the torch-on and the move onto the contour; a hole's
// lead-out from a line finishes the line, leaves and turns the torch off.
struct LeadMoves {
  std::array<LeadMove, 3> moves;
  std::size_t count = 0;

  // Throws std::out_of_range past the three.
  void Add(LeadMove::Kind kind, const Point& end, const Point& centre = Point());
  const LeadMove* begin() const { return moves.data(); }
  const LeadMove* end() const { return moves.data() + count; }
  std::size_t size() const { return count; }
};

// Appends the moves to the document as its nodes.
void AppendLeadMoves(const LeadMoves& moves, GcDOM& document);

struct LeadIn {
  LeadType type = LeadNone;
  float distance = 0.0f;  // mm
  bool outside = false;   // true for an outer contour, false for a hole

  LeadIn() = default;
  LeadIn(LeadType type, float distance, bool outside) : type(type), distance(distance), outside(outside) {}

  // The contour starts with a straight segment from P0 (its start point) to P1.
  void AddToLine(const Point& P0, const Point& P1, LeadMoves& moves) const;
  void AddToLine(const Point& P0, const Point& P1, GcDOM& document) const;
  // The contour starts with an arc through P0 about centre.
  void AddToArc(const Point& P0, const Point& centre, LeadMoves& moves) const;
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
  void AddAfterLineOutside(const Point& Q, const Point& E, LeadMoves& moves) const;
  void AddAfterLineOutside(const Point& Q, const Point& E, GcDOM& document) const;
  // Outer contour whose last segment is an arc ending at E about centre.
  void AddAfterArcOutside(const Point& E, const Point& centre, LeadMoves& moves) const;
  void AddAfterArcOutside(const Point& E, const Point& centre, GcDOM& document) const;
  // Hole whose first segment is a line from P0 to P1: first finishes the
  // half of that line up to its midpoint, then leaves from there.
  void AddAfterLineInside(const Point& P0, const Point& P1, LeadMoves& moves) const;
  void AddAfterLineInside(const Point& P0, const Point& P1, GcDOM& document) const;
  // Hole whose first segment is an arc through P0 about centre.
  void AddAfterArcInside(const Point& P0, const Point& centre, LeadMoves& moves) const;
  void AddAfterArcInside(const Point& P0, const Point& centre, GcDOM& document) const;
};
