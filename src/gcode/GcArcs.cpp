// Arcs (G2, G3) in the three planes, in centre and radius form, with and
// without cutter compensation.

#include <cmath>

#include "gcode/GcInterpreter.h"
#include "gcode/GcPlaneMath.h"

namespace {

using namespace gc_plane_math;

constexpr double kOneAndHalfPi = 4.71238911151886;
// Start and end radius of an arc may differ by 0.2 mm (the same length in every unit).
constexpr float kArcToleranceMm = 0.2f;

}  // namespace

float GcInterpreter::ArcTolerance() const { return kArcToleranceMm / UnitDivisor(); }

int32_t GcInterpreter::MoveArc(int32_t code) {
  GcBlock& block = state_.block;
  if (block.rFlag && (block.iFlag || block.jFlag || block.kFlag)) return 101;
  if (!block.rFlag && !block.iFlag && !block.jFlag && !block.kFlag) return 147;
  if (feedMode == 1 && block.f == -1) return 78;
  if (!block.rFlag) {
    // The centre words of the plane that are missing are 0.
    switch (plane) {
      case 0:
        if (block.kFlag) return 92;
        if (!block.iFlag) block.i = 0;
        if (!block.jFlag) block.j = 0;
        break;
      case 1:
        if (block.iFlag) return 86;
        if (!block.jFlag) block.j = 0;
        if (!block.kFlag) block.k = 0;
        break;
      case 2:
        if (block.jFlag) return 89;
        if (!block.iFlag) block.i = 0;
        if (!block.kFlag) block.k = 0;
        break;
      default: return 34;
    }
  }
  const Position end = ComputeEndPoint();
  state_.motionMode = code;
  if (plane == 0 && compensationSide != 0 && compensationRadius != 0) {
    if (!state_.ProgramPointSet()) return MoveArcFirstCompensated(code, end);
    return MoveArcCompensated(code, end);
  }
  const Position& p = currentPosition;
  switch (plane) {
    case 1:
      return MoveArcUncompensated(code, p.y, p.z, p.x, end.y, end.z, end.x, end.a, end.b, end.c,
                                  block.j, block.k);
    case 2:
      return MoveArcUncompensated(code, p.z, p.x, p.y, end.z, end.x, end.y, end.a, end.b, end.c,
                                  block.k, block.i);
    default:
      return MoveArcUncompensated(code, p.x, p.y, p.z, end.x, end.y, end.z, end.a, end.b, end.c,
                                  block.i, block.j);
  }
}

int32_t GcInterpreter::MoveArcUncompensated(int32_t code, float first, float second, float third,
                                            float firstEnd, float secondEnd, float thirdEnd,
                                            float a, float b, float c, float firstCentre,
                                            float secondCentre) {
  const GcBlock& block = state_.block;
  float centreFirst, centreSecond;
  if (block.rFlag) {
    if (int32_t result = ArcCentreFromRadius(code, first, second, firstEnd, secondEnd, block.r,
                                             centreFirst, centreSecond))
      return result;
  } else {
    centreFirst = arcCentreMode == 1 ? first + firstCentre : firstCentre;
    centreSecond = arcCentreMode == 1 ? second + secondCentre : secondCentre;
    const float startRadius = Distance(centreFirst, centreSecond, first, second);
    const float endRadius = Distance(centreFirst, centreSecond, firstEnd, secondEnd);
    if (startRadius == 0 || endRadius == 0) return 197;
    if (std::fabs(startRadius - endRadius) > ArcTolerance()) return 152;
  }
  const int turn = code == 20 ? -1 : 1;
  if (feedMode == 1)
    feedRate = InverseTimeFeed(ArcPathLength(first, second, third, centreFirst, centreSecond, turn,
                                             firstEnd, secondEnd, thirdEnd));
  if (int32_t result = EmitPlaneArc(firstEnd, secondEnd, centreFirst, centreSecond, turn, thirdEnd,
                                    a, b, c))
    return result;
  currentPosition = ComputeEndPoint();
  return 0;
}

