// Read and write access to single machine parameters for the views, which
// call most of these every drawn frame. Setters mark a parameter modified
// only when its value changes, so only real changes are stored at exit. A
// setter the board must hear of sets the value and asks the upload of the
// poll thread: the window never waits for the board's answer.

#include <algorithm>

#include "app/presenter/ZuCncPresenter.h"
#include "core/Log.h"
#include "core/MotionTypes.h"
#include "core/Translation.h"
#include "params/CncDb.h"
#include "params/MachineConfig.h"
#include "params/MachineParameters.h"

std::string ZuCncPresenter::GetProgramFileName() { return parameters->ProgramFileName.Get(); }
bool ZuCncPresenter::IsProbeInputActive() { return parameters->IsInputActive(parameters->ProbeInput.Get()); }
bool ZuCncPresenter::IsCollisionInputActive() { return parameters->IsInputActive(parameters->CollisionInput.Get()); }
bool ZuCncPresenter::GetArcOnState() { return parameters->ArcOnState.Get(); }

bool ZuCncPresenter::IsTorchOn() {
    if (static_cast<int32_t>(parameters->MachineMode.Get()) == static_cast<int32_t>(MachineModes::Oxycut))
        return static_cast<int32_t>(parameters->OxyCutState.Get()) != 0;
    const OutputPin pin = parameters->TorchSpindleOutput.Get();
    if (pin.pin >= 1 && pin.pin <= 32)
        return parameters->IsOutputActive(pin);
    // No pin reports the torch: it is lit as far as this program lit it by
    // hand, or while the board reports an arc. A torch switch then offers to
    // put out what may be lit, never to relight it.
    return door.TorchLitByHand() || parameters->ArcOnState.Get();
}

bool ZuCncPresenter::IsLimitActive() {
    for (int axis = 0; axis < 3; ++axis) {
        if (parameters->IsInputActive(parameters->Axes[static_cast<size_t>(axis)].LimitMinusInput.Get()))
            return true;
    }
    return static_cast<int32_t>(parameters->StopFault.Get()) == 3;
}

bool ZuCncPresenter::IsEStopInputActive() { return parameters->IsInputActive(parameters->EStopInput.Get()); }
bool ZuCncPresenter::GetThcEnabled() { return parameters->ThcEnabled.Get(); }
bool ZuCncPresenter::GetTouchSensorEnabled() { return parameters->TouchSensorEnabled.Get(); }
bool ZuCncPresenter::GetLaserEnabled() { return parameters->LaserEnabled.Get(); }
float ZuCncPresenter::GetCuttingFeedRate() { return parameters->CuttingFeedRate.Get(); }
bool ZuCncPresenter::GetKerfEnable() { return parameters->KerfEnable.Get(); }
bool ZuCncPresenter::GetServoOn() { return parameters->ServoOn.Get(); }
float ZuCncPresenter::GetKerf() { return parameters->Kerf.Get(); }
bool ZuCncPresenter::GetTouchOptimizeEnable() { return parameters->TouchOptimizeEnable.Get(); }
float ZuCncPresenter::GetTouchMaximumDistance() { return parameters->TouchMaximumDistance.Get(); }
int32_t ZuCncPresenter::GetStopPositionState() { return static_cast<int32_t>(parameters->StopPositionState.Get()); }
float ZuCncPresenter::GetPierceHeight() { return parameters->PierceHeight.Get(); }
float ZuCncPresenter::GetCuttingHeight() { return parameters->CuttingHeight.Get(); }
float ZuCncPresenter::GetPierceTime() { return parameters->PierceTime.Get(); }
void ZuCncPresenter::SetPierceHeight(float value) { parameters->PierceHeight.Set(value); }
void ZuCncPresenter::SetCuttingHeight(float value) { parameters->CuttingHeight.Set(value); }
void ZuCncPresenter::SetPierceTime(float value) { parameters->PierceTime.Set(value); }
float ZuCncPresenter::GetOxyCutPreHeatHeight() { return parameters->OxyCutPreHeatHeight.Get(); }
float ZuCncPresenter::GetOxyCutPierceHeight() { return parameters->OxyCutPierceHeight.Get(); }
float ZuCncPresenter::GetOxyCutCuttingHeight() { return parameters->OxyCutCuttingHeight.Get(); }
float ZuCncPresenter::GetOxyCutPreHeatTime() { return parameters->OxyCutPreHeatTime.Get(); }
float ZuCncPresenter::GetOxyCutPierceTime() { return parameters->OxyCutPierceTime.Get(); }
float ZuCncPresenter::GetPlateTopZ() { return parameters->PlateTopZ.Get(); }
void ZuCncPresenter::SetOxyCutPreHeatHeight(float value) { parameters->OxyCutPreHeatHeight.Set(value); }
void ZuCncPresenter::SetOxyCutPierceHeight(float value) { parameters->OxyCutPierceHeight.Set(value); }
void ZuCncPresenter::SetOxyCutCuttingHeight(float value) { parameters->OxyCutCuttingHeight.Set(value); }
void ZuCncPresenter::SetOxyCutPreHeatTime(float value) { parameters->OxyCutPreHeatTime.Set(value); }
void ZuCncPresenter::SetOxyCutPierceTime(float value) { parameters->OxyCutPierceTime.Set(value); }
void ZuCncPresenter::SetPlateTopZ(float value) { parameters->PlateTopZ.Set(value); }
Position ZuCncPresenter::GetStopPosition() { return parameters->StopPosition.Get(); }

