// Arcs (G2, G3) in the three planes, in centre and radius form, with and
// without cutter compensation.

#include <cmath>
#include <iterator>

#include "gcode/GcInterpreter.h"
#include "gcode/GcPlaneMath.h"

namespace {

using namespace gc_plane_math;

// Turns a G2 or G3 block into feed arcs. MoveArc checks the words, finds the end point and picks
// one of three ways: plain, first move under compensation, or a later compensated move. Each way
// settles the centre from R or from the centre words, works out the feed in inverse time, emits,
// and moves currentPosition last. Under compensation two points are kept: currentPosition is the
// centre of the tool, programX and programY the point on the programmed contour, and the next
// compensated arc needs both. Codes are ten times the G number, so 20 is G2 and 30 is G3.
constexpr double kOneAndHalfPi = 4.71238911151886;
// Start and end radius of an arc may differ by 0.2 mm (the same length in every unit).
constexpr float kArcToleranceMm = 0.2f;
// An arc that strays less than this from its chord (mm) is cut as the line it
// amounts to.
constexpr double kStraightArcSagittaMm = 0.001;

// Whether the arc from the start to the end about the centre, turning as
// given, is the short way and so flat that it is its chord: a huge radius on
// a short chord, as converters write nearly straight curves. Its angles would
// be lost in single precision (a sweep of nanoradians read as a whole turn),
// so the side and the sagitta are worked out in double from the points as
// given. A full circle (end on start) or the long way round is an arc.
bool ArcIsItsChord(float first, float second, float firstEnd, float secondEnd, float firstCentre,
                   float secondCentre, int turn, double tolerance) {
  const double sx = static_cast<double>(first) - firstCentre;
  const double sy = static_cast<double>(second) - secondCentre;
  const double ex = static_cast<double>(firstEnd) - firstCentre;
  const double ey = static_cast<double>(secondEnd) - secondCentre;
  const double cx = ex - sx;
  const double cy = ey - sy;
  const double chord2 = cx * cx + cy * cy;
  if (chord2 == 0.0) return false;
  const double cross = sx * ey - sy * ex;  // positive when the short way is counter-clockwise
  // From (5,0) to (0,5) about the origin the cross product is 25, so G3 goes the short way; G2
  // would sweep three quarters of the circle and stays an arc.
  if ((cross > 0.0) != (turn > 0)) return false;
  // The two radii may differ within the arc tolerance, so their mean stands for the arc.
  const double radius = (std::hypot(sx, sy) + std::hypot(ex, ey)) / 2;
  // A chord as long as the diameter is a half circle; leaving here also keeps the root below from
  // going negative.
  if (chord2 >= 4.0 * radius * radius) return false;
  // Radius 10000 with chord 2 gives a sagitta of 0.00005, which is a line at the 0.001 limit;
  // radius 100 with the same chord gives 0.005 and stays an arc.
  const double sagitta = radius - std::sqrt(radius * radius - chord2 / 4);
  return sagitta < tolerance;
}

}  // namespace

// Gives the tolerance in the active length unit, since the radii compared with it are in that
// unit.
float GcInterpreter::ArcTolerance() const { return kArcToleranceMm / UnitDivisor(); }

int32_t GcInterpreter::MoveArc(int32_t code) {
  GcBlock& block = state_.block;
  if (block.rFlag && (block.iFlag || block.jFlag || block.kFlag)) return kGcMixedRadiusIjkFormatForArc;
  if (!block.rFlag && !block.iFlag && !block.jFlag && !block.kFlag) return kGcRIJKWordsAllMissingForArc;
  // In inverse time F belongs to a single move, so a feed left from an earlier block cannot stand
  // in for it.
  if (feedMode == GcFeedMode::InverseTime && block.f == -1) return kGcFWordMissingWithInverseTimeArcMove;
  if (!block.rFlag) {
    // The centre words of the plane that are missing are 0; the word of its
    // normal axis is refused.
    static constexpr int32_t kNormalWordGiven[] = {kGcKWordGivenForArcInXyPlane, kGcIWordGivenForArcInYzPlane,
                                                   kGcJWordGivenForArcInXzPlane};
    static_assert(std::size(kNormalWordGiven) == std::size(kGcPlaneAxes));
    const GcPlaneAxes& axes = AxesOf(plane);
    if (block.CentreGiven(axes.third)) return kNormalWordGiven[static_cast<int>(plane)];
    if (!block.CentreGiven(axes.first)) block.CentreWord(axes.first) = 0;
    if (!block.CentreGiven(axes.second)) block.CentreWord(axes.second) = 0;
  }
  const Position end = ComputeEndPoint();
  state_.motionMode = code;
  // With a radius of 0 the tool centre runs on the contour itself, so the plain path is taken even
  // while a side is selected.
  if (plane == GcPlane::XY && compensationSide != GcCompensation::Off && compensationRadius != 0) {
    // Without a programmed point there is no earlier contour to join, so no corner can be worked
    // out and the move only leads onto the offset path.
    if (!state_.ProgramPointSet()) return MoveArcFirstCompensated(code, end);
    return MoveArcCompensated(code, end);
  }
  const Position& p = currentPosition;
  const GcPlaneAxes& axes = AxesOf(plane);
  return MoveArcUncompensated(code, p[axes.first], p[axes.second], p[axes.third], end[axes.first],
                              end[axes.second], end[axes.third], end.a, end.b, end.c,
                              block.CentreWord(axes.first), block.CentreWord(axes.second));
}

