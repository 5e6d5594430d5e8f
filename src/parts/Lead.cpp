#include "parts/Lead.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "gcode/GcDOM.h"

namespace {

// sin 45 degrees in single precision.
constexpr float kSin45 = 0.70710677f;

// v turned 135 degrees counter-clockwise: a 45-degree approach from behind.
Point Rotate135(const Point& v) { return {-kSin45 * v.x - kSin45 * v.y, kSin45 * v.x - kSin45 * v.y}; }
// v turned 45 degrees counter-clockwise.
Point Rotate45(const Point& v) { return {kSin45 * v.x - kSin45 * v.y, kSin45 * v.x + kSin45 * v.y}; }

bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Where a lead meets the contour: the contact point, the unit direction of
// travel there and the unit normal towards the scrap side (u turned 90
// degrees counter-clockwise).
struct Contact {
  Point p;
  Point u;
  Point n;
};

Contact MakeContact(const Point& p, const Point& u) { return {p, u, Point(-u.y, u.x)}; }

// Unit vector from a to b; a and b closer than the geometry tolerance have no
// direction, and the lead would be built from NaNs or zeros.
Point UnitDirection(const Point& a, const Point& b, const char* what) {
  if (!Finite(a) || !Finite(b)) throw std::invalid_argument(std::string(what) + ": point is not a finite number.");
  const Point d = b - a;
  const float length = d.Length();
  if (!(length >= GeometryTolerance)) throw std::invalid_argument(std::string(what) + ": segment of zero length.");
  return d / length;
}

// Contact on a straight segment from a to b at point p.
Contact LineContact(const Point& p, const Point& a, const Point& b, const char* what) {
  return MakeContact(p, UnitDirection(a, b, what));
}

// Contact on an arc at p about centre. Outer contours run clockwise, holes
// counter-clockwise; the arc's own stored direction is not needed.
Contact ArcContact(const Point& p, const Point& centre, bool outside, const char* what) {
  const Point rho = UnitDirection(centre, p, what);
  return MakeContact(p, outside ? Point(rho.y, -rho.x) : Point(-rho.y, rho.x));
}

void CheckDistance(float distance, const char* what) {
  if (!std::isfinite(distance)) throw std::invalid_argument(std::string(what) + ": distance is not a finite number.");
}

// Radius of the quarter-circle lead whose chord is |d| long.
float ArcLeadRadius(float d) { return std::sqrt(0.5f * d * d); }

using Kind = LeadMove::Kind;

// Gives a lead-in that ends at the contact; tangentStart is where the
// tangent type begins (it differs between outer contours and holes).
void AppendLeadIn(LeadType type, float d, const Contact& c, const Point& tangentStart, LeadMoves& moves) {
  switch (type) {
    case LeadPerpendicular:
    case LeadTangent: {
      const Point s = type == LeadPerpendicular ? c.p + c.n * d : tangentStart;
      moves.Add(Kind::Rapid, s);
      moves.Add(Kind::TorchOn, s);
      moves.Add(Kind::Feed, c.p);
      break;
    }
    case LeadArc: {
      const float r = ArcLeadRadius(d);
      const Point centre = c.p + c.n * r;
      const Point s = centre - c.u * r;
      moves.Add(Kind::Rapid, s);
      moves.Add(Kind::TorchOn, s);
      moves.Add(Kind::ArcCCW, c.p, centre);
      break;
    }
    default:  // LeadNone
      moves.Add(Kind::Rapid, c.p);
      moves.Add(Kind::TorchOn, c.p);
      break;
  }
}

// Gives a lead-out that starts at the contact; tangentEnd is where the
// tangent type ends.
void AppendLeadOut(LeadType type, float d, const Contact& c, const Point& tangentEnd, LeadMoves& moves) {
  switch (type) {
    case LeadPerpendicular:
    case LeadTangent: {
      const Point f = type == LeadPerpendicular ? c.p + c.n * d : tangentEnd;
      moves.Add(Kind::Feed, f);
      moves.Add(Kind::TorchOff, f);
      break;
    }
    case LeadArc: {
      const float r = ArcLeadRadius(d);
      const Point centre = c.p + c.n * r;
      const Point f = centre + c.u * r;
      moves.Add(Kind::ArcCCW, f, centre);
      moves.Add(Kind::TorchOff, f);
      break;
    }
    default:  // LeadNone
      moves.Add(Kind::TorchOff, c.p);
      break;
  }
}

// The moves of a builder, then appended to the document: nothing is appended
// when the builder throws.
template <class Build>
void AppendBuilt(GcDOM& document, const Build& build) {
  LeadMoves moves;
  build(moves);
  AppendLeadMoves(moves, document);
}

// The tangent lead-in of a hole comes in at 45 degrees from behind, on the
// scrap side; an outer contour's continues the first segment backwards.
Point TangentLeadInStart(const Contact& c, float d, bool outside) {
  return outside ? c.p - c.u * d : c.p + Rotate135(c.u) * d;
}

}  // namespace

