// Executing a parsed block against the modal state: feed, speed, tools, spindle,
// coolant and overrides, the modal G codes, the group-0 codes and the stops.

#include "gcode/GcInterpreter.h"

namespace {

// Parameters the interpreter keeps for itself (a program reaches only 1 to 127).
constexpr int32_t kG28Home = 5161;
constexpr int32_t kG30Home = 5181;
// G92 writes the axis offsets here and G92.3 reads them back. G92.1 overwrites them with zeros,
// while G92.2 leaves them for a later G92.3.
constexpr int32_t kG92Offsets = 5211;
constexpr int32_t kActiveSystem = 5220;
// Offsets of coordinate system n (1 to 9) start at 5201 + 20 n.
constexpr int32_t CoordinateSystemParameters(int32_t n) { return 5201 + 20 * n; }

}  // namespace

// Applies the words in a fixed order, whatever their order in the line: settings first, then G
// codes with any motion, then the stop. In M3 G1 X10 the spindle is therefore on before the move.
// Codes are indexed by modal group, hold ten times the G number, and are -1 when absent.
int32_t GcInterpreter::RunBlock() {
  const GcBlock& block = state_.block;
  if (block.hasComment) {
    std::string_view text = block.comment;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (int32_t result = EmitComment(text)) return result;
  }
  // The feed mode is settled before F is read, so G93 F2 does not store 2 as an ordinary feed.
  switch (block.g[5]) {
    case -1: break;
    case 930: feedMode = GcFeedMode::InverseTime; break;
    case 940: feedMode = GcFeedMode::UnitsPerMinute; break;
    default: return kGcInternalError12;
  }
  // In inverse time F stays in the block and each move computes its own feed.
  if (block.f != -1 && feedMode != GcFeedMode::InverseTime) feedRate = block.f;
  if (block.s != -1) {
    if (int32_t result = EmitSpindleSpeed(block.s)) return result;
    spindleSpeed = block.s;
  }
  // T only selects; the tool in use changes at M6. Selection comes first, so T3 M6 in one line
  // loads slot 3.
  if (block.t != -1) {
    if (block.t > kGcToolSlots - 1) return kGcSelectedToolSlotNumberTooLarge;
    selectedToolSlot = block.t;
  }
  if (block.m[6] == 6) {
    currentToolSlot = selectedToolSlot;
    // The change marks the spindle as off without emitting a spindle node.
    spindleState = SpindleOff;
  }
  switch (block.m[7]) {
    case 3:
    case 4:
    case 5: {
      const SpindleState state =
          block.m[7] == 3 ? SpindleClockwise : block.m[7] == 4 ? SpindleCounterClockwise : SpindleOff;
      // The state follows only when the emission succeeds. The line number ties the node to its
      // block.
      if (int32_t result = EmitSpindle(state, block.lineNumber)) return result;
      spindleState = state;
      break;
    }
    default: break;
  }
  switch (block.m[8]) {
    case 7: mist = true; break;
    case 8: flood = true; break;
    // M7 and M8 each leave the other coolant alone, but M9 ends both.
    case 9: mist = flood = false; break;
    default: break;
  }
  switch (block.m[9]) {
    case 48: feedOverride = speedOverride = true; break;
    case 49: feedOverride = speedOverride = false; break;
    default: break;
  }
  // Motion comes before the stop code, so a move written in the same line as M2 is made before the
  // state is reset.
  if (int32_t result = ApplyGCodes()) return result;
  if (block.m[4] != -1) {
    // The program end arrives as a nonzero result and is returned here, ahead of the probe check.
    if (int32_t result = ApplyStopCode()) return result;
  }
  return state_.probePending ? kGcStop : kGcContinue;
}

