// Switching the torch at a point of a path. Plasma senses the plate (or goes
// to the pierce height), lights, waits the pierce time and drops to the cut
// height; oxy-fuel heats at the preheat height, then pierces and cuts with
// their outputs, each step held until the operator screen releases it; off is
// the same in every mode: torch off, then up to the safe height. The
// operator's torch switch, manual cut and height sensing use the same pieces.
// Everything here is queued; nothing waits for the board.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Log.h"
#include "motion/MotionController.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"

namespace {

// The oxy-fuel waits hold the board until the operator screen, which counts
// the preheat and pierce times down, releases them (UpdateConfig with flag).
constexpr uint32_t kHeldWaitMs = 10'000'000;
constexpr int32_t kDelayPierce = 0;
constexpr int32_t kDelayPreheatWait = 1;
constexpr int32_t kDelayPierceWait = 2;
constexpr uint32_t kOxySettleMs = 200;

}  // namespace

bool MotionController::MoveZSafe(int32_t line, const Position& point, bool on, float cutLength) {
  // A program jog moves over the parts without ever lighting the torch.
  if (programJog.load()) return true;
  ZuInterface* link = Link();
  if (link == nullptr) return false;
  const Position offset = params_.ProgramOffset.Get();
  const float traverse = params_.TraverseMaxFeedRate.Get();

  if (!on) {
    ItemTrace("Spindle off epz %f, safez %f, offz %f\n", static_cast<double>(point.z),
               static_cast<double>(params_.SafeZ.Get()), static_cast<double>(offset.z));
    if (!link->Spindle(line + 1, false, 0.0f, true)) return false;
    // The oxy-fuel gases go off with the flame.
    for (const OutputPin& pin : CutOutputs()) {
      if (!link->SetOutput(line + 1, pin.pin, pin.polarity, false, true)) return false;
    }
    torchOn = false;
    ItemTrace("MoveZSafe offset z %f\n", static_cast<double>(offset.z));
    Position up = point;
    up.z = params_.SafeZ.Get() - offset.z;
    return MoveTo(line + 1, up, traverse, false);
  }

  Position at = point;
  switch (static_cast<MachineModes>(params_.MachineMode.Get())) {
    case MachineModes::Vavere: {
      if (params_.TouchSensorEnabled.Get()) {
        // A pierce close to the previous probed one may skip the full
        // probe: the board then trusts the plate height it found there.
        const Point here(at.x, at.y);
        const bool nearPrevious = params_.TouchOptimizeEnable.Get() && probedValid.load() &&
                                  (here - probedPoint).Length() <= params_.TouchMaximumDistance.Get();
        Position target = at;
        target.z = 0.0f;
        if (!link->ProbeTo(line, target + offset, nearPrevious, true)) return false;
        probedPoint = here;
        probedValid = true;
      } else {
        at.z = params_.PierceHeight.Get();
        if (!MoveTo(line, at, traverse, false)) return false;
      }
      if (!link->Spindle(line, true, cutLength, true)) return false;
      torchOn = true;
      if (!link->Delay(line, Milliseconds(params_.PierceTime.Get()), kDelayPierce, true)) return false;
      at = point;
      ApplyTorchHeight(at);
      return MoveTo(line, at, traverse, false);
    }
    case MachineModes::Oxycut: {
      const float plateTop = params_.PlateTopZ.Get();
      at.z = plateTop + params_.OxyCutPreHeatHeight.Get();
      if (!MoveTo(line, at, traverse, false)) return false;
      if (!link->Spindle(line, true, cutLength, true)) return false;
      torchOn = true;
      if (params_.SimulationMode.Get()) return true;
      if (!link->Delay(line, kHeldWaitMs, kDelayPreheatWait, true)) return false;
      at.z = plateTop + params_.OxyCutPierceHeight.Get();
      if (!MoveTo(line, at, traverse, false)) return false;
      if (!link->SetOutput(line, params_.OxyPierceOutput.Get().pin, false, true, true)) return false;
      if (!link->Delay(line, kHeldWaitMs, kDelayPierceWait, true)) return false;
      at.z = plateTop + params_.OxyCutCuttingHeight.Get();
      if (!MoveTo(line, at, traverse, false)) return false;
      if (!link->SetOutput(line, params_.OxyCuttingOutput.Get().pin, false, true, true)) return false;
      return link->Delay(line, kOxySettleMs, kDelayPierce, true);
    }
    default:
      if (!link->Spindle(line, true, cutLength, true)) return false;
      torchOn = true;
      return true;
  }
}