int32_t GcInterpreter::ArcCentreFromRadius(int32_t code, float firstStart, float secondStart,
                                           float firstEnd, float secondEnd, float radius,
                                           float& firstCentre, float& secondCentre) const {
  if (firstStart == firstEnd && secondStart == secondEnd) return 69;
  const float absRadius = std::fabs(radius);
  const float midFirst = (firstStart + firstEnd) / 2;
  const float midSecond = (secondStart + secondEnd) / 2;
  float halfChord = Distance(midFirst, midSecond, firstEnd, secondEnd);
  if (halfChord / absRadius > 1.00001f) return 7;
  if (halfChord / absRadius > 0.99999f) halfChord = absRadius;
  float direction = std::atan2(secondEnd - secondStart, firstEnd - firstStart);
  if ((code == 20 && radius > 0) || (code == 30 && radius < 0))
    direction -= kHalfPi;
  else
    direction += kHalfPi;
  const float offset = absRadius * std::cos(std::asin(halfChord / absRadius));
  firstCentre = midFirst + offset * std::cos(direction);
  secondCentre = midSecond + offset * std::sin(direction);
  return 0;
}

int32_t GcInterpreter::ArcCentreFromRadiusCompensated(int32_t code, float endX, float endY,
                                                      float radius, float& centreX,
                                                      float& centreY) const {
  const float r = std::fabs(radius);
  const float t = compensationRadius;
  const bool inside = (compensationSide == 1 && code == 30) || (compensationSide == 2 && code == 20);
  if (r <= t && inside) return 167;
  const float alpha = std::atan2(endY - currentPosition.y, endX - currentPosition.x);
  const float d = Distance(currentPosition.x, currentPosition.y, endX, endY);
  const float theta =
      ((code == 30 && radius > 0) || (code == 20 && radius < 0)) ? alpha + kHalfPi : alpha - kHalfPi;
  const float r2 = inside ? r - t : r + t;
  if (d > r2 + r) return 153;
  const float m = (r2 * r2 + d * d - r * r) / (2 * d);
  if (r2 * r2 <= m * m) return 33;
  const float l = std::sqrt(r2 * r2 - m * m);
  centreX = currentPosition.x + m * std::cos(alpha) + l * std::cos(theta);
  centreY = currentPosition.y + m * std::sin(alpha) + l * std::sin(theta);
  return 0;
}

int32_t GcInterpreter::MoveArcFirstCompensated(int32_t code, const Position& end) {
  const GcBlock& block = state_.block;
  const float t = compensationRadius;
  const bool inside = (compensationSide == 1 && code == 30) || (compensationSide == 2 && code == 20);
  if (Distance(currentPosition.x, currentPosition.y, end.x, end.y) <= t) return 70;
  float centreX, centreY;
  if (block.rFlag) {
    if (int32_t result = ArcCentreFromRadiusCompensated(code, end.x, end.y, block.r, centreX, centreY))
      return result;
  } else {
    centreX = arcCentreMode == 1 ? currentPosition.x + block.i : block.i;
    centreY = arcCentreMode == 1 ? currentPosition.y + block.j : block.j;
    const float startRadius = Distance(centreX, centreY, currentPosition.x, currentPosition.y);
    float endRadius = Distance(centreX, centreY, end.x, end.y);
    endRadius = inside ? endRadius - t : endRadius + t;
    if (std::fabs(endRadius - startRadius) > ArcTolerance()) return 152;
  }
  const int turn = code == 20 ? -1 : 1;
  const float gamma = inside ? std::atan2(centreY - end.y, centreX - end.x)
                             : std::atan2(end.y - centreY, end.x - centreX);
  state_.programX = end.x;
  state_.programY = end.y;
  Position toolEnd = end;
  toolEnd.x = end.x + t * std::cos(gamma);
  toolEnd.y = end.y + t * std::sin(gamma);
  if (feedMode == 1)
    feedRate = InverseTimeFeed(ArcPathLength(currentPosition.x, currentPosition.y, currentPosition.z,
                                             centreX, centreY, turn, toolEnd.x, toolEnd.y, end.z));
  if (int32_t result =
          EmitPlaneArc(toolEnd.x, toolEnd.y, centreX, centreY, turn, end.z, end.a, end.b, end.c))
    return result;
  currentPosition = toolEnd;
  return 0;
}