// Applies the modal groups so that a move in the same line already sees the new plane, units,
// offsets and distance mode. Motion comes last for that reason; an error on the way returns at
// once and keeps the changes already made.
int32_t GcInterpreter::ApplyGCodes() {
  const GcBlock& block = state_.block;
  // Read once, before G40 is handled: G40 G18 in one line is still refused while compensation is
  // on.
  const bool compensation = compensationSide != GcCompensation::Off;
  // G4: the dwell leaves nothing in the document.
  switch (block.g[2]) {
    case -1: break;
    case 170: plane = GcPlane::XY; break;
    case 180:
      if (compensation) return kGcCannotUseXzPlaneWithCutterRadiusComp;
      plane = GcPlane::XZ;
      break;
    case 190:
      if (compensation) return kGcCannotUseYzPlaneWithCutterRadiusComp;
      plane = GcPlane::YZ;
      break;
    default: return kGcInternalError3;
  }
  if (block.g[6] != -1) {
    if (compensation) return kGcCannotChangeUnitsWithCutterRadiusComp;
    GcLengthUnits unit;
    if (block.g[6] == 200)
      unit = GcInch;
    else if (block.g[6] == 210)
      unit = GcMillimetre;
    else
      return kGcInternalError4;
    // Naming the active unit again must not scale the held positions a second time.
    if (unit != lengthUnit) {
      // Positions already held follow the new unit; coordinates and feeds the
      // program writes reach the document in its own unit, unconverted.
      const float factor = unit == GcInch ? (lengthUnit == GcCentimetre ? 10.0f / 25.4f : 0.03937008f)
                                          : UnitDivisor();
      // A held X of 2 inches becomes 50.8 on a change to millimetres. A, B and C are left out
      // because they are angles, not lengths.
      for (Position* p : {&currentPosition, &axisOffsets, &originOffsets}) {
        p->x *= factor;
        p->y *= factor;
        p->z *= factor;
      }
      lengthUnit = unit;
    }
  }
  switch (block.g[7]) {
    case -1: break;
    case 400:
      compensationSide = GcCompensation::Off;
      // Forgetting the contour point makes the next compensated arc a first move again, starting
      // from where the tool really is.
      state_.UnsetProgramPoint();
      break;
    case 410:
    case 420:
      if (int32_t result =
              EnableCutterCompensation(block.g[7] == 410 ? GcCompensation::Left : GcCompensation::Right))
        return result;
      break;
    default: return kGcInternalError7;
  }
  switch (block.g[8]) {
    case -1: break;
    case 490:
      // Nothing moves; only the Z reading changes, giving back what G43 took off.
      currentPosition.z += toolLengthOffset;
      toolLengthOffset = 0;
      break;
    case 430: {
      if (block.h == -1) return kGcOffsetIndexMissing;
      const float length = tools[block.h].length;
      // Applies just the difference between the old and the new length. At Z 100 without an
      // offset, a length of 50 gives Z 50; changing to a length of 30 then gives Z 70.
      currentPosition.z += toolLengthOffset - length;
      toolLengthOffset = length;
      break;
    }
    default: return kGcInternalError8;
  }
  if (block.g[12] != -1) {
    if (int32_t result = SelectCoordinateSystem(block.g[12])) return result;
  }
  switch (block.g[13]) {
    case -1: break;
    case 610: pathControlMode = GcPathControl::ExactStop; break;
    case 611: pathControlMode = GcPathControl::ExactPath; break;
    case 640: pathControlMode = GcPathControl::Continuous; break;
    default: return kGcInternalError10;
  }
  switch (block.g[3]) {
    case -1: break;
    case 900: distanceMode = GcDistanceMode::Absolute; break;
    case 910: distanceMode = GcDistanceMode::Incremental; break;
    case 901: arcCentreMode = GcDistanceMode::Absolute; break;
    case 911: arcCentreMode = GcDistanceMode::Incremental; break;
    default: return kGcInternalError11;
  }
  switch (block.g[10]) {
    case -1: break;
    case 980: state_.retractMode = GcRetract::OldZ; break;
    case 990: state_.retractMode = GcRetract::RPlane; break;
    default: return kGcInternalError13;
  }
  switch (block.g[0]) {
    case -1:
    case 40:
    case 530: break;
    case 100:
      if (int32_t result = SetCoordinateSystemOffsets()) return result;
      break;
    case 280:
    case 281:
    case 300:
      if (int32_t result = MoveHome(block.g[0])) return result;
      break;
    case 920:
    case 921:
    case 922:
    case 923:
      if (int32_t result = ApplyG92Offsets(block.g[0])) return result;
      break;
    default: return kGcInternalError9;
  }
  if (block.motionToApply != -1) return ApplyMotion(block.motionToApply);
  return kGcContinue;
}