Position ZuCncPresenter::GetToolPosition() {
    Position p = parameters->CurrentPosition.Get();
    if (GetLaserEnabled()) {
        const Point laser = GetLaserOffset();
        p.x += laser.x;
        p.y += laser.y;
    }
    return p;
}

float ZuCncPresenter::GetCurrentVoltage() { return parameters->CurrentVoltage.Get(); }
float ZuCncPresenter::GetCurrentFeedRate() { return parameters->CurrentFeedRate.Get(); }
float ZuCncPresenter::GetFeedRateOverride() { return static_cast<float>(parameters->FeedRateOverride.Get()); }
float ZuCncPresenter::GetAproximationHeight() { return parameters->AproximationHeight.Get(); }
int32_t ZuCncPresenter::GetMotionState() { return static_cast<int32_t>(parameters->MotionState.Get()); }
void ZuCncPresenter::GetMachineConfig(MachineConfig& config) { parameters->ToConfig(config); }

void ZuCncPresenter::SetSetPointVoltage(float value) {
    parameters->SetPointVoltage.Set(ClampSetPointVoltage(value));
    FollowSetting(door.Ask(asks::UpdateParameters{}));
}

float ZuCncPresenter::GetSetPointVoltage() { return parameters->SetPointVoltage.Get(); }

void ZuCncPresenter::AdjustSetPointVoltage(float delta) {
    SetSetPointVoltage(std::max(10.0f, GetSetPointVoltage() + delta));
}

bool ZuCncPresenter::FindNearestPoint(const Point& point, Point& nearest, float radius) {
    if (radius <= 0.0f)
        radius = parameters->NearestPointThreshold.Get();
    // The poll replaces the cut path as it jogs and starts: the index it
    // published is read, never the one it may be remaking.
    return door.Snapshot().cutPath->PickNearestPoint(point, nearest, radius);
}

bool ZuCncPresenter::IsConnected() { return door.IsConnected(); }
bool ZuCncPresenter::GetSimulationMode() { return parameters->SimulationMode.Get(); }
bool ZuCncPresenter::IsIdle() { return door.IsIdle(); }
Point ZuCncPresenter::GetLaserOffset() { return parameters->LaserOffset.Get(); }
float ZuCncPresenter::GetSafeZ() { return parameters->SafeZ.Get(); }
float ZuCncPresenter::GetVersion() { return static_cast<float>(parameters->Version.Get()) / 100.0f; }
int32_t ZuCncPresenter::GetMachineMode() { return static_cast<int32_t>(parameters->MachineMode.Get()); }
void ZuCncPresenter::SetMachineMode(int32_t mode) { FollowSetting(door.AskSetMachineMode(mode)); }

