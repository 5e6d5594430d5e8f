// Straight moves with and without cutter compensation, the probe move, the end
// point rule, inverse-time feeds and the dispatch of motion codes.

#include <algorithm>
#include <cmath>

#include "gcode/GcInterpreter.h"
#include "gcode/GcPlaneMath.h"

namespace {

using namespace gc_plane_math;

// Lower limit for a feed worked out from inverse time, in length units per minute. It keeps a very
// short or zero-length move from producing a feed of zero.
constexpr float kInverseTimeMinimumFeed = 0.1f;

}  // namespace

// Motion codes are ten times the G number, so that G38.2 fits in an integer as 382, G1 is 10 and
// G81 is 810. The result of the chosen move is handed straight back to the caller, with 0 meaning
// carry on. A code outside the list returns an internal error and leaves the motion mode as it
// was.
int32_t GcInterpreter::ApplyMotion(int32_t code) {
  switch (code) {
    case 0:
    case 10: return MoveStraight(code);
    case 20:
    case 30: return MoveArc(code);
    case 382: return MoveProbe();
    // G80 moves nothing; it just replaces the stored motion mode, which ends a canned cycle.
    case 800: state_.motionMode = 800; return kGcContinue;
    case 810:
    case 820:
    case 830:
    case 840:
    case 850:
    case 860:
    case 870:
    case 880:
    case 890: return RunCannedCycle(code);
    default: return kGcInternalError22;
  }
}

// Starts from the current position and overwrites the axes named in the block, so an axis left out
// stays where it is. It changes no state, which lets a caller compute the end point first and
// still refuse the move afterwards.
Position GcInterpreter::ComputeEndPoint() const {
  const GcBlock& block = state_.block;
  const bool given[6] = {block.xFlag, block.yFlag, block.zFlag, block.aFlag, block.bFlag, block.cFlag};
  const float values[6] = {block.x, block.y, block.z, block.a, block.b, block.c};
  Position end = currentPosition;
  // G53 gives machine coordinates, whereas currentPosition is kept in program coordinates, so the
  // offsets are taken off again. With an origin offset of 100 and an axis offset of 5, G53 X120
  // gives 120 - 105 = 15. Z also loses the tool length offset. This branch does not look at the
  // distance mode and reads the values as absolute.
  if (block.g[0] == 530) {
    for (int axis = 0; axis < Position::kAxes; ++axis) {
      if (!given[axis]) continue;
      end[axis] = values[axis] - (originOffsets[axis] + axisOffsets[axis]);
      if (axis == 2) end[axis] -= toolLengthOffset;
    }
    return end;
  }
  // With compensation on, currentPosition is the tool centre, which lies beside the programmed
  // path, so X and Y have to start from the programmed point instead. If the programmed X is 10
  // and the tool stands at 9, G91 X5 must end at 15 and not at 14. An X or Y left out of the block
  // also keeps its programmed value. Z and the rotary axes are not shifted sideways and still
  // start from currentPosition.
  const bool comp = compensationSide != GcCompensation::Off && state_.ProgramPointSet();
  if (comp) {
    end.x = state_.programX;
    end.y = state_.programY;
  }
  for (int axis = 0; axis < Position::kAxes; ++axis) {
    if (!given[axis]) continue;
    if (distanceMode == GcDistanceMode::Absolute)
      end[axis] = values[axis];
    else
      end[axis] += values[axis];
  }
  return end;
}

// F counts moves per minute here, so length times F is a speed: 50 units at F2, half a minute,
// gives 100 units per minute. F is read from the current block, not from an earlier one, and a
// result below the minimum is raised to it.
float GcInterpreter::InverseTimeFeed(float length) const {
  return std::max(kInverseTimeMinimumFeed, length * state_.block.f);
}