// Sets the side and radius used by later moves and emits nothing. The stored radius is never
// negative, because the sign is turned into a change of side.
int32_t GcInterpreter::EnableCutterCompensation(GcCompensation side) {
  const GcBlock& block = state_.block;
  if (plane != GcPlane::XY) return kGcCannotTurnCutterRadiusCompOnOutOfXyPlane;
  if (compensationSide != GcCompensation::Off) return kGcCannotTurnCutterRadiusCompOnWhenOn;
  const int32_t slot = block.d != -1 ? block.d : currentToolSlot;
  // P is a radius and takes precedence over the tool table, which holds diameters. G41 P-2 ends as
  // radius 2 on the right.
  const float radius = block.p != -1 ? block.p : tools[slot].diameter / 2;
  compensationRadius = radius < 0 ? -radius : radius;
  // A negative radius cuts on the other side.
  if (radius < 0) side = side == GcCompensation::Left ? GcCompensation::Right : GcCompensation::Left;
  compensationSide = side;
  return kGcContinue;
}

// Changes the origin without moving the tool: the position is taken back to what it is without the
// old origin, then expressed from the new one. A reading of 10 with origin 100 becomes 80 with
// origin 30.
void GcInterpreter::ChangeOriginOffsets(const Position& offsets) {
  currentPosition += originOffsets;
  originOffsets = offsets;
  currentPosition -= originOffsets;
  programOrigin = originOffsets + axisOffsets;
}

int32_t GcInterpreter::SelectCoordinateSystem(int32_t code) {
  int32_t system;
  switch (code) {
    case 540: system = 1; break;
    case 550: system = 2; break;
    case 560: system = 3; break;
    case 570: system = 4; break;
    case 580: system = 5; break;
    case 590: system = 6; break;
    case 591: system = 7; break;
    case 592: system = 8; break;
    case 593: system = 9; break;
    default: return kGcInternalError15;
  }
  // The active system needs no reload, since SetCoordinateSystemOffsets applies changes to it
  // directly.
  if (system == coordinateSystem) return kGcContinue;
  coordinateSystem = system;
  StoreParameter(kActiveSystem, static_cast<float>(system));
  // G55 is system 2, whose offsets start at parameter 5241.
  ChangeOriginOffsets(ReadParameterPosition(CoordinateSystemParameters(system)));
  return kGcContinue;
}

int32_t GcInterpreter::SetCoordinateSystemOffsets() {
  const GcBlock& block = state_.block;
  // The parser has checked that P names a system 1 to 9.
  const int32_t system = static_cast<int32_t>(static_cast<double>(block.p) + 0.0001);
  const int32_t first = CoordinateSystemParameters(system);
  const bool given[6] = {block.xFlag, block.yFlag, block.zFlag, block.aFlag, block.bFlag, block.cFlag};
  const float values[6] = {block.x, block.y, block.z, block.a, block.b, block.c};
  Position offsets;
  for (int axis = 0; axis < Position::kAxes; ++axis) {
    if (given[axis]) {
      StoreParameter(first + axis, values[axis]);
      offsets[axis] = values[axis];
    } else {
      // An axis not named in the block keeps its stored offset, so the position is complete if it
      // has to be applied below.
      offsets[axis] = FetchParameter(first + axis);
    }
  }
  // For another system only the parameters change; they take effect when it is selected.
  if (system == coordinateSystem) ChangeOriginOffsets(offsets);
  return kGcContinue;
}