int32_t GcInterpreter::MoveArcCompensated(int32_t code, const Position& end) {
  const GcBlock& block = state_.block;
  const float t = compensationRadius;
  const bool left = compensationSide == 1;
  const bool inside = (left && code == 30) || (!left && code == 20);
  const float startX = state_.programX, startY = state_.programY;
  float centreX, centreY;
  if (block.rFlag) {
    if (int32_t result =
            ArcCentreFromRadius(code, startX, startY, end.x, end.y, block.r, centreX, centreY))
      return result;
  } else {
    centreX = arcCentreMode == 1 ? startX + block.i : block.i;
    centreY = arcCentreMode == 1 ? startY + block.j : block.j;
    const float startRadius = Distance(centreX, centreY, startX, startY);
    const float endRadius = Distance(centreX, centreY, end.x, end.y);
    if (startRadius == 0 || endRadius == 0) return 197;
    if (std::fabs(startRadius - endRadius) > ArcTolerance()) return 152;
  }
  const int turn = code == 20 ? -1 : 1;
  const float arcRadius = Distance(centreX, centreY, end.x, end.y);
  float theta = std::atan2(currentPosition.y - startY, currentPosition.x - startX);
  theta = left ? theta - kHalfPi : theta + kHalfPi;
  float delta = std::atan2(centreY - startY, centreX - startX);
  const float alpha = code == 30 ? delta - kHalfPi : delta + kHalfPi;
  float beta = left ? theta - alpha : alpha - theta;
  if (static_cast<double>(beta) > kOneAndHalfPi)
    beta -= kTwoPi;
  else if (beta < -kHalfPi)
    beta += kTwoPi;
  float gamma;
  if (inside) {
    gamma = std::atan2(centreY - end.y, centreX - end.x);
    if (t >= arcRadius) return 167;
  } else {
    gamma = std::atan2(end.y - centreY, end.x - centreX);
    delta += kPi;
  }
  state_.programX = end.x;
  state_.programY = end.y;
  Position toolEnd = end;
  toolEnd.x = end.x + t * std::cos(gamma);
  toolEnd.y = end.y + t * std::sin(gamma);
  if (beta < -kCornerTolerance || beta > kPiPlusCornerTolerance) return 67;
  if (beta > kCornerTolerance) {
    const int cornerTurn = left ? -1 : 1;
    const float cornerX = startX + t * std::cos(delta);
    const float cornerY = startY + t * std::sin(delta);
    if (feedMode == 1)
      feedRate = InverseTimeFeed(
          ArcPathLength(currentPosition.x, currentPosition.y, currentPosition.z, startX, startY,
                        cornerTurn, cornerX, cornerY, currentPosition.z) +
          ArcPathLength(cornerX, cornerY, currentPosition.z, centreX, centreY, turn, toolEnd.x,
                        toolEnd.y, end.z));
    if (int32_t result = EmitPlaneArc(cornerX, cornerY, startX, startY, cornerTurn,
                                      currentPosition.z, end.a, end.b, end.c))
      return result;
  } else if (feedMode == 1) {
    feedRate = InverseTimeFeed(ArcPathLength(currentPosition.x, currentPosition.y,
                                             currentPosition.z, centreX, centreY, turn, toolEnd.x,
                                             toolEnd.y, end.z));
  }
  if (int32_t result =
          EmitPlaneArc(toolEnd.x, toolEnd.y, centreX, centreY, turn, end.z, end.a, end.b, end.c))
    return result;
  currentPosition = toolEnd;
  return 0;
}
