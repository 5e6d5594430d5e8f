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

// A coordinate that overflowed the float range (huge incremental moves, for
// instance) is refused as a bad number rather than written into the document.
constexpr int32_t kBadNumber = 14;

int32_t GcInterpreter::EmitComment(std::string_view text) {
  document_->Append(std::make_unique<GcDOMComment>(state_.block.lineNumber, std::string(text)));
  return 0;
}

int32_t GcInterpreter::EmitRapidMove(const Position& end) {
  if (!Finite(end)) return kBadNumber;
  document_->Append(
      std::make_unique<GcDOMRapidMove>(state_.block.lineNumber, end.Quantized(kEndFactor)));
  return 0;
}

int32_t GcInterpreter::EmitFeedMove(const Position& end, float feed) {
  if (!Finite(end) || !std::isfinite(feed)) return kBadNumber;
  document_->Append(std::make_unique<GcDOMLinearMove>(state_.block.lineNumber,
                                                      end.Quantized(kEndFactor), feed));
  return 0;
}

int32_t GcInterpreter::EmitArc(const Position& end, const Vector3& centre, const Vector3& normal) {
  if (!Finite(end) || !Finite(Position(centre)) || !std::isfinite(feedRate)) return kBadNumber;
  Vector3 cut = centre;
  cut.Quantize(kCentreFactor);
  document_->Append(std::make_unique<GcDOMArcMove>(
      state_.block.lineNumber, end.Quantized(kEndFactor), cut, normal, feedRate));
  return 0;
}

int32_t GcInterpreter::EmitPlaneArc(float firstEnd, float secondEnd, float firstCentre,
                                    float secondCentre, int turn, float thirdEnd, float a, float b,
                                    float c) {
  Position end;
  Vector3 centre;
  Vector3 normal;
  // Turn 1 runs from the plane's first axis toward its second (Y to Z, Z to X),
  // which is counter-clockwise about +X and +Y: every reader of an arc node
  // (its points, its drawing, its length, the board) turns it about its normal
  // by the right-hand rule.
  switch (plane) {
    case 1:  // YZ
      end = Position(thirdEnd, firstEnd, secondEnd, a, b, c);
      centre = Vector3(thirdEnd, firstCentre, secondCentre);
      normal = Vector3(1, 0, 0);
      break;
    case 2:  // XZ
      end = Position(secondEnd, thirdEnd, firstEnd, a, b, c);
      centre = Vector3(secondCentre, thirdEnd, firstCentre);
      normal = Vector3(0, 1, 0);
      break;
    default:  // XY
      end = Position(firstEnd, secondEnd, thirdEnd, a, b, c);
      centre = Vector3(firstCentre, secondCentre, thirdEnd);
      normal = Vector3(0, 0, 1);
      break;
  }
  if (turn < 0) normal = -normal;
  return EmitArc(end, centre, normal);
}

int32_t GcInterpreter::EmitSpindle(int32_t state, int32_t line) {
  if (!Finite(currentPosition)) return kBadNumber;
  document_->Append(std::make_unique<GcDOMSpindle>(line,
                                                   currentPosition.Quantized(kEndFactor),
                                                   static_cast<SpindleState>(state)));
  return 0;
}

int32_t GcInterpreter::EmitSpindleSpeed(float speed) {
  document_->Append(std::make_unique<GcDOMSpindleSpeed>(state_.block.lineNumber, speed));
  return 0;
}