// Works in the axes of the active plane: first and second span the arc, and third is the normal
// axis, whose change makes a helix. The centre words are ignored when R is given.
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
    // From a start at 10, a centre word of -5 puts the centre at 5 in incremental mode and at -5
    // in absolute mode.
    centreFirst = arcCentreMode == GcDistanceMode::Incremental ? first + firstCentre : firstCentre;
    centreSecond = arcCentreMode == GcDistanceMode::Incremental ? second + secondCentre : secondCentre;
    const float startRadius = Distance(centreFirst, centreSecond, first, second);
    const float endRadius = Distance(centreFirst, centreSecond, firstEnd, secondEnd);
    if (startRadius == 0 || endRadius == 0) return kGcZeroRadiusArc;
    // In millimetres, radii of 10 and 10.15 pass, while 10 and 10.3 are refused.
    if (std::fabs(startRadius - endRadius) > ArcTolerance()) return kGcArcRadiusMismatch;
  }
  const int turn = code == 20 ? -1 : 1;
  // Tested for both formats once the centre is known, with the limit converted to the active unit
  // to match the coordinates.
  if (ArcIsItsChord(first, second, firstEnd, secondEnd, centreFirst, centreSecond, turn,
                    kStraightArcSagittaMm / UnitDivisor())) {
    const Position end = ComputeEndPoint();
    // The feed comes from the length of the line actually emitted, not from the arc it replaces.
    if (feedMode == GcFeedMode::InverseTime) feedRate = InverseTimeFeed(StraightPathLength(currentPosition, end));
    if (int32_t result = EmitFeedMove(end, feedRate)) return result;
    currentPosition = end;
    return kGcContinue;
  }
  if (feedMode == GcFeedMode::InverseTime)
    feedRate = InverseTimeFeed(ArcPathLength(first, second, third, centreFirst, centreSecond, turn,
                                             firstEnd, secondEnd, thirdEnd));
  if (int32_t result = EmitPlaneArc(firstEnd, secondEnd, centreFirst, centreSecond, turn, thirdEnd,
                                    a, b, c))
    return result;
  currentPosition = ComputeEndPoint();
  return kGcContinue;
}

// Places the centre on the perpendicular bisector of the chord. The sign of R chooses between the
// two candidates: positive gives the arc of at most half a turn, negative the long way round.
int32_t GcInterpreter::ArcCentreFromRadius(int32_t code, float firstStart, float secondStart,
                                           float firstEnd, float secondEnd, float radius,
                                           float& firstCentre, float& secondCentre) const {
  // With equal ends the chord has no direction, so R alone cannot fix a centre.
  if (firstStart == firstEnd && secondStart == secondEnd) return kGcCurrentPointSameAsEndPointOfArc;
  const float absRadius = std::fabs(radius);
  const float midFirst = (firstStart + firstEnd) / 2;
  const float midSecond = (secondStart + secondEnd) / 2;
  float halfChord = Distance(midFirst, midSecond, firstEnd, secondEnd);
  if (halfChord / absRadius > 1.00001f) return kGcArcRadiusTooSmallToReachEnd;
  // Rounding can push a half circle slightly past a ratio of 1, where asin has no result. Snapping
  // the half chord to the radius puts the centre practically at the midpoint.
  if (halfChord / absRadius > 0.99999f) halfChord = absRadius;
  float direction = std::atan2(secondEnd - secondStart, firstEnd - firstStart);
  // The centre lies to the right of the chord here, otherwise to the left. From (0,0) to (10,0),
  // G2 R10 gives (5,-8.66) and G2 R-10 gives (5,8.66).
  if ((code == 20 && radius > 0) || (code == 30 && radius < 0))
    direction -= kHalfPi;
  else
    direction += kHalfPi;
  const float offset = absRadius * std::cos(std::asin(halfChord / absRadius));
  firstCentre = midFirst + offset * std::cos(direction);
  secondCentre = midSecond + offset * std::sin(direction);
  return kGcContinue;
}