bool MotionController::DoSetTorch(bool on) {
  ZuInterface* link = Link();
  if (link == nullptr) return false;
  // A torch the operator lights after a stop is his, not the stop's.
  if (on) torchOutOwed_ = false;
  if (on && static_cast<MachineModes>(params_.MachineMode.Get()) == MachineModes::Oxycut) {
    // The preheat and pierce hold the board for as long as the operator takes
    // to release them.
    if (!RunSequence([this] { return MoveZSafe(-1, params_.CurrentPosition.Get(), true, 0.0f); })) return false;
    execute_.cuts = true;
    return true;
  }
  if (!link->Spindle(-1, on, 0.0f, true)) return false;
  if (!on && !CutOutputsOff()) return false;
  torchOn = on;
  handOffQueued_ = !on && torchLitByHand.load();
  if (on) torchLitByHand = true;
  return true;
}

bool MotionController::TorchLitByHand() const {
  if (!torchLitByHand.load()) return false;
  if (!handOffQueued_.load()) return true;
  // A command leaves the queue only once the board took it, so an empty
  // queue holds the off no more.
  const ZuInterface* link = Link();
  return link == nullptr || !link->IsQueueEmpty();
}

bool MotionController::TorchOffNow() {
  ZuInterface* link = Link();
  if (link == nullptr) return false;
  // Direct, not queued: whatever the board is doing, the torch goes out now.
  torchOn = false;
  torchLitByHand = false;
  const bool out = link->Spindle(-1, false, 0.0f, false);
  return CutOutputsOff() && out;
}

std::vector<OutputPin> MotionController::CutOutputs() const {
  std::vector<OutputPin> pins;
  for (const OutputPin& pin : {params_.OxyPierceOutput.Get(), params_.OxyCuttingOutput.Get()}) {
    if (pin.pin != 0) pins.push_back(pin);
  }
  return pins;
}

bool MotionController::BoardTorchLit() const {
  if (params_.ArcOnState.Get()) return true;
  if (static_cast<MachineModes>(params_.MachineMode.Get()) == MachineModes::Oxycut && params_.OxyCutState.Get() != 0)
    return true;
  const uint32_t outputs = params_.OutputsState.Get();
  std::vector<OutputPin> pins = CutOutputs();
  pins.push_back(params_.TorchSpindleOutput.Get());
  return std::any_of(pins.begin(), pins.end(), [outputs](const OutputPin& pin) {
    return pin.pin >= 1 && pin.pin <= 32 && ((outputs >> (pin.pin - 1)) & 1u) != 0;
  });
}

bool MotionController::CutOutputsOff() {
  ZuInterface* link = Link();
  if (link == nullptr) return false;
  bool off = true;
  for (const OutputPin& pin : CutOutputs()) {
    off = link->SetOutput(-1, pin.pin, pin.polarity, false, false) && off;
  }
  return off;
}

bool MotionController::DoManualCut(const Position& target) {
  if (manualCutGuard_) return false;
  ZuInterface* link = Link();
  if (link == nullptr) return false;
  // Its travel to the cut's start would be lit.
  if (TorchLitByHand()) return false;
  if (!WithinBounds(target + params_.ProgramOffset.Get())) return false;
  manualCutGuard_ = true;
  timedRun_ = false;  // a manual cut is no part of the program's time
  torchLitByHand = false;
  struct Release {
    bool& guard;
    ~Release() { guard = false; }
  } release{manualCutGuard_};
  torchOn = false;
  probedValid = false;

  bool queued = RiseToSafeZ();
  queued = queued && MoveZSafe(0, params_.CurrentPosition.Get(), true, 0.0f);
  Position cut = target;
  ApplyTorchHeight(cut);
  queued = queued && MoveTo(-1, cut, params_.CuttingFeedRate.Get(), true);
  queued = queued && MoveZSafe(0, target, false, 0.0f);
  if (queued && EnterExecute(false)) {
    execute_.cuts = true;
    return true;
  }
  // The rise and a lit torch must not stay queued while the controller
  // reports Idle.
  DebugTrace("ManualCut: the cut could not be queued; queue dropped\n");
  if (!link->Stop()) OnCommandFailed();
  torchOn = false;
  return false;
}

bool MotionController::DoStartIHS() {
  ZuInterface* link = Link();
  if (link == nullptr) return false;
  const Position offset = params_.ProgramOffset.Get();
  Position target = params_.CurrentPosition.Get();
  target.z = 0.0f;
  // Probing towards a program origin that is not at machine zero asks the
  // board for its touch sequence; a NaN offset counts as not zero.
  const bool probeFlag = !(offset.z == 0.0f);
  return RunSequence([&] { return link->ProbeTo(0, target + offset, probeFlag, true); });
}

bool MotionController::RunSequence(const std::function<bool()>& queue) {
  ZuInterface* link = Link();
  if (link == nullptr) return false;
  timedRun_ = false;  // no part of the program's time
  // Busy before the first command goes out: nothing asked mid-sequence slips
  // in before it.
  if (!EnterExecute(false)) return false;
  if (queue()) return true;
  DebugTrace("RunSequence: the sequence could not be queued; queue dropped\n");
  if (!link->Stop()) OnCommandFailed();
  torchOn = false;
  return false;
}