// Linear travel takes precedence: a move of X3 Y4 with A turning by 90 measures 5, and the
// rotation is ignored. When X, Y and Z stand still and a rotary axis turns, the length is the root
// of the summed squares of the rotary changes, so A alone by 90 measures 90. When nothing moves
// the result is 0.
float GcInterpreter::StraightPathLength(const Position& start, const Position& end) {
  const bool linearMoves = start.x != end.x || start.y != end.y || start.z != end.z;
  const bool rotaryStay = start.a == end.a && start.b == end.b && start.c == end.c;
  if (linearMoves || rotaryStay) return (end.XYZ() - start.XYZ()).Length();
  const float da = end.a - start.a, db = end.b - start.b, dc = end.c - start.c;
  return std::sqrt(da * da + db * db + dc * dc);
}

// Measures the swept angle about the centre and multiplies it by the radius, which is taken from
// the start point; the end point supplies its direction and height. The sign of turn gives the
// direction, positive for counter-clockwise, and its size the number of turns begun.
float GcInterpreter::ArcPathLength(float firstStart, float secondStart, float thirdStart,
                                   float firstCentre, float secondCentre, int turn,
                                   float firstEnd, float secondEnd, float thirdEnd) {
  const float radius = Distance(firstCentre, secondCentre, firstStart, secondStart);
  float alpha = std::atan2(secondStart - secondCentre, firstStart - firstCentre);
  float beta = std::atan2(secondEnd - secondCentre, firstEnd - firstCentre);
  float angle = 0;
  // The angles from atan2 can lie either way round, so one of them is raised by a full circle
  // until the sweep has the sign of turn. From 0 to 90 degrees, turn 1 gives 90 and turn 2 gives
  // 450, while turn -1 gives -270 and turn -2 gives -630. Equal angles count as a full circle, not
  // as no movement. A turn of 0 leaves the sweep at 0.
  if (turn > 0) {
    if (beta <= alpha) beta += kTwoPi;
    angle = beta - alpha + static_cast<float>(turn - 1) * kTwoPi;
  } else if (turn < 0) {
    if (alpha <= beta) alpha += kTwoPi;
    angle = beta - alpha + static_cast<float>(turn + 1) * kTwoPi;
  }
  // A helix unrolls into the slope of a right triangle: a quarter circle of radius 10 is about
  // 15.7 long, and with a rise of 5 the path is about 16.5. Squaring removes the sign of a
  // clockwise sweep; the flat case below needs fabs for that.
  if (thirdEnd != thirdStart) {
    const float along = radius * angle;
    const float across = thirdEnd - thirdStart;
    return std::sqrt(along * along + across * across);
  }
  return std::fabs(angle) * radius;
}

// Handles G0 and G1, and passes the move on when cutter compensation applies. The motion mode is
// stored before the later checks, so it stays changed even if the move is then refused.
int32_t GcInterpreter::MoveStraight(int32_t code) {
  const GcBlock& block = state_.block;
  // An f of -1 marks a block without an F word. In units per minute the last feedRate still
  // applies, but an inverse-time F describes one particular move and cannot be carried over to the
  // next.
  if (code == 10 && feedMode == GcFeedMode::InverseTime && block.f == -1) return kGcFWordMissingWithInverseTimeG1Move;
  state_.motionMode = code;
  const Position end = ComputeEndPoint();
  // A radius of 0 needs no sideways shift, so such a move takes the plain path below even with G41
  // or G42 active. The first compensated move has no earlier programmed segment to form a corner
  // with, hence the separate method for it.
  if (compensationSide != GcCompensation::Off && compensationRadius > 0) {
    if (block.g[0] == 530) return kGcCannotUseG53WithCutterRadiusComp;
    if (!state_.ProgramPointSet()) return MoveStraightFirstCompensated(code, end);
    return MoveStraightCompensated(code, end);
  }
  if (code == 0) {
    // Only B or C (or no axis at all) moves no node.
    if (block.xFlag || block.yFlag || block.zFlag || block.aFlag) {
      if (int32_t result = EmitRapidMove(end)) return result;
    }
  } else {
    // The computed feed replaces feedRate itself, so it outlasts this move. It has to be worked
    // out before currentPosition is changed, since the length is measured from there.
    if (feedMode == GcFeedMode::InverseTime) feedRate = InverseTimeFeed(StraightPathLength(currentPosition, end));
    if (int32_t result = EmitFeedMove(end, feedRate)) return result;
  }
  currentPosition = end;
  return kGcContinue;
}

