// Canned cycles G81 to G89 in the three planes: a rapid approach to the
// clearance plane, the cycle's own moves down to the bottom and back, repeated
// L times. The cycle axis is the plane's third axis.

#include <iterator>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"

namespace {

// One cycle block may expand into at most this many nodes: a repeat count or
// a peck depth far beyond any real drilling pattern is refused, not run.
constexpr std::size_t kMaxCycleNodes = 100000;

}  // namespace

// Only the plane's three axes are replaced, in a copy of currentPosition, so a, b and c keep their
// values. currentPosition itself stays as it was until RunCannedCycle updates it after the last
// hole.
int32_t GcInterpreter::CycleMove(bool rapid, float first, float second, float third) {
  Position p = currentPosition;
  const GcPlaneAxes& axes = AxesOf(plane);
  p[axes.first] = first;
  p[axes.second] = second;
  p[axes.third] = third;
  return rapid ? EmitRapidMove(p) : EmitFeedMove(p, feedRate);
}

int32_t GcInterpreter::CycleSpindle(SpindleState state) {
  return EmitSpindle(state, state_.block.lineNumber);
}

int32_t GcInterpreter::RunCannedCycle(int32_t code) {
  const GcBlock& block = state_.block;
  // A first call must supply words that later calls may omit. It is recognised by motionMode,
  // which this method sets only at its end, so the caller must not store the new code there
  // beforehand.
  const bool firstCall = state_.motionMode != code;
  float clearance;
  if (block.rFlag)
    clearance = block.r;
  else if (!firstCall)
    clearance = state_.cycleR;
  else
    return kGcRClearancePlaneUnspecifiedInCycle;
  if (block.l == 0) return kGcCannotDoZeroRepeatsOfCycle;
  // An absent L is -1 and means one pass; unlike R or Q, it is not carried over from the previous
  // call.
  const int32_t repeats = block.l == -1 ? 1 : block.l;

  // The plane's first, second and third (cycle) axes; the refusals name the
  // plane's cycle axis.
  static constexpr int32_t kMissingThird[] = {kGcZValueUnspecifiedInXyPlaneCannedCycle,
                                              kGcXValueUnspecifiedInYzPlaneCannedCycle,
                                              kGcYValueUnspecifiedInXzPlaneCannedCycle};
  static constexpr int32_t kBottomAbove[] = {kGcRLessThanZInCycleInXyPlane, kGcRLessThanXInCycleInYzPlane,
                                             kGcRLessThanYInCycleInXzPlane};
  // These assertions compare lengths only. The order of both tables must also follow the values of
  // plane, which is cast to their index below.
  static_assert(std::size(kMissingThird) == std::size(kGcPlaneAxes));
  static_assert(std::size(kBottomAbove) == std::size(kGcPlaneAxes));
  const GcPlaneAxes& axes = AxesOf(plane);
  const float first = currentPosition[axes.first], second = currentPosition[axes.second],
              third = currentPosition[axes.third];
  const bool firstGiven = block.AxisGiven(axes.first), secondGiven = block.AxisGiven(axes.second),
             thirdGiven = block.AxisGiven(axes.third);
  const float firstWord = block.AxisWord(axes.first), secondWord = block.AxisWord(axes.second),
              thirdWord = block.AxisWord(axes.third);
  const int32_t missingThird = kMissingThird[static_cast<int>(plane)];
  const int32_t bottomAbove = kBottomAbove[static_cast<int>(plane)];
  if (firstCall && !thirdGiven) return missingThird;
  const float bottomWritten = thirdGiven ? thirdWord : state_.cycleZ;

  float r, bottom, holeFirst, holeSecond, stepFirst = 0, stepSecond = 0;
  if (distanceMode == GcDistanceMode::Absolute) {
    r = clearance;
    bottom = bottomWritten;
    holeFirst = firstGiven ? firstWord : first;
    holeSecond = secondGiven ? secondWord : second;
  } else {
    // In incremental mode R counts from the present height and the bottom counts from R: starting
    // at Z10, R-8 Z-5 gives r = 2 and bottom = -3.
    r = third + clearance;
    bottom = r + bottomWritten;
    holeFirst = first;
    holeSecond = second;
    // The step is added before each hole, so from X0 the words X5 L3 drill at 5, 10 and 15. In
    // absolute mode the steps stay 0 and repeats return to the same spot.
    stepFirst = firstGiven ? firstWord : 0;
    stepSecond = secondGiven ? secondWord : 0;
  }
  if (bottom > r) return bottomAbove;

  // Values a later call of the same cycle may omit.
  float dwell = state_.cycleP, peck = state_.cycleQ;
  float offsetFirst = state_.cycleI, offsetSecond = state_.cycleJ, middle = state_.cycleK;
  const bool givenP = block.p != -1, givenQ = block.q != -1;
  if (givenP) dwell = block.p;
  if (givenQ) peck = block.q;
  // G87's offsets and middle height come from the centre words of the plane.
  const bool centreGiven[3] = {block.CentreGiven(axes.first), block.CentreGiven(axes.second),
                               block.CentreGiven(axes.third)};
  const float centreWord[3] = {block.CentreWord(axes.first), block.CentreWord(axes.second),
                               block.CentreWord(axes.third)};
  if (centreGiven[0]) offsetFirst = centreWord[0];
  if (centreGiven[1]) offsetSecond = centreWord[1];
  if (centreGiven[2]) middle = centreWord[2];

  float oldZ = third;
  // A tool below the clearance plane is lifted straight up first, so that it does not travel
  // sideways to the hole at the lower height.
  if (oldZ < r) {
    if (int32_t result = CycleMove(true, first, second, r)) return result;
    oldZ = r;
  }
  // After the lift oldZ is at least r, so the retract height is never below the clearance plane.
  // Starting at 10 with r = 2, OldZ mode retracts to 10 and the other mode to 2.
  const float clearZ = state_.retractMode == GcRetract::OldZ ? oldZ : r;
  // The gap is 0.01 inch expressed in the program's unit, because conversion to millimetres
  // happens only when a move is emitted.
  const float peckClearance = lengthUnit == GcMillimetre ? 0.25399998f : 0.01f;
  const std::size_t nodesBefore = document_->size();
  // The state before the cycle, which G86, G87 and G88 return to after stopping the spindle.
  const SpindleState spindle = spindleState;

  for (int32_t hole = 0; hole < repeats; ++hole) {
    if (document_->size() - nodesBefore > kMaxCycleNodes) return kGcCommandTooLong;
    holeFirst += stepFirst;
    holeSecond += stepSecond;
    const float hf = holeFirst, hs = holeSecond;
    if (int32_t result = CycleMove(true, hf, hs, oldZ)) return result;
    if (oldZ != r) {
      if (int32_t result = CycleMove(true, hf, hs, r)) return result;
    }
    int32_t result = kGcContinue;
    // These helpers share result: after the first failure the later calls do nothing, so a
    // sequence can be written without tests and its first error is returned after the switch.
    auto feed = [&](float z) { return result ? result : (result = CycleMove(false, hf, hs, z)); };
    auto rapid = [&](float z) { return result ? result : (result = CycleMove(true, hf, hs, z)); };
    auto rapidAt = [&](float f, float s, float z) {
      return result ? result : (result = CycleMove(true, f, s, z));
    };
    auto spindleNode = [&](SpindleState state) {
      return result ? result : (result = CycleSpindle(state));
    };
    switch (code) {
      case 810:
        feed(bottom);
        rapid(clearZ);
        break;
      case 820:
        // P is demanded on a first call and remembered, but it adds no node, so the moves are the
        // same as for G81.
        if (!givenP && firstCall) return kGcDwellTimePMissingWithG82;
        feed(bottom);
        rapid(clearZ);
        break;
      case 830: {
        if (!givenQ && firstCall) return kGcQWordMissingWithG83;
        // With r = 2, bottom = -3 and Q2 the pecks reach 0 and -2; the next, -4, would pass the
        // bottom, so the loop ends and the feed after it goes to -3. Each peck retracts fully,
        // then returns by rapid to just above the depth already cut.
        for (float depth = r - peck; depth > bottom && result == kGcContinue; depth -= peck) {
          // The limit is tested per peck as well, since a tiny Q could produce a huge number of
          // nodes within a single hole.
          if (document_->size() - nodesBefore > kMaxCycleNodes) return kGcCommandTooLong;
          feed(depth);
          rapid(clearZ);
          rapid(depth + peckClearance);
        }
        feed(bottom);
        rapid(clearZ);
        break;
      }
      case 840:
        // The tap goes in turning clockwise and must be fed out turning the other way, so the
        // direction is reversed at the bottom and restored at the top.
        if (spindle != SpindleClockwise) return kGcSpindleNotTurningClockwiseInG84;
        feed(bottom);
        spindleNode(SpindleOff);
        spindleNode(SpindleCounterClockwise);
        feed(clearZ);
        spindleNode(SpindleOff);
        spindleNode(SpindleClockwise);
        break;
      case 850:
        feed(bottom);
        feed(clearZ);
        break;
      case 860:
        if (!givenP && firstCall) return kGcDwellTimePMissingWithG86;
        if (spindle == SpindleOff) return kGcSpindleNotTurningInG86;
        feed(bottom);
        spindleNode(SpindleOff);
        rapid(clearZ);
        spindleNode(spindle);
        break;
      case 870: {
        // The refusal names the missing letter, whichever plane it serves in.
        if (firstCall && !block.iFlag) return kGcIWordMissingWithG87;
        if (firstCall && !block.jFlag) return kGcJWordMissingWithG87;
        if (firstCall && !block.kFlag) return kGcKWordMissingWithG87;
        if (spindle == SpindleOff) return kGcSpindleNotTurningInG87;
        const float of = hf + offsetFirst, os = hs + offsetSecond;
        // K counts from the bottom in incremental mode: with bottom = -3, K3 puts the middle
        // height at 0.
        const float middleZ = distanceMode == GcDistanceMode::Incremental ? middle + bottom : middle;
        // The tool goes down beside the hole's centre with the spindle stopped, is centred at the
        // bottom and only then started. After cutting up to the middle height and back, it is
        // stopped and shifted aside again before it is raised.
        rapidAt(of, os, r);
        spindleNode(SpindleOff);
        rapidAt(of, os, bottom);
        rapid(bottom);
        spindleNode(spindle);
        feed(middleZ);
        feed(bottom);
        spindleNode(SpindleOff);
        rapidAt(of, os, bottom);
        rapidAt(of, os, clearZ);
        rapid(clearZ);
        spindleNode(spindle);
        break;
      }
      case 880:
        if (!givenP && firstCall) return kGcDwellTimePMissingWithG88;
        if (spindle == SpindleOff) return kGcSpindleNotTurningInG88;
        feed(bottom);
        spindleNode(SpindleOff);
        spindleNode(spindle);
        break;
      case 890:
        if (!givenP && firstCall) return kGcDwellTimePMissingWithG89;
        feed(bottom);
        feed(clearZ);
        break;
      default: return kGcInternalError22;
    }
    if (result) return result;
    oldZ = clearZ;
  }

  currentPosition[axes.first] = holeFirst;
  currentPosition[axes.second] = holeSecond;
  currentPosition[axes.third] = clearZ;
  // R and Z are kept as written, not as the computed heights, because an incremental call works
  // them out afresh from its own starting height.
  state_.cycleZ = bottomWritten;
  state_.cycleP = dwell;
  state_.cycleQ = peck;
  state_.cycleI = offsetFirst;
  state_.cycleJ = offsetSecond;
  state_.cycleK = middle;
  state_.cycleL = repeats;
  state_.cycleR = clearance;
  state_.motionMode = code;
  return kGcContinue;
}
