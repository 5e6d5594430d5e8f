#include "motion/McState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

#include "core/Log.h"
#include "motion/MotionController.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"

namespace {

using A = McAction;
using Row = std::array<McAction, kMcStateCount>;

// Columns: Init, Disconnected, Idle, Home, Jog, Execute, Hold, EmergencyStop.
constexpr Row All(McAction a) {
    return {a, a, a, a, a, a, a, a};
}
constexpr Row IdleOnly(McAction a) {
    return {A::Refuse, A::Refuse, a, A::Refuse, A::Refuse, A::Refuse, A::Refuse, A::Refuse};
}

// clang-format off
constexpr std::array<Row, kMcOpCount> MakeAcceptance() {
    using enum McAction;
    return {{
        /* SetParameter          */ All(SetById),
        /* GetParameter          */ All(GetById),
        /* UpdateParameters      */ {PlanEstimate, PlanEstimate, UploadAll, UploadAll, Refuse, UploadAll, UploadAll, UploadAll},
        /* Connect               */ {Connect, Connect, Connect, Refuse, Refuse, Refuse, Refuse, Refuse},
        /* Reset                 */ {Connect, ConnectOrFail, Reset, Reset, Reset, ThcOffReset, ResetOrFail, Reset},
        /* Reserved5             */ All(Refuse),
        /* LoadProgram           */ {Load, Load, Load, Refuse, Refuse, Refuse, Refuse, Load},
        /* SaveProgram           */ {Save, Save, Save, Refuse, Refuse, Refuse, Refuse, Refuse},
        /* ClearProgram          */ {Clear, Clear, Clear, Refuse, Refuse, Refuse, Refuse, Refuse},
        /* RewindProgram         */ IdleOnly(Rewind),
        /* Stop                  */ {Refuse, Refuse, Stop, Stop, Stop, UserStop, HeldStop, Stop},
        /* Hold                  */ {Refuse, Refuse, Refuse, Refuse, Refuse, Hold, Refuse, Refuse},
        /* Execute               */ IdleOnly(Run),
        /* ExecuteFromPosition   */ IdleOnly(RunFromPoint),
        /* Home                  */ IdleOnly(Home),
        /* StartIHS              */ IdleOnly(SenseHeight),
        /* Jog                   */ {Refuse, Refuse, EnterJogJogAxis, Refuse, JogAxis, Refuse, Refuse, Refuse},
        /* JogAxes               */ {JogOffDirect, JogOffDirect, EnterJogJogAxes, JogOffDirect, JogAxesInJog, JogOffDirect, JogOffDirect, JogOffDirect},
        /* JogOff                */ {JogOffDirect, JogOffDirect, StopAxisJog, JogOffDirect, JogOffInJog, JogOffDirect, JogOffDirect, JogOffDirect},
        /* ProgramJogOn          */ {Refuse, Refuse, ProgramJog, Refuse, Refuse, AlreadyRunning, Refuse, Refuse},
        /* ProgramJogOff         */ {Refuse, Refuse, Refuse, Refuse, Refuse, ThcOffStop, Refuse, Refuse},
        /* RapidTo               */ {Refuse, Refuse, Rapid, Refuse, Refuse, Rapid, Refuse, Refuse},
        /* SetOutputs            */ {Refuse, Refuse, Outputs, Outputs, Outputs, Outputs, Outputs, Refuse},
        /* SetTorch              */ {Refuse, Refuse, Torch, TorchOff, TorchOff, TorchOff, TorchOff, TorchOff},
        /* SetFeedOverride       */ All(Override),
        /* SetProgramOffset      */ IdleOnly(SetOffset),
        /* SetStoredFlag         */ IdleOnly(StoreFlag),
        /* SetUseCuttingFeedRate */ IdleOnly(StoreFlag),
        /* Reserved28            */ All(Refuse),
        /* Reserved29            */ All(Refuse),
        /* SetKerf               */ IdleOnly(SetKerf),
        /* SetRotation           */ IdleOnly(SetRotation),
        /* ReprocessProgram      */ IdleOnly(Reprocess),
        /* Enter                 */ {Accept, Accept, Accept, Accept, ClearJogDirections, ExecuteEntry, Accept, Accept},
        /* Exit                  */ {Accept, Accept, Accept, Accept, ClearJogDirections, ExecuteExit, Accept, Accept},
        /* BackgroundProc        */ {Refuse, Refuse, Refuse, HomingEnd, JogEnd, ProgramEnd, Refuse, Refuse},
        /* SaveWork              */ IdleOnly(WriteWorkFile),
        /* RestoreWork           */ IdleOnly(ReadWorkFile),
        /* ThcJog                */ {Refuse, Refuse, Refuse, Refuse, Refuse, ThcJog, Refuse, Refuse},
        /* ManualCut             */ IdleOnly(ManualCut),
        /* SetPosition           */ {Refuse, Refuse, SetPosition, Refuse, Refuse, Refuse, SetPosition, SetPosition},
        /* Reserved42            */ All(Refuse),
        /* SetOutputPin          */ IdleOnly(OutputPin),
        /* LoadProgramData       */ IdleOnly(ProgramData),
        /* Spindle               */ IdleOnly(Spindle),
        /* SpindleSpeed          */ IdleOnly(SpindleSpeed),
        /* SpindleSpeedOverride  */ IdleOnly(SpeedOverride),
        /* SetProgramControl     */ IdleOnly(ProgramControl),
        /* ElapsedTime           */ {Refuse, Refuse, Refuse, Refuse, Refuse, SecondsRunning, Refuse, Refuse},
        /* Resume                */ {Refuse, Refuse, Refuse, Refuse, Refuse, Refuse, Resume, Refuse},
    }};
}
// clang-format on

}  // namespace