void LeadMoves::Add(LeadMove::Kind kind, const Point& end, const Point& centre) {
  moves.at(count) = {kind, end, centre};
  ++count;
}

void AppendLeadMoves(const LeadMoves& moves, GcDOM& document) {
  for (const LeadMove& m : moves) {
    switch (m.kind) {
      case Kind::Rapid: document.AddRapidMove(m.end); break;
      case Kind::TorchOn: document.AddSpindleOn(m.end); break;
      case Kind::Feed: document.AddLinearMove(m.end); break;
      case Kind::ArcCCW: document.AddArcCCW(m.end, Vector3(m.centre.x, m.centre.y, 0.0f)); break;
      case Kind::TorchOff: document.AddSpindleOff(m.end); break;
    }
  }
}

void LeadIn::AddToLine(const Point& P0, const Point& P1, LeadMoves& moves) const {
  constexpr const char* what = "Lead-in";
  CheckDistance(distance, what);
  const Point p = outside ? P0 : (P0 + P1) * 0.5f;
  const Contact c = LineContact(p, P0, P1, what);
  AppendLeadIn(type, distance, c, TangentLeadInStart(c, distance, outside), moves);
}

void LeadIn::AddToLine(const Point& P0, const Point& P1, GcDOM& document) const {
  AppendBuilt(document, [&](LeadMoves& moves) { AddToLine(P0, P1, moves); });
}

void LeadIn::AddToArc(const Point& P0, const Point& centre, LeadMoves& moves) const {
  constexpr const char* what = "Lead-in";
  CheckDistance(distance, what);
  const Contact c = ArcContact(P0, centre, outside, what);
  AppendLeadIn(type, distance, c, TangentLeadInStart(c, distance, outside), moves);
}

void LeadIn::AddToArc(const Point& P0, const Point& centre, GcDOM& document) const {
  AppendBuilt(document, [&](LeadMoves& moves) { AddToArc(P0, centre, moves); });
}

void LeadIn::LimitDistance(float maximum) {
  if (type != LeadNone && distance > maximum) distance = maximum;
}

void LeadOut::AddAfterLineOutside(const Point& Q, const Point& E, LeadMoves& moves) const {
  constexpr const char* what = "Lead-out";
  CheckDistance(distance, what);
  const Contact c = LineContact(E, Q, E, what);
  AppendLeadOut(type, distance, c, E + c.u * distance, moves);
}

void LeadOut::AddAfterLineOutside(const Point& Q, const Point& E, GcDOM& document) const {
  AppendBuilt(document, [&](LeadMoves& moves) { AddAfterLineOutside(Q, E, moves); });
}

void LeadOut::AddAfterArcOutside(const Point& E, const Point& centre, LeadMoves& moves) const {
  constexpr const char* what = "Lead-out";
  CheckDistance(distance, what);
  const Contact c = ArcContact(E, centre, true, what);
  AppendLeadOut(type, distance, c, E + c.u * distance, moves);
}

void LeadOut::AddAfterArcOutside(const Point& E, const Point& centre, GcDOM& document) const {
  AppendBuilt(document, [&](LeadMoves& moves) { AddAfterArcOutside(E, centre, moves); });
}

void LeadOut::AddAfterLineInside(const Point& P0, const Point& P1, LeadMoves& moves) const {
  constexpr const char* what = "Lead-out";
  CheckDistance(distance, what);
  const Point m = (P0 + P1) * 0.5f;
  const Contact c = LineContact(m, P0, P1, what);
  // The cut entered at the midpoint: finish the first half of the line.
  moves.Add(Kind::Feed, m);
  // Ends where the tangent lead-in of the same distance starts.
  AppendLeadOut(type, distance, c, m + Rotate135(c.u) * distance, moves);
}

void LeadOut::AddAfterLineInside(const Point& P0, const Point& P1, GcDOM& document) const {
  AppendBuilt(document, [&](LeadMoves& moves) { AddAfterLineInside(P0, P1, moves); });
}

void LeadOut::AddAfterArcInside(const Point& P0, const Point& centre, LeadMoves& moves) const {
  constexpr const char* what = "Lead-out";
  CheckDistance(distance, what);
  const Contact c = ArcContact(P0, centre, false, what);
  AppendLeadOut(type, distance, c, P0 + Rotate45(c.u) * distance, moves);
}

void LeadOut::AddAfterArcInside(const Point& P0, const Point& centre, GcDOM& document) const {
  AppendBuilt(document, [&](LeadMoves& moves) { AddAfterArcInside(P0, centre, moves); });
}
