// The canonical machine: the only place where the interpreter appends nodes to
// the document. Machine functions that leave nothing in a cutting program
// (coolant, overrides, tool change, dwell, stops) have no counterpart here.

#include <cmath>
#include <memory>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"

namespace {

// End points and spindle positions are cut toward zero to 0.001, arc centres to 0.01.
constexpr float kEndFactor = 1000.0f;
constexpr float kCentreFactor = 100.0f;

bool Finite(const Position& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.a) &&
         std::isfinite(p.b) && std::isfinite(p.c);
}

}  // namespace

// The document is in millimetres whatever the program's unit: the cut path,
// the kerf, the leads and the board all work in the machine's unit, and an
// inch program passed on in inch numbers would be cut 25.4 times too small.
// The interpreter itself keeps working in program units (tolerances, modal
// values); only what reaches the document is converted, before rounding, so
// the rounding steps are the same physical size in every unit.
Position GcInterpreter::ToMillimetres(const Position& p) const {
  const float scale = UnitDivisor();
  return Position(p.x * scale, p.y * scale, p.z * scale, p.a, p.b, p.c);
}

// A coordinate that overflowed the float range (huge incremental moves, for
// instance) is refused as a bad number rather than written into the document.
constexpr int32_t kBadNumber = 14;

int32_t GcInterpreter::EmitComment(std::string_view text) {
  document_->Append(std::make_unique<GcDOMComment>(state_.block.lineNumber, std::string(text)));
  return kGcContinue;
}

int32_t GcInterpreter::EmitRapidMove(const Position& end) {
  const Position mm = ToMillimetres(end);
  if (!Finite(mm)) return kBadNumber;
  document_->Append(std::make_unique<GcDOMRapidMove>(state_.block.lineNumber, mm.Quantized(kEndFactor)));
  return kGcContinue;
}

int32_t GcInterpreter::EmitFeedMove(const Position& end, float feed) {
  const Position mm = ToMillimetres(end);
  const float mmFeed = feed * UnitDivisor();
  if (!Finite(mm) || !std::isfinite(mmFeed)) return kBadNumber;
  document_->Append(std::make_unique<GcDOMLinearMove>(state_.block.lineNumber, mm.Quantized(kEndFactor), mmFeed));
  return kGcContinue;
}

int32_t GcInterpreter::EmitArc(const Position& end, const Vector3& centre, const Vector3& normal) {
  const Position mm = ToMillimetres(end);
  const Position mmCentre = ToMillimetres(Position(centre));
  const float mmFeed = feedRate * UnitDivisor();
  if (!Finite(mm) || !Finite(mmCentre) || !std::isfinite(mmFeed)) return kBadNumber;
  Vector3 cut(mmCentre.x, mmCentre.y, mmCentre.z);
  cut.Quantize(kCentreFactor);
  document_->Append(
      std::make_unique<GcDOMArcMove>(state_.block.lineNumber, mm.Quantized(kEndFactor), cut, normal, mmFeed));
  return kGcContinue;
}

int32_t GcInterpreter::EmitPlaneArc(float firstEnd, float secondEnd, float firstCentre,
                                    float secondCentre, int turn, float thirdEnd, float a, float b,
                                    float c) {
  // Turn 1 runs from the plane's first axis toward its second (Y to Z, Z to X),
  // which is counter-clockwise about +X and +Y: every reader of an arc node
  // (its points, its drawing, its length, the board) turns it about its normal
  // by the right-hand rule.
  const GcPlaneAxes& axes = AxesOf(plane);
  Position end(0, 0, 0, a, b, c), centrePoint, normalPoint;
  end[axes.first] = firstEnd;
  end[axes.second] = secondEnd;
  end[axes.third] = thirdEnd;
  centrePoint[axes.first] = firstCentre;
  centrePoint[axes.second] = secondCentre;
  centrePoint[axes.third] = thirdEnd;
  normalPoint[axes.third] = 1;
  const Vector3 centre(centrePoint.x, centrePoint.y, centrePoint.z);
  Vector3 normal(normalPoint.x, normalPoint.y, normalPoint.z);
  if (turn < 0) normal = -normal;
  return EmitArc(end, centre, normal);
}

int32_t GcInterpreter::EmitSpindle(SpindleState state, int32_t line) {
  const Position mm = ToMillimetres(currentPosition);
  if (!Finite(mm)) return kBadNumber;
  document_->Append(std::make_unique<GcDOMSpindle>(line, mm.Quantized(kEndFactor), state));
  return kGcContinue;
}

int32_t GcInterpreter::EmitSpindleSpeed(float speed) {
  document_->Append(std::make_unique<GcDOMSpindleSpeed>(state_.block.lineNumber, speed));
  return kGcContinue;
}