const std::array<Row, kMcOpCount> kMcAcceptance = MakeAcceptance();

// ---- Parameters and connection

bool McState::SetParameter(int32_t id, const void* value) {
    if (ActionFor(McOp::SetParameter) != A::SetById)
        return Refused();
    return value != nullptr && controller_.Params().SetById(id, value, true);
}

bool McState::GetParameter(int32_t id, void* buffer, const size_t* size) {
    if (ActionFor(McOp::GetParameter) != A::GetById)
        return Refused();
    return buffer != nullptr && size != nullptr && controller_.Params().GetById(id, buffer, size);
}

bool McState::UpdateParameters() {
    switch (ActionFor(McOp::UpdateParameters)) {
        case A::PlanEstimate:
            controller_.UpdateTimeEstimate();
            return false;
        case A::UploadAll:
            return controller_.UploadParameters(false);
        default:
            return Refused();
    }
}

bool McState::Connect() {
    if (ActionFor(McOp::Connect) != A::Connect)
        return Refused();
    return controller_.DoConnect();
}

bool McState::Reset() {
    switch (ActionFor(McOp::Reset)) {
        case A::Connect:
            return controller_.DoConnect();
        case A::ConnectOrFail:
            return controller_.DoConnect() || controller_.OnCommandFailed();
        case A::Reset:
            return controller_.DoReset();
        case A::ResetOrFail:
            return controller_.DoReset() || controller_.OnCommandFailed();
        case A::ThcOffReset:
            controller_.ExecuteState().thcJogState = 0;
            return controller_.DoReset();
        default:
            return Refused();
    }
}

bool McState::Reserved5() {
    return Refused();
}
bool McState::Reserved28() {
    return Refused();
}
bool McState::Reserved29() {
    return Refused();
}
bool McState::Reserved42() {
    return Refused();
}

// ---- Program

bool McState::LoadProgram(const std::string& path, bool loaderFlag, ProgramLoadMessages& errors) {
    if (ActionFor(McOp::LoadProgram) != A::Load)
        return Refused();
    return controller_.DoLoadProgram(std::string(path), loaderFlag, errors);
}