// Leads the tool from an uncompensated position onto the offset path. The tool ends one radius
// away from the programmed end point, at the spot where its straight path just touches the circle
// of that radius around the end point.
int32_t GcInterpreter::MoveStraightFirstCompensated(int32_t code, const Position& end) {
  if (compensationSide != GcCompensation::Left && compensationSide != GcCompensation::Right) return kGcInternalError21;
  const float radius = compensationRadius;
  const float distance = Distance(currentPosition.x, currentPosition.y, end.x, end.y);
  // From inside or on that circle there is no usable tangent. The test also protects the next
  // step, where a distance of zero would divide by zero and a ratio above 1 is outside the range
  // of acos.
  if (distance <= radius) return kGcCutterGougingWithCutterRadiusComp;
  // Start, tool end and programmed end form a right triangle with the right angle at the tool end,
  // so theta is the angle at the programmed end. From (0,0) to (5,0) with radius 3, the cosine is
  // 0.6 and theta about 53.1 degrees; alpha is 180, and for G41 it becomes 126.9, which puts the
  // tool at (3.2, 2.4), left of the path. G42 mirrors this to (3.2, -2.4).
  const float theta = std::acos(radius / distance);
  float alpha = std::atan2(currentPosition.y - end.y, currentPosition.x - end.x);
  alpha = compensationSide == GcCompensation::Left ? alpha - theta : alpha + theta;
  Position toolEnd = end;
  toolEnd.x = end.x + radius * std::cos(alpha);
  toolEnd.y = end.y + radius * std::sin(alpha);
  if (code == 0) {
    if (int32_t result = EmitRapidMove(toolEnd)) return result;
  } else {
    if (feedMode == GcFeedMode::InverseTime) feedRate = InverseTimeFeed(StraightPathLength(currentPosition, toolEnd));
    if (int32_t result = EmitFeedMove(toolEnd, feedRate)) return result;
  }
  // The tool centre and the programmed point are stored separately, because the next compensated
  // move measures its corner from one to the other.
  currentPosition = toolEnd;
  state_.programX = end.x;
  state_.programY = end.y;
  return kGcContinue;
}