// Finds the centre for a first compensated arc, where the start is the tool centre but the end is
// still a contour point. The centre must therefore be r2 from the current position and r from the
// end, and is solved as the crossing of two circles. The caller has already refused an end within
// the tool radius, so d is not zero below.
int32_t GcInterpreter::ArcCentreFromRadiusCompensated(int32_t code, float endX, float endY,
                                                      float radius, float& centreX,
                                                      float& centreY) const {
  const float r = std::fabs(radius);
  const float t = compensationRadius;
  // The tool is on the centre's side of the arc when it runs left of a counter-clockwise arc or
  // right of a clockwise one.
  const bool inside = (compensationSide == GcCompensation::Left && code == 30) ||
                      (compensationSide == GcCompensation::Right && code == 20);
  if (r <= t && inside) return kGcToolRadiusNotLessThanArcRadiusWithComp;
  const float alpha = std::atan2(endY - currentPosition.y, endX - currentPosition.x);
  const float d = Distance(currentPosition.x, currentPosition.y, endX, endY);
  const float theta =
      ((code == 30 && radius > 0) || (code == 20 && radius < 0)) ? alpha + kHalfPi : alpha - kHalfPi;
  const float r2 = inside ? r - t : r + t;
  if (d > r2 + r) return kGcRadiusTooSmallToReachEndPoint;
  // m is the distance along the line to the end, l the distance square to it. With r 10, t 2, the
  // tool outside and d 10, r2 is 12, m is 144/20 = 7.2 and l is 9.6; the centre is then 10 from
  // the end.
  const float m = (r2 * r2 + d * d - r * r) / (2 * d);
  // Circles that merely touch end here too: d equal to r2 + r passes the test above but makes m
  // equal to r2.
  if (r2 * r2 <= m * m) return kGcInternalError19;
  const float l = std::sqrt(r2 * r2 - m * m);
  centreX = currentPosition.x + m * std::cos(alpha) + l * std::cos(theta);
  centreY = currentPosition.y + m * std::sin(alpha) + l * std::sin(theta);
  return kGcContinue;
}

// Leads the tool onto the offset path: the arc starts at the tool's actual position and ends
// beside the programmed end, offset by the tool radius. The programmed end is recorded so that the
// next arc goes through MoveArcCompensated.
int32_t GcInterpreter::MoveArcFirstCompensated(int32_t code, const Position& end) {
  const GcBlock& block = state_.block;
  const float t = compensationRadius;
  const bool inside = (compensationSide == GcCompensation::Left && code == 30) ||
                      (compensationSide == GcCompensation::Right && code == 20);
  if (Distance(currentPosition.x, currentPosition.y, end.x, end.y) <= t) return kGcCutterGougingWithCutterRadiusComp;
  float centreX, centreY;
  if (block.rFlag) {
    if (int32_t result = ArcCentreFromRadiusCompensated(code, end.x, end.y, block.r, centreX, centreY))
      return result;
  } else {
    centreX = arcCentreMode == GcDistanceMode::Incremental ? currentPosition.x + block.i : block.i;
    centreY = arcCentreMode == GcDistanceMode::Incremental ? currentPosition.y + block.j : block.j;
    const float startRadius = Distance(centreX, centreY, currentPosition.x, currentPosition.y);
    float endRadius = Distance(centreX, centreY, end.x, end.y);
    // Compares radii of the tool's path, not of the contour. An inside arc of radius 10 with tool
    // radius 2 needs a start 8 from the centre.
    endRadius = inside ? endRadius - t : endRadius + t;
    if (std::fabs(endRadius - startRadius) > ArcTolerance()) return kGcArcRadiusMismatch;
  }
  const int turn = code == 20 ? -1 : 1;
  // The direction from the programmed end to the tool centre: towards the arc's centre when
  // inside, away from it otherwise.
  const float gamma = inside ? std::atan2(centreY - end.y, centreX - end.x)
                             : std::atan2(end.y - centreY, end.x - centreX);
  state_.programX = end.x;
  state_.programY = end.y;
  Position toolEnd = end;
  toolEnd.x = end.x + t * std::cos(gamma);
  toolEnd.y = end.y + t * std::sin(gamma);
  if (feedMode == GcFeedMode::InverseTime)
    feedRate = InverseTimeFeed(ArcPathLength(currentPosition.x, currentPosition.y, currentPosition.z,
                                             centreX, centreY, turn, toolEnd.x, toolEnd.y, end.z));
  if (int32_t result =
          EmitPlaneArc(toolEnd.x, toolEnd.y, centreX, centreY, turn, end.z, end.a, end.b, end.c))
    return result;
  currentPosition = toolEnd;
  return kGcContinue;
}