bool McState::SaveProgram(const std::string& path) {
    if (ActionFor(McOp::SaveProgram) != A::Save)
        return Refused();
    return controller_.DoSaveProgram(path);
}

bool McState::ClearProgram() {
    if (ActionFor(McOp::ClearProgram) != A::Clear)
        return Refused();
    return controller_.DoClearProgram();
}

bool McState::RewindProgram() {
    if (ActionFor(McOp::RewindProgram) != A::Rewind)
        return Refused();
    return controller_.DoRewind();
}

bool McState::Stop() {
    switch (ActionFor(McOp::Stop)) {
        case A::Stop:
            return controller_.MotionStop();
        case A::UserStop:
            controller_.ExecuteState().thcJogState = 0;
            controller_.ExecuteState().userStop = true;
            return controller_.MotionStop();
        case A::HeldStop: {
            // The held board stands still, and Hold has no end of its own
            // that would record the stop later: it is recorded once taken.
            if (!controller_.MotionStop())
                return false;
            controller_.ExecuteState().userStop = true;
            RecordUserStop();
            return true;
        }
        default:
            return Refused();
    }
}

bool McState::Hold() {
    if (ActionFor(McOp::Hold) != A::Hold)
        return Refused();
    return controller_.DoHold();
}

bool McState::Execute() {
    if (ActionFor(McOp::Execute) != A::Run)
        return Refused();
    if (RefusedUnreferenced())
        return false;
    return controller_.DoExecute();
}

bool McState::ExecuteFromPosition(const Position& point) {
    if (ActionFor(McOp::ExecuteFromPosition) != A::RunFromPoint)
        return Refused();
    if (RefusedUnreferenced())
        return false;
    return controller_.DoExecuteFromPosition(point);
}

bool McState::StartIHS() {
    if (ActionFor(McOp::StartIHS) != A::SenseHeight)
        return Refused();
    return controller_.DoStartIHS();
}

bool McState::ProgramJogOn(bool backwards) {
    switch (ActionFor(McOp::ProgramJogOn)) {
        case A::ProgramJog:
            return !RefusedUnreferenced() && controller_.MotionProgramJogOn(backwards);
        case A::AlreadyRunning:
            return true;
        default:
            return Refused();
    }
}

bool McState::ProgramJogOff() {
    if (ActionFor(McOp::ProgramJogOff) != A::ThcOffStop)
        return Refused();
    controller_.ExecuteState().thcJogState = 0;
    return controller_.MotionStop();
}

bool McState::RapidTo(const Position& target) {
    if (ActionFor(McOp::RapidTo) != A::Rapid)
        return Refused();
    if (RefusedUnreferenced())
        return false;
    return controller_.DoRapidTo(target);
}

bool McState::SetTorch(bool on) {
    switch (ActionFor(McOp::SetTorch)) {
        case A::Torch:
            return controller_.DoSetTorch(on);
        case A::TorchOff:
            return on ? Refused() : controller_.TorchOffNow();
        default:
            return Refused();
    }
}

bool McState::SetProgramOffset(const Position& offset) {
    if (ActionFor(McOp::SetProgramOffset) != A::SetOffset)
        return Refused();
    if (RefusedUnreferenced())
        return false;
    // An origin off the table would place every move of the program there.
    if (!controller_.WithinBounds(offset))
        return false;
    controller_.Params().ProgramOffset.Set(offset);
    return controller_.UpdateParameters();
}

bool McState::SetStoredFlag(bool flag) {
    if (ActionFor(McOp::SetStoredFlag) != A::StoreFlag)
        return Refused();
    controller_.storedFlag = flag;
    return true;
}

bool McState::SetUseCuttingFeedRate(bool on) {
    if (ActionFor(McOp::SetUseCuttingFeedRate) != A::StoreFlag)
        return Refused();
    controller_.useCuttingFeed = on;
    return true;
}