// Follows a programmed segment at one radius to its side. At an outside corner a feed move first
// rolls around the programmed point on an arc and then runs straight; an inside corner is refused.
int32_t GcInterpreter::MoveStraightCompensated(int32_t code, const Position& end) {
  const float radius = compensationRadius;
  const float px = state_.programX, py = state_.programY;
  Position toolEnd = end;
  // Without movement in X and Y the segment has no direction to offset from, so the tool keeps its
  // place beside the path and just the other axes move, as in a plain Z plunge.
  if (end.x == px && end.y == py) {
    toolEnd.x = currentPosition.x;
    toolEnd.y = currentPosition.y;
    if (code == 0) {
      if (int32_t result = EmitRapidMove(toolEnd)) return result;
    } else {
      if (feedMode == GcFeedMode::InverseTime) feedRate = InverseTimeFeed(StraightPathLength(currentPosition, toolEnd));
      if (int32_t result = EmitFeedMove(toolEnd, feedRate)) return result;
    }
  } else {
    // theta points from the programmed corner to the tool, alpha along the new segment. Their
    // difference less a quarter turn is beta, the angle the tool must swing to stand square to the
    // new segment. For G41 after a move along +X, theta is 90 degrees: going on along +X gives
    // beta 0, and turning right to -Y gives 90 - (-90) - 90 = 90.
    float theta = std::atan2(currentPosition.y - py, currentPosition.x - px);
    float alpha = std::atan2(end.y - py, end.x - px);
    float beta, gamma;
    if (compensationSide == GcCompensation::Left) {
      if (theta < alpha) theta += kTwoPi;
      beta = theta - alpha - kHalfPi;
      gamma = kHalfPi;
    } else {
      if (alpha < theta) alpha += kTwoPi;
      beta = alpha - theta - kHalfPi;
      gamma = -kHalfPi;
    }
    // The offset is square to the new segment: going along +X with radius 2, G41 gives (0, 2) and
    // G42 gives (0, -2). The same shift is added to both ends of the segment, so corner and tool
    // end lie on a line parallel to it.
    const float dx = radius * std::cos(alpha + gamma);
    const float dy = radius * std::sin(alpha + gamma);
    toolEnd.x = end.x + dx;
    toolEnd.y = end.y + dy;
    const float cornerX = px + dx, cornerY = py + dy;
    // An inside corner shows up in two ways, hence two limits. For G41 after a move along +X, a
    // left turn of 45 degrees gives beta 90 - 45 - 90 = -45, while one of 135 degrees first wraps
    // theta to 450 and gives 225. No state has been changed or move sent at this point.
    if (beta < -kCornerTolerance || beta > kPiPlusCornerTolerance) return kGcConcaveCornerWithCutterRadiusComp;
    if (code == 0) {
      if (int32_t result = EmitRapidMove(toolEnd)) return result;
    } else {
      // The tool rolls around an outside corner clockwise when it is left of the path and
      // counter-clockwise when it is right of it.
      const int turn = compensationSide == GcCompensation::Left ? -1 : 1;
      const bool corner = beta > kCornerTolerance;
      // One F covers the whole block, so the arc and the straight part are added up and share one
      // feed; timing the straight part alone would make the block take too long. cornerEnd copies
      // the other axes from toolEnd except for X and Y, so just the straight stretch after the
      // corner is counted.
      if (feedMode == GcFeedMode::InverseTime) {
        Position cornerEnd = toolEnd;
        cornerEnd.x = cornerX;
        cornerEnd.y = cornerY;
        float length = StraightPathLength(corner ? cornerEnd : currentPosition, toolEnd);
        if (corner)
          length += ArcPathLength(currentPosition.x, currentPosition.y, currentPosition.z, px, py,
                                  turn, cornerX, cornerY, currentPosition.z);
        feedRate = InverseTimeFeed(length);
      }
      // The arc stays at the current height and already takes the rotary axes to their end values,
      // which leaves the change in Z to the straight move that follows. A rapid move skips the arc
      // and goes directly to the tool end.
      if (corner) {
        if (int32_t result = EmitPlaneArc(cornerX, cornerY, px, py, turn, currentPosition.z,
                                          end.a, end.b, end.c))
          return result;
      }
      if (int32_t result = EmitFeedMove(toolEnd, feedRate)) return result;
    }
  }
  currentPosition = toolEnd;
  state_.programX = end.x;
  state_.programY = end.y;
  return kGcContinue;
}

// Sends a probe move as an ordinary feed move after checking the modes it cannot work with. The
// end point is computed after the compensation check, so it is based on the true current position.
int32_t GcInterpreter::MoveProbe() {
  const GcBlock& block = state_.block;
  if (!block.xFlag && !block.yFlag && !block.zFlag) return kGcXYZWordsAllMissingWithG38_2;
  if (feedMode == GcFeedMode::InverseTime) return kGcCannotProbeInInverseTimeFeedMode;
  if (compensationSide != GcCompensation::Off) return kGcCannotProbeWithCutterRadiusCompOn;
  if (feedRate == 0) return kGcCannotProbeWithZeroFeedRate;
  const Position end = ComputeEndPoint();
  if (end.a != currentPosition.a || end.b != currentPosition.b || end.c != currentPosition.c)
    return kGcCannotMoveRotaryAxesDuringProbing;
  // 0.254 mm and 0.01 inch are the same distance. The test uses the straight distance in X, Y and
  // Z, since the rotary axes are already known to stand still.
  const float minimum = lengthUnit == GcMillimetre ? 0.254f : 0.01f;
  if ((end.XYZ() - currentPosition.XYZ()).Length() < minimum) return kGcStartPointTooCloseToProbePoint;
  if (int32_t result = EmitFeedMove(end, feedRate)) return result;
  // Set after the move has been accepted, so a refused probe leaves neither a pending probe nor a
  // changed motion mode. Unlike the straight moves, this method does not advance currentPosition
  // to the end point.
  state_.probePending = true;
  state_.motionMode = 382;
  return kGcContinue;
}
