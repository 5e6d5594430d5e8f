// Canned cycles G81 to G89 in the three planes: a rapid approach to the
// clearance plane, the cycle's own moves down to the bottom and back, repeated
// L times. The cycle axis is the plane's third axis.

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"

namespace {

// One cycle block may expand into at most this many nodes: a repeat count or
// a peck depth far beyond any real drilling pattern is refused, not run.
constexpr std::size_t kMaxCycleNodes = 100000;

}  // namespace

int32_t GcInterpreter::CycleMove(bool rapid, float first, float second, float third) {
  Position p = currentPosition;
  switch (plane) {
    case 1:  // YZ
      p.x = third;
      p.y = first;
      p.z = second;
      break;
    case 2:  // XZ
      p.x = second;
      p.y = third;
      p.z = first;
      break;
    default:
      p.x = first;
      p.y = second;
      p.z = third;
      break;
  }
  return rapid ? EmitRapidMove(p) : EmitFeedMove(p, feedRate);
}

int32_t GcInterpreter::CycleSpindle(int32_t state) {
  return EmitSpindle(state, state_.block.lineNumber);
}

int32_t GcInterpreter::RunCannedCycle(int32_t code) {
  const GcBlock& block = state_.block;
  const bool firstCall = state_.motionMode != code;
  float clearance;
  if (block.rFlag)
    clearance = block.r;
  else if (!firstCall)
    clearance = state_.cycleR;
  else
    return 146;
  if (block.l == 0) return 42;
  const int32_t repeats = block.l == -1 ? 1 : block.l;

  // The plane's first, second and third (cycle) axes.
  float first, second, third;
  bool firstGiven, secondGiven, thirdGiven;
  float firstWord, secondWord, thirdWord;
  int32_t missingThird, bottomAbove;
  switch (plane) {
    case 0:
      first = currentPosition.x, second = currentPosition.y, third = currentPosition.z;
      firstGiven = block.xFlag, secondGiven = block.yFlag, thirdGiven = block.zFlag;
      firstWord = block.x, secondWord = block.y, thirdWord = block.z;
      missingThird = 195, bottomAbove = 150;
      break;
    case 1:
      first = currentPosition.y, second = currentPosition.z, third = currentPosition.x;
      firstGiven = block.yFlag, secondGiven = block.zFlag, thirdGiven = block.xFlag;
      firstWord = block.y, secondWord = block.z, thirdWord = block.x;
      missingThird = 191, bottomAbove = 148;
      break;
    case 2:
      first = currentPosition.z, second = currentPosition.x, third = currentPosition.y;
      firstGiven = block.zFlag, secondGiven = block.xFlag, thirdGiven = block.yFlag;
      firstWord = block.z, secondWord = block.x, thirdWord = block.y;
      missingThird = 194, bottomAbove = 149;
      break;
    default: return 34;
  }
  if (firstCall && !thirdGiven) return missingThird;
  const float bottomWritten = thirdGiven ? thirdWord : state_.cycleZ;

  float r, bottom, holeFirst, holeSecond, stepFirst = 0, stepSecond = 0;
  if (distanceMode == 0) {
    r = clearance;
    bottom = bottomWritten;
    holeFirst = firstGiven ? firstWord : first;
    holeSecond = secondGiven ? secondWord : second;
  } else if (distanceMode == 1) {
    r = third + clearance;
    bottom = r + bottomWritten;
    holeFirst = first;
    holeSecond = second;
    stepFirst = firstGiven ? firstWord : 0;
    stepSecond = secondGiven ? secondWord : 0;
  } else {
    return 31;
  }
  if (bottom > r) return bottomAbove;

  // Values a later call of the same cycle may omit.
  float dwell = state_.cycleP, peck = state_.cycleQ;
  float offsetFirst = state_.cycleI, offsetSecond = state_.cycleJ, middle = state_.cycleK;
  const bool givenP = block.p != -1, givenQ = block.q != -1;
  if (givenP) dwell = block.p;
  if (givenQ) peck = block.q;
  // G87's offsets and middle height come from the centre words of the plane.
  const bool centreGiven[3] = {plane == 0 ? block.iFlag : plane == 1 ? block.jFlag : block.kFlag,
                               plane == 0 ? block.jFlag : plane == 1 ? block.kFlag : block.iFlag,
                               plane == 0 ? block.kFlag : plane == 1 ? block.iFlag : block.jFlag};
  const float centreWord[3] = {plane == 0 ? block.i : plane == 1 ? block.j : block.k,
                               plane == 0 ? block.j : plane == 1 ? block.k : block.i,
                               plane == 0 ? block.k : plane == 1 ? block.i : block.j};
  if (centreGiven[0]) offsetFirst = centreWord[0];
  if (centreGiven[1]) offsetSecond = centreWord[1];
  if (centreGiven[2]) middle = centreWord[2];

  float oldZ = third;
  if (oldZ < r) {
    if (int32_t result = CycleMove(true, first, second, r)) return result;
    oldZ = r;
  }
  const float clearZ = state_.retractMode == 1 ? oldZ : r;
  const float peckClearance = lengthUnit == GcMillimetre ? 0.25399998f : 0.01f;
  const std::size_t nodesBefore = document_->size();
  const int32_t spindle = spindleState;

  for (int32_t hole = 0; hole < repeats; ++hole) {
    if (document_->size() - nodesBefore > kMaxCycleNodes) return 66;
    holeFirst += stepFirst;
    holeSecond += stepSecond;
    const float hf = holeFirst, hs = holeSecond;
    if (int32_t result = CycleMove(true, hf, hs, oldZ)) return result;
    if (oldZ != r) {
      if (int32_t result = CycleMove(true, hf, hs, r)) return result;
    }
    int32_t result = 0;
    auto feed = [&](float z) { return result ? result : (result = CycleMove(false, hf, hs, z)); };
    auto rapid = [&](float z) { return result ? result : (result = CycleMove(true, hf, hs, z)); };
    auto rapidAt = [&](float f, float s, float z) {
      return result ? result : (result = CycleMove(true, f, s, z));
    };
    auto spindleNode = [&](int32_t state) {
      return result ? result : (result = CycleSpindle(state));
    };
    switch (code) {
      case 810:
        feed(bottom);
        rapid(clearZ);
        break;
      case 820:
        if (!givenP && firstCall) return 73;
        feed(bottom);
        rapid(clearZ);
        break;
      case 830: {
        if (!givenQ && firstCall) return 143;
        for (float depth = r - peck; depth > bottom && result == 0; depth -= peck) {
          if (document_->size() - nodesBefore > kMaxCycleNodes) return 66;
          feed(depth);
          rapid(clearZ);
          rapid(depth + peckClearance);
        }
        feed(bottom);
        rapid(clearZ);
        break;
      }
      case 840:
        if (spindle != 1) return 157;
        feed(bottom);
        spindleNode(0);
        spindleNode(2);
        feed(clearZ);
        spindleNode(0);
        spindleNode(1);
        break;
      case 850:
        feed(bottom);
        feed(clearZ);
        break;
      case 860:
        if (!givenP && firstCall) return 74;
        if (spindle == 0) return 158;
        feed(bottom);
        spindleNode(0);
        rapid(clearZ);
        spindleNode(spindle);
        break;
      case 870: {
        // The refusal names the missing letter, whichever plane it serves in.
        if (firstCall && !block.iFlag) return 87;
        if (firstCall && !block.jFlag) return 90;
        if (firstCall && !block.kFlag) return 93;
        if (spindle == 0) return 159;
        const float of = hf + offsetFirst, os = hs + offsetSecond;
        const float middleZ = distanceMode == 1 ? middle + bottom : middle;
        rapidAt(of, os, r);
        spindleNode(0);
        rapidAt(of, os, bottom);
        rapid(bottom);
        spindleNode(spindle);
        feed(middleZ);
        feed(bottom);
        spindleNode(0);
        rapidAt(of, os, bottom);
        rapidAt(of, os, clearZ);
        rapid(clearZ);
        spindleNode(spindle);
        break;
      }
      case 880:
        if (!givenP && firstCall) return 75;
        if (spindle == 0) return 160;
        feed(bottom);
        spindleNode(0);
        spindleNode(spindle);
        break;
      case 890:
        if (!givenP && firstCall) return 76;
        feed(bottom);
        feed(clearZ);
        break;
      default: return 36;
    }
    if (result) return result;
    oldZ = clearZ;
  }

  switch (plane) {
    case 1:
      currentPosition.y = holeFirst, currentPosition.z = holeSecond, currentPosition.x = clearZ;
      break;
    case 2:
      currentPosition.z = holeFirst, currentPosition.x = holeSecond, currentPosition.y = clearZ;
      break;
    default:
      currentPosition.x = holeFirst, currentPosition.y = holeSecond, currentPosition.z = clearZ;
      break;
  }
  state_.cycleZ = bottomWritten;
  state_.cycleP = dwell;
  state_.cycleQ = peck;
  state_.cycleI = offsetFirst;
  state_.cycleJ = offsetSecond;
  state_.cycleK = middle;
  state_.cycleL = repeats;
  state_.cycleR = clearance;
  state_.motionMode = code;
  return 0;
}