bool McState::SetKerf(float kerf) {
    if (ActionFor(McOp::SetKerf) != A::SetKerf)
        return Refused();
    // A negative kerf, or one that is no number, would offset every cut the
    // wrong way or not at all.
    if (!std::isfinite(kerf) || kerf < 0.0f)
        return false;
    controller_.Params().Kerf.Set(kerf);
    return controller_.Program().SetKerf(kerf, true);
}

bool McState::SetRotation(float angle) {
    if (ActionFor(McOp::SetRotation) != A::SetRotation)
        return Refused();
    return controller_.Program().SetRotation(angle);
}

bool McState::ReprocessProgram() {
    if (ActionFor(McOp::ReprocessProgram) != A::Reprocess)
        return Refused();
    return controller_.DoReprocessProgram();
}

bool McState::SaveWork(const std::string& path) {
    if (ActionFor(McOp::SaveWork) != A::WriteWorkFile)
        return Refused();
    return controller_.WriteWorkFile(path);
}

bool McState::RestoreWork(WorkRead& work) {
    if (ActionFor(McOp::RestoreWork) != A::ReadWorkFile)
        return Refused();
    return controller_.AdoptWorkRead(work);
}

bool McState::ManualCut(const Position& target) {
    if (ActionFor(McOp::ManualCut) != A::ManualCut)
        return Refused();
    if (RefusedUnreferenced())
        return false;
    return controller_.DoManualCut(target);
}

bool McState::SetPosition(const Position& position) {
    if (ActionFor(McOp::SetPosition) != A::SetPosition)
        return Refused();
    return controller_.DoSetPosition(position);
}

bool McState::SetOutputPin(const OutputPin& pin, bool on, bool immediate) {
    if (ActionFor(McOp::SetOutputPin) != A::OutputPin)
        return Refused();
    return controller_.DoSetOutputPin(pin, on, immediate);
}

bool McState::LoadProgramData(uint32_t target, const void* data, uint32_t size) {
    if (ActionFor(McOp::LoadProgramData) != A::ProgramData)
        return Refused();
    return controller_.DoLoadProgramData(target, data, size);
}

bool McState::Spindle(int32_t line, int32_t state, uint8_t speed) {
    if (ActionFor(McOp::Spindle) != A::Spindle)
        return Refused();
    return controller_.DoSpindle(line, state, static_cast<float>(speed), false);
}

// ---- Direct board commands

bool McState::SetOutputs(uint32_t outputs) {
    ZuInterface* link = controller_.Link();
    if (ActionFor(McOp::SetOutputs) != A::Outputs || link == nullptr)
        return Refused();
    if (outputs != 0 && !controller_.BoardKeptItsConfiguration())
        return controller_.OnCommandFailed();
    return link->SetOutputs(-1, outputs, false);
}

bool McState::SetFeedOverride(float percent) {
    ZuInterface* link = controller_.Link();
    if (ActionFor(McOp::SetFeedOverride) != A::Override || link == nullptr)
        return Refused();
    return link->FeedOverride(ClampFeedOverride(percent));
}

bool McState::SpindleSpeed(int32_t line, uint32_t speed, bool third) {
    ZuInterface* link = controller_.Link();
    if (ActionFor(McOp::SpindleSpeed) != A::SpindleSpeed || link == nullptr)
        return Refused();
    return link->SpindleSpeed(line, speed, third);
}

bool McState::SpindleSpeedOverride(float percent) {
    ZuInterface* link = controller_.Link();
    if (ActionFor(McOp::SpindleSpeedOverride) != A::SpeedOverride || link == nullptr)
        return Refused();
    return link->SpindleSpeedOverride(percent);
}

bool McState::SetProgramControl(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
    ZuInterface* link = controller_.Link();
    if (ActionFor(McOp::SetProgramControl) != A::ProgramControl || link == nullptr)
        return Refused();
    return link->SetProgramControl(first, second, third, fourth);
}

// ---- Homing and jogging

bool McState::Home(const std::vector<int32_t>& axes) {
    if (ActionFor(McOp::Home) != A::Home)
        return Refused();
    return controller_.DoHome(axes);
}