bool ZuCncPresenter::UpdateConfig(bool flag) {
    const uint32_t ticket = door.Ask(asks::UpdateConfig{flag});
    FollowSetting(ticket);
    return ticket != 0;
}
void ZuCncPresenter::SetJogSpeedPercent(float value) { parameters->JogSpeedPercent.Set(ClampJogSpeedPercent(value)); }
float ZuCncPresenter::GetJogSpeedPercent() { return parameters->JogSpeedPercent.Get(); }
std::string ZuCncPresenter::GetDROAxisList() { return parameters->DROAxisList.Get(); }
uint64_t ZuCncPresenter::GetInputsState() { return parameters->InputsState.Get(); }
uint32_t ZuCncPresenter::GetOutputsState() { return parameters->OutputsState.Get(); }
int32_t ZuCncPresenter::GetStopFault() { return static_cast<int32_t>(parameters->StopFault.Get()); }
int32_t ZuCncPresenter::GetStopFaultSubCode() { return static_cast<int32_t>(parameters->StopFaultSubCode.Get()); }

void ZuCncPresenter::ApplyParameters() {
    FollowSetting(door.Ask(asks::UpdateParameters{.values = {}, .replan = true}));
}

const LoadedParts* ZuCncPresenter::GetSourcePartList() { return &Loaded().source; }
PartList* ZuCncPresenter::GetProcessedPartList() { return &Loaded().processed; }
const LoadedParts* ZuCncPresenter::GetSourcePartTree() { return GetSourcePartList(); }
float ZuCncPresenter::Reserved100() { return 0.0f; }

void ZuCncPresenter::SetThcEnabled(bool on) {
    parameters->ThcEnabled.Set(on);
    FollowSetting(door.Ask(asks::UpdateParameters{}));
}

void ZuCncPresenter::SetKerfEnable(bool on) {
    parameters->KerfEnable.Set(on);
    ApplyKerfToProgram(on ? parameters->Kerf.Get() : 0.0f);
}

void ZuCncPresenter::SetTouchSensorEnabled(bool on) {
    parameters->TouchSensorEnabled.Set(on);
    FollowSetting(door.Ask(asks::UpdateParameters{.values = {}, .replan = true}));
}

void ZuCncPresenter::SetTouchOptimizeEnable(bool on) {
    parameters->TouchOptimizeEnable.Set(on);
    FollowSetting(door.Ask(asks::UpdateParameters{.values = {}, .replan = true}));
}

void ZuCncPresenter::SetTouchMaximumDistance(float value) {
    parameters->TouchMaximumDistance.Set(value);
    DebugTrace("SetTouch dist %fz\n", static_cast<double>(value));
    FollowSetting(door.Ask(asks::UpdateParameters{}));
}

void ZuCncPresenter::SetLaserEnabled(bool on) {
    parameters->LaserEnabled.Set(on);
    (void)ZuCncPresenter::SetOutputPin(parameters->LaserOutput.Get(), on, true);
}

void ZuCncPresenter::SetStopPositionState(int32_t state) {
    // The view clears the point to resume from once a press of start was not
    // refused at once. A start still prepared may yet be refused or given
    // up, which must leave that point; one that runs clears it itself.
    if (IsCycleStartPrepared())
        return;
    parameters->StopPositionState.SetValue(state, true);
}
void ZuCncPresenter::SetCuttingFeedRate(float value) { parameters->CuttingFeedRate.Set(value); }

void ZuCncPresenter::SetKerf(float value) {
    parameters->Kerf.Set(value);
    if (GetKerfEnable()) {
        ApplyKerfToProgram(parameters->Kerf.Get());
    }
}