// Continues a compensated contour. The centre is worked out from the programmed start, and the
// angle between the previous heading and the arc's first tangent decides whether the tool must
// first roll round the corner.
int32_t GcInterpreter::MoveArcCompensated(int32_t code, const Position& end) {
  const GcBlock& block = state_.block;
  const float t = compensationRadius;
  const bool left = compensationSide == GcCompensation::Left;
  const bool inside = (left && code == 30) || (!left && code == 20);
  const float startX = state_.programX, startY = state_.programY;
  float centreX, centreY;
  if (block.rFlag) {
    if (int32_t result =
            ArcCentreFromRadius(code, startX, startY, end.x, end.y, block.r, centreX, centreY))
      return result;
  } else {
    centreX = arcCentreMode == GcDistanceMode::Incremental ? startX + block.i : block.i;
    centreY = arcCentreMode == GcDistanceMode::Incremental ? startY + block.j : block.j;
    const float startRadius = Distance(centreX, centreY, startX, startY);
    const float endRadius = Distance(centreX, centreY, end.x, end.y);
    if (startRadius == 0 || endRadius == 0) return kGcZeroRadiusArc;
    if (std::fabs(startRadius - endRadius) > ArcTolerance()) return kGcArcRadiusMismatch;
  }
  const int turn = code == 20 ? -1 : 1;
  const float arcRadius = Distance(centreX, centreY, end.x, end.y);
  float theta = std::atan2(currentPosition.y - startY, currentPosition.x - startX);
  // The tool sits square to the previous path, so a quarter turn back from its offset direction
  // gives the previous heading.
  theta = left ? theta - kHalfPi : theta + kHalfPi;
  float delta = std::atan2(centreY - startY, centreX - startX);
  // The arc's heading at its start is square to the line towards the centre. It needs delta before
  // the half turn that is added below for outside arcs.
  const float alpha = code == 30 ? delta - kHalfPi : delta + kHalfPi;
  // Positive when the path turns away from the tool. With the tool on the left, heading 0 followed
  // by an arc starting at -90 degrees gives +90, an outer corner; the adjustment below keeps the
  // angle between -90 and 270 degrees.
  float beta = left ? theta - alpha : alpha - theta;
  if (static_cast<double>(beta) > kOneAndHalfPi)
    beta -= kTwoPi;
  else if (beta < -kHalfPi)
    beta += kTwoPi;
  float gamma;
  if (inside) {
    gamma = std::atan2(centreY - end.y, centreX - end.x);
    // An inside tool as large as the arc would leave an offset path of no radius.
    if (t >= arcRadius) return kGcToolRadiusNotLessThanArcRadiusWithComp;
  } else {
    gamma = std::atan2(end.y - centreY, end.x - centreX);
    delta += kPi;
  }
  state_.programX = end.x;
  state_.programY = end.y;
  Position toolEnd = end;
  toolEnd.x = end.x + t * std::cos(gamma);
  toolEnd.y = end.y + t * std::sin(gamma);
  // A negative angle turns into the tool, which would cut into the contour already made.
  if (beta < -kCornerTolerance || beta > kPiPlusCornerTolerance) return kGcConcaveCornerWithCutterRadiusComp;
  // Angles within the tolerance count as tangent and need no joining arc.
  if (beta > kCornerTolerance) {
    const int cornerTurn = left ? -1 : 1;
    // The joining arc is centred on the programmed corner with the tool radius, and ends where the
    // offset of the new arc begins.
    const float cornerX = startX + t * std::cos(delta);
    const float cornerY = startY + t * std::sin(delta);
    // The block's single time covers both pieces, so the feed is taken from their summed length
    // and set before the first is emitted.
    if (feedMode == GcFeedMode::InverseTime)
      feedRate = InverseTimeFeed(
          ArcPathLength(currentPosition.x, currentPosition.y, currentPosition.z, startX, startY,
                        cornerTurn, cornerX, cornerY, currentPosition.z) +
          ArcPathLength(cornerX, cornerY, currentPosition.z, centreX, centreY, turn, toolEnd.x,
                        toolEnd.y, end.z));
    // The joining arc stays at the current Z; the change in Z belongs to the programmed arc.
    if (int32_t result = EmitPlaneArc(cornerX, cornerY, startX, startY, cornerTurn,
                                      currentPosition.z, end.a, end.b, end.c))
      return result;
  } else if (feedMode == GcFeedMode::InverseTime) {
    feedRate = InverseTimeFeed(ArcPathLength(currentPosition.x, currentPosition.y,
                                             currentPosition.z, centreX, centreY, turn, toolEnd.x,
                                             toolEnd.y, end.z));
  }
  if (int32_t result =
          EmitPlaneArc(toolEnd.x, toolEnd.y, centreX, centreY, turn, end.z, end.a, end.b, end.c))
    return result;
  currentPosition = toolEnd;
  return kGcContinue;
}