bool McState::Jog(int32_t axis, bool positive, float speed) {
    const int32_t direction = positive ? 1 : 2;
    switch (ActionFor(McOp::Jog)) {
        case A::EnterJogJogAxis:
            // The change comes first: the board may start moving before the reply.
            if (!controller_.EnterJog())
                return controller_.OnCommandFailed();
            return controller_.DoJogAxis(axis, direction, speed);
        case A::JogAxis:
            if (speed == 0.0f && axis >= 0 && axis < MachineParameters::kAxisCount) {
                speed = controller_.Params().Axes[static_cast<size_t>(axis)].JogSpeedPercent.Get();
            }
            return controller_.DoJogAxis(axis, direction, speed);
        default:
            return Refused();
    }
}

bool McState::JogAxes(uint32_t mask, const float factors[6]) {
    switch (ActionFor(McOp::JogAxes)) {
        case A::EnterJogJogAxes:
            if (!controller_.EnterJog())
                return controller_.OnCommandFailed();
            return controller_.State(MotionStates::Jog).JogAxes(mask, factors);
        case A::JogAxesInJog: {
            ZuInterface* link = controller_.Link();
            if (link == nullptr || factors == nullptr)
                return controller_.OnCommandFailed();
            // Never faster than the axis, and an axis at the edge it would
            // jog to stays where it is while the others go.
            std::array<float, 6> fractions{};
            for (size_t n = 0; n < 6; ++n) {
                const float f = std::isfinite(factors[n]) ? std::clamp(factors[n], -1.0f, 1.0f) : 0.0f;
                const float mmPerS = std::fabs(f) * controller_.Params().Axes[n].Velocity.Get();
                const int32_t direction = f == 0.0f ? 0 : (f > 0.0f ? 1 : 2);
                fractions[n] = controller_.JogReachesEdge(static_cast<int32_t>(n), direction, mmPerS) ? 0.0f : f;
                controller_.SetJogSpeed(static_cast<int32_t>(n), mmPerS);
            }
            std::array<float, 6> speeds{};
            for (size_t n = 0; n < 6; ++n) {
                speeds[n] = controller_.Params().Axes[n].Velocity.Get() * fractions[n] * 60.0f;
            }
            // Recorded before the send, as for one axis: a jog the board took
            // without the confirmation arriving is still stopped later. All
            // factors 0 is the pad's stop: the jog ends once the board is idle.
            std::array<int32_t, 6> before{};
            for (int32_t n = 0; n < 6; ++n) {
                const float f = fractions[static_cast<size_t>(n)];
                before[static_cast<size_t>(n)] = controller_.JogDirection(n);
                controller_.SetJogDirection(n, f == 0.0f ? 0 : (f >= 0.0f ? 1 : 2));
            }
            // A start is not sent to a board that may have started over; the
            // pad's stop always is.
            const bool starts = std::any_of(speeds.begin(), speeds.end(), [](float v) { return v != 0.0f; });
            const bool known = !starts || controller_.BoardKeptItsConfiguration();
            bool refused = !known;
            if (!known || !link->JogAxes(mask, speeds, &refused)) {
                // A pad stop not taken must not leave the axes running: each
                // is stopped on its own, as a released key stops its axis.
                if (!starts)
                    return controller_.PadStopByAxis(mask, before);
                if (refused) {
                    // The board did not take it and jogs on as it did.
                    for (int32_t n = 0; n < 6; ++n)
                        controller_.SetJogDirection(n, before[static_cast<size_t>(n)]);
                    controller_.EndJogIfAtRest();
                }
                return controller_.OnCommandFailed();
            }
            // Every axis held at its edge: a board that never started stays at
            // rest, and no rest of it would end the jog.
            if (!controller_.AnyAxisJogging())
                controller_.EndJogIfAtRest();
            return true;
        }
        case A::JogOffDirect: {
            // Only the pad's stop: no state but Idle and Jog starts a jog.
            if (factors == nullptr || std::any_of(factors, factors + 6, [](float f) { return f != 0.0f; }))
                return Refused();
            if (!controller_.CanSendJogOff())
                return Refused();
            bool stopped = true;
            for (int32_t n = 0; n < MachineParameters::kAxisCount; ++n) {
                if ((mask >> n) & 1u)
                    stopped = controller_.JogOffDirect(n) && stopped;
            }
            return stopped;
        }
        default:
            return Refused();
    }
}