bool ZuCncPresenter::SetTorch(bool on) {
    // The torch by hand says why it cannot act, as a command button does: a
    // click that changes nothing and says nothing leaves the operator
    // guessing whether the torch is lit.
    const char* why = nullptr;
    const bool emergency = GetMotionState() == static_cast<int32_t>(MotionStates::EmergencyStop);
    if (!door.IsConnected())
        why = "whyNoLink";
    else if (on && emergency)
        why = "whyEmergency";
    else if (on && !GetServoOn())
        why = "whyServoOff";
    else if (const uint32_t ticket = door.Ask(asks::SetTorch{on}); ticket != 0) {
        Follow(Asked::Switch, ticket, ShowIfRefused());
        return true;
    } else if (emergency)
        why = "whyEmergency";
    else if (GetMotionState() != static_cast<int32_t>(MotionStates::Idle))
        why = "whyRunning";
    if (why != nullptr)
        ShowErrorText(ecControllerError, Translate(why));
    else
        ShowError(ecControllerError);
    return false;
}

void ZuCncPresenter::SetSimulationMode(bool on) { FollowSetting(door.AskSetSimulationMode(on)); }

void ZuCncPresenter::SetServoOn(bool on) {
    // Shown at once; the status read puts the board's back until the upload
    // has carried it, which writes it again first.
    parameters->ServoOn.Set(on);
    FollowSetting(
        door.Ask(asks::UpdateParameters{{MotionController::ValueFor(parameters->ServoOn, on)}}));
}

bool ZuCncPresenter::SetOutputPin(const OutputPin& pin, bool on, bool immediate) {
    // Refused at once, the caller tells it; refused when done, a frame does.
    const uint32_t ticket = door.Ask(asks::Followed{asks::SwitchOutput{pin, on, immediate}});
    if (ticket != 0)
        Follow(Asked::Switch, ticket, ShowIfRefused());
    return ticket != 0;
}

void ZuCncPresenter::SetMachineConfig(const MachineConfig& config, bool save) {
    parameters->FromConfig(config);
    if (!save)
        return;
    // A configuration that cannot be stored is shown; the values stay in use.
    try {
        CncDb db(DatabaseFileName);
        parameters->SaveToDb(db);
    } catch (const std::exception& e) {
        LogStream() << "\nSaving the configuration failed: " << e.what() << std::endl;
        ShowErrorText(ecSaveFile, "Erro al salvar a configuração.");
    }
}

bool ZuCncPresenter::SetFeedRateOverride(float percent) {
    if (!door.IsConnected())
        return false;
    percent = ClampFeedOverride(percent);
    parameters->FeedRateOverride.SetValue(static_cast<uint32_t>(percent), true);
    const uint32_t ticket = door.Ask(asks::FeedOverride{percent});
    FollowSetting(ticket);
    return ticket != 0;
}

int32_t ZuCncPresenter::GetOxyCutState() { return static_cast<int32_t>(parameters->OxyCutState.Get()); }
bool ZuCncPresenter::GetTouchScreen() { return parameters->TouchScreen.Get(); }
uint32_t ZuCncPresenter::GetRirovoStartCount() { return parameters->RirovoStartCount.Get(); }

void ZuCncPresenter::ResetRirovoStartCount() {
    parameters->RirovoStartCount.SetValue(0u, true);
    FollowSetting(door.Ask(
        asks::UpdateParameters{{MotionController::ValueFor(parameters->RirovoStartCount, 0u)}}));
}

uint32_t ZuCncPresenter::GetTotalDistance() { return parameters->TotalDistance.Get(); }

void ZuCncPresenter::ResetTotalDistance() {
    parameters->TotalDistance.SetValue(0u, true);
    FollowSetting(door.Ask(
        asks::UpdateParameters{{MotionController::ValueFor(parameters->TotalDistance, 0u)}}));
}

float ZuCncPresenter::GetElapsedTime() { return door.ElapsedTime(); }
float ZuCncPresenter::GetEstimatedTime() { return door.EstimatedTime(); }
float ZuCncPresenter::GetRemainingTime() { return door.RemainingTime(); }

void ZuCncPresenter::FollowSetting(uint32_t ticket) {
    // What the board did not take is in the log and goes with the next
    // upload; nothing is shown.
    Follow(Asked::Setting, ticket, [](const AskRecord&) {});
}