// Goes to the programmed point first and then to the stored home position, both as rapid moves.
// currentPosition changes only after both have been emitted.
int32_t GcInterpreter::MoveHome(int32_t code) {
  const Position end = ComputeEndPoint();
  if (compensationSide != GcCompensation::Off) return kGcCannotUseG28OrG30WithCutterRadiusComp;
  if (int32_t result = EmitRapidMove(end)) return result;
  Position target = ReadParameterPosition(code == 300 ? kG30Home : kG28Home);
  // Home is stored free of offsets, so they are subtracted to get program coordinates. Home Z 0
  // with an origin of 20 and a tool length of 50 becomes Z -70.
  target -= originOffsets + axisOffsets;
  target.z -= toolLengthOffset;
  if (int32_t result = EmitRapidMove(target)) return result;
  currentPosition = target;
  return kGcContinue;
}

int32_t GcInterpreter::ApplyG92Offsets(int32_t code) {
  const GcBlock& block = state_.block;
  if (compensationSide != GcCompensation::Off) return kGcCannotChangeAxisOffsetsWithCutterRadiusComp;
  switch (code) {
    case 920: {
      const bool given[6] = {block.xFlag, block.yFlag, block.zFlag,
                             block.aFlag, block.bFlag, block.cFlag};
      const float values[6] = {block.x, block.y, block.z, block.a, block.b, block.c};
      for (int axis = 0; axis < Position::kAxes; ++axis) {
        if (!given[axis]) continue;
        // The sum of position and offset stays the same, so the tool stays put. At X 10 with no
        // offset, G92 X3 gives offset 7 and position 3. The offset must be worked out before the
        // position is overwritten.
        axisOffsets[axis] = currentPosition[axis] + axisOffsets[axis] - values[axis];
        currentPosition[axis] = values[axis];
      }
      programOrigin = originOffsets + axisOffsets;
      StoreParameterPosition(kG92Offsets, axisOffsets);
      return kGcContinue;
    }
    case 921:
    case 922:
      // The offsets go back into the position before they are cleared; in the other order the tool
      // would seem to jump.
      currentPosition += axisOffsets;
      programOrigin = originOffsets;
      axisOffsets = Position();
      if (code == 921) StoreParameterPosition(kG92Offsets, Position());
      return kGcContinue;
    case 923: {
      const Position stored = ReadParameterPosition(kG92Offsets);
      // Swaps the offsets in force for the stored ones: the old are added back before the stored
      // are taken off.
      currentPosition = currentPosition + axisOffsets - stored;
      axisOffsets = stored;
      programOrigin = originOffsets + axisOffsets;
      return kGcContinue;
    }
    default: return kGcInternalError14;
  }
}

int32_t GcInterpreter::ApplyStopCode() {
  switch (state_.block.m[4]) {
    case 0:
    case 1:
    case 60: return kGcContinue;
    case 2:
    case 30:
      // Must come before the offsets are zeroed, so that the position still names the same place
      // once there are none.
      currentPosition += originOffsets + axisOffsets;
      coordinateSystem = 1;
      originOffsets = Position();
      axisOffsets = Position();
      programOrigin = originOffsets;
      plane = GcPlane::XY;
      distanceMode = GcDistanceMode::Absolute;
      arcCentreMode = GcDistanceMode::Incremental;
      feedMode = GcFeedMode::UnitsPerMinute;
      feedOverride = speedOverride = true;
      compensationSide = GcCompensation::Off;
      state_.UnsetProgramPoint();
      // A spindle already off gets no second node.
      if (spindleState != SpindleOff) {
        // The torch goes off at the end of the program; the node belongs to no line.
        if (int32_t result = EmitSpindle(SpindleOff, 0)) return result;
        spindleState = SpindleOff;
      }
      // G1 is the motion mode left after the end of the program.
      state_.motionMode = 10;
      mist = flood = false;
      return kGcProgramEnd;
    default: return kGcInternalError16;
  }
}