bool McState::JogOff(int32_t axis) {
    switch (ActionFor(McOp::JogOff)) {
        case A::StopAxisJog:
            return controller_.DoJogAxis(axis, 0, 0.0f);
        case A::JogOffInJog: {
            if (axis < 0 || axis >= MachineParameters::kAxisCount)
                return false;
            // Sent even for an axis recorded at rest: a second stop is harmless,
            // a missing one leaves the axis running.
            if (!controller_.SendJogOff(axis))
                return controller_.OnCommandFailed();
            controller_.SetJogDirection(axis, 0);
            return true;
        }
        case A::JogOffDirect:
            // A key released outside a jog: its axis may still run (a stop the
            // board refused, a jog whose end the controller never saw).
            if (axis < 0 || axis >= MachineParameters::kAxisCount || !controller_.CanSendJogOff())
                return Refused();
            return controller_.JogOffDirect(axis);
        default:
            return Refused();
    }
}

// ---- Running program

bool McState::ThcJog(int32_t direction) {
    if (ActionFor(McOp::ThcJog) != A::ThcJog)
        return Refused();
    McStateExecute& execute = controller_.ExecuteState();
    ZuInterface* link = controller_.Link();
    DebugTraceTimed("McStateExecute::ThcJog newState %d\n", direction);
    const int32_t present = execute.thcJogState;
    if (direction == present) {
        DebugTraceTimed("thcjog same state return\n");
        return true;
    }
    if (present != 0 || direction == 0) {
        // Off first; a change of direction needs a further call to start.
        DebugTraceTimed("ZuThcJog(0)\n");
        execute.thcJogState = 0;
        if (link == nullptr || !link->ThcJog(0)) {
            if (direction != 0)
                DebugTraceTimed("thcjog off error\n");
            return controller_.OnCommandFailed();
        }
        return true;
    }
    const int32_t value = direction == 1 ? 1 : -1;
    DebugTraceTimed("ZuThcJog(%d)\n", value);
    if (link == nullptr || !link->ThcJog(value)) {
        DebugTraceTimed("thcjog on error\n");
        return controller_.OnCommandFailed();
    }
    execute.thcJogState = direction;
    return true;
}

float McState::ElapsedTime() {
    if (ActionFor(McOp::ElapsedTime) != A::SecondsRunning)
        return 0.0f;
    return static_cast<float>(static_cast<int64_t>(std::time(nullptr)) - controller_.StartTime());
}

// ---- State changes and the poll

bool McState::Enter() {
    switch (ActionFor(McOp::Enter)) {
        case A::Accept:
            return true;
        case A::ClearJogDirections:
            controller_.ClearJogDirections();
            return true;
        case A::ExecuteEntry: {
            McStateExecute& execute = controller_.ExecuteState();
            execute.userStop = false;
            execute.programRun = execute.entersRun;
            if (execute.programRun)
                controller_.Params().StopPositionState.Set(StopPositionStates::None);
            controller_.SetStartTime(static_cast<int64_t>(std::time(nullptr)));
            execute.thcJogState = 0;
            ZuInterface* link = controller_.Link();
            execute.idleEventCountAtEntry = link != nullptr ? link->IdleEventCount() : 0;
            DebugTraceTimed("McStateExecute::Enter() isIdleEventCount %d\n", execute.idleEventCountAtEntry);
            return true;
        }
        default:
            return false;
    }
}

bool McState::Exit() {
    switch (ActionFor(McOp::Exit)) {
        case A::Accept:
            return true;
        case A::ClearJogDirections:
            // However the jog ends (at rest, stopped, a fault), no axis is left
            // recorded jogging; a key released later still sends its stop.
            controller_.ClearJogDirections();
            return true;
        case A::ExecuteExit: {
            if (controller_.ExecuteState().userStop)
                RecordUserStop();
            DebugTraceTimed("McStateExecute::Exit()\n");
            return true;
        }
        default:
            return false;
    }
}

void McState::BackgroundProc(int bits) {
    switch (ActionFor(McOp::BackgroundProc)) {
        case A::HomingEnd: {
            // Homing lasts until every axis of the order is referenced (or a
            // stop ended it) and the board reports idle: the first axis done
            // leaves the others still moving to their switches.
            const McStateHome& home = controller_.HomeState();
            const uint32_t done = controller_.Params().HomingDoneCount.Get();
            const uint32_t runs = controller_.Params().HomeMultipleDoneCount.Get();
            if (done == kHomingCountUnknown || runs == kHomingCountUnknown)
                return;
            // The board counts one step per axis done, in the order sent;
            // several may finish between two turns. A count below the one at
            // the start is a restart's, which homed nothing.
            if (done > home.rememberedDoneCount) {
                const uint32_t steps = std::min(done - home.rememberedDoneCount, home.axisCount);
                uint32_t homed = 0;
                for (uint32_t i = 0; i < steps; ++i)
                    homed |= 1u << home.order[i];
                controller_.NoteAxesHomed(homed);
            }
            if ((bits & 1) == 0)
                return;
            const bool allDone = runs != home.rememberedRunCount || done - home.rememberedDoneCount >= home.axisCount;
            if (allDone && !home.stopped)
                controller_.NoteAxesReferenced(home.axisMask);
            if (allDone || home.stopped)
                controller_.EnterIdle();
            return;
        }
        case A::JogEnd: {
            McStateJog& jog = controller_.JogState();
            if ((bits & 1) == 0) {
                jog.seenMoving = true;
                return;
            }
            // At rest now. With no axis recorded jogging the jog is over. With
            // a key still held it is over too once the board was seen moving
            // since the jog started from rest: the board stopped by itself (a
            // restart, a limit, a stop of its own) and will not move again on
            // that key. A start not yet seen under way is left to begin.
            if (controller_.AnyAxisJogging() && !jog.seenMoving)
                return;
            controller_.EnterIdle();
            return;
        }
        case A::ProgramEnd: {
            // The run is over only when the board is idle and nothing is left to
            // send: a board that went idle between two bursts of queued commands
            // (the idle-event count moved) is still running the program.
            McStateExecute& execute = controller_.ExecuteState();
            ZuInterface* link = controller_.Link();
            const bool idleNow = (bits & 1) != 0;
            const bool idleEvent = link != nullptr && link->IdleEventCount() != execute.idleEventCountAtEntry;
            if (!idleNow || !(bits == 1 || idleEvent))
                return;
            DebugTraceTimed("BackgroundProc IdleEvent\n");
            controller_.EnterIdle();
            // A program jog that reached its end must not keep the torch off in
            // the next run from a point, manual cut or torch switch.
            controller_.programJog = false;
            if (execute.programRun) {
                MachineParameters& p = controller_.Params();
                p.StopPosition.Set(p.CurrentPosition.Get());
            }
            execute.thcJogState = 0;
            controller_.CloseTrace();
            return;
        }
        default:
            return;
    }
}

void McState::RecordUserStop() {
    if (!controller_.ExecuteState().programRun)
        return;
    DebugTraceTimed("McStateExecute set UserStop\n");
    controller_.RecordStopPoint();
}

bool McState::Refused() {
    controller_.CountRefusal();
    return false;
}

bool McState::RefusedUnreferenced() {
    if (controller_.UnreferencedAxes() == 0)
        return false;
    DebugTrace("Refused: the axes are to be referenced again after a board restart\n");
    controller_.CountRefusal();
    return true;
}

bool McState::Resume() {
    if (ActionFor(McOp::Resume) != A::Resume)
        return Refused();
    return controller_.DoResume();
}
