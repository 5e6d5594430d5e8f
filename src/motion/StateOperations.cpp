// The controller's operations as the acceptance table (McState.h) decides
// them: each looks up the current state's action and carries it out through
// the workers or the board link.
#include "motion/MotionController.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <ctime>
#include <optional>

#include "core/Log.h"
#include "motion/McState.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"
#include "parts/ProgramArchive.h"

namespace {

using A = McAction;

// The way a pad factor drives its axis; none for a factor of 0.
std::optional<JogDirection> PadDirection(float factor) {
    if (factor == 0.0f)
        return std::nullopt;
    return factor > 0.0f ? JogDirection::Plus : JogDirection::Minus;
}

}  // namespace

// ---- Parameters and connection

// Parameters and the elapsed time take no lock: every state accepts the first
// two, the values are safe on any thread. A view may call them every frame
// without waiting for a poll turn (which can last over a second while the
// board stops answering).

bool MotionController::SetParameter(int32_t id, const void* value) {
    return Accepts(McOp::SetParameter, A::SetById) && value != nullptr && params_.SetById(id, value, true);
}

bool MotionController::GetParameter(int32_t id, void* buffer, const size_t* size) {
    return Accepts(McOp::GetParameter, A::GetById) && buffer != nullptr && size != nullptr &&
           params_.GetById(id, buffer, size);
}

bool MotionController::UpdateParameters() {
    auto hold = Lock();
    switch (ActionFor(McOp::UpdateParameters)) {
        case A::PlanEstimate:
            UpdateTimeEstimate();
            return false;
        case A::UploadAll:
            return UploadParameters(false);
        default:
            return Refused();
    }
}

bool MotionController::Connect() {
    GiveUpStart();
    DropQueuedStarts();
    return ConnectNow();
}

bool MotionController::ConnectNow() {
    auto hold = Lock();
    return Accepts(McOp::Connect, A::Connect) && DoConnect();
}

bool MotionController::Reset() {
    GiveUpStart();
    DropQueuedStarts();
    return ResetNow();
}

bool MotionController::ResetNow() {
    auto hold = Lock();
    switch (ActionFor(McOp::Reset)) {
        case A::Connect:
            return DoConnect();
        case A::ConnectOrFail:
            return DoConnect() || OnCommandFailed();
        case A::Reset:
            return DoReset();
        case A::ResetOrFail:
            return DoReset() || OnCommandFailed();
        case A::ThcOffReset:
            execute_.thcJogState = 0;
            return DoReset();
        default:
            return Refused();
    }
}

bool MotionController::Reserved5() {
    return Refused();
}
bool MotionController::Reserved28() {
    return Refused();
}
bool MotionController::Reserved29() {
    return Refused();
}

// ---- Program

bool MotionController::LoadProgram(const std::string& path, bool loaderFlag, ProgramLoadMessages& errors) {
    auto hold = Lock();
    return Accepts(McOp::LoadProgram, A::Load) && DoLoadProgram(std::string(path), loaderFlag, errors);
}

bool MotionController::SaveProgram(const std::string& path) {
    WorkOptions options;
    return PrepareProgramSave(options) && WriteProgram(path, options);
}

bool MotionController::PrepareProgramSave(WorkOptions& options) {
    if (!Accepts(McOp::SaveProgram, A::Save))
        return false;
    options.FromParameters(params_);
    options.present = 0;
    return true;
}

bool MotionController::ClearProgram() {
    auto hold = Lock();
    return Accepts(McOp::ClearProgram, A::Clear) && DoClearProgram();
}

bool MotionController::RewindProgram() {
    auto hold = Lock();
    return Accepts(McOp::RewindProgram, A::Rewind) && DoRewind();
}

bool MotionController::Stop() {
    GiveUpStart();
    DropQueuedStarts();
    auto hold = Lock();
    switch (ActionFor(McOp::Stop)) {
        case A::Stop:
            return MotionStop();
        case A::UserStop: {
            execute_.thcJogState = 0;
            execute_.userStop = true;
            // A stop that ends a cut owes the torch its rise, and a second
            // press while the board slows down keeps it owed; a stop of the
            // rise itself leaves the torch where it is.
            using Raise = McStateExecute::Raise;
            if (execute_.cuts || BoardTorchLit())
                execute_.raise = Raise::Owed;
            else if (execute_.raise == Raise::Rising)
                execute_.raise = Raise::None;
            return MotionStop();
        }
        case A::HeldStop: {
            // The held board stands still, and Hold has no end of its own
            // that would record the stop later: it is recorded once taken.
            if (!MotionStop())
                return false;
            execute_.userStop = true;
            RecordUserStop();
            return true;
        }
        default:
            return Refused();
    }
}

bool MotionController::Hold() {
    auto hold = Lock();
    return Accepts(McOp::Hold, A::Hold) && DoHold();
}

bool MotionController::Execute() {
    DebugTrace("MotionController::Execute\n");
    PreparedStart start;
    return StartHere(start);
}

bool MotionController::ExecuteFromPosition(const Position& point) {
    DebugTrace("MotionController::ExecuteFromPosition\n");
    PreparedStart start;
    start.from = Point(point.x, point.y);
    return StartHere(start);
}

bool MotionController::StartHere(PreparedStart& start) {
    if (!BeginStart(start))
        return false;
    const std::atomic<bool> notCancelled{false};
    PrepareStart(start, notCancelled);
    // The path the prepared one replaced goes with start, after the lock.
    return FinishStart(start);
}

bool MotionController::StartIHS() {
    auto hold = Lock();
    return Accepts(McOp::StartIHS, A::SenseHeight) && DoStartIHS();
}

bool MotionController::ProgramJogOn(bool backwards) {
    auto hold = Lock();
    switch (ActionFor(McOp::ProgramJogOn)) {
        case A::ProgramJog:
            return !RefusedUnreferenced() && MotionProgramJogOn(backwards);
        case A::AlreadyRunning:
            return true;
        default:
            return Refused();
    }
}

bool MotionController::ProgramJogOff() {
    auto hold = Lock();
    if (!Accepts(McOp::ProgramJogOff, A::ThcOffStop))
        return false;
    execute_.thcJogState = 0;
    return MotionStop();
}

bool MotionController::RapidTo(const Position& target) {
    auto hold = Lock();
    return Accepts(McOp::RapidTo, A::Rapid) && !RefusedUnreferenced() && DoRapidTo(target);
}

bool MotionController::SetTorch(bool on) {
    auto hold = Lock();
    switch (ActionFor(McOp::SetTorch)) {
        case A::Torch:
            return DoSetTorch(on);
        case A::TorchOff:
            return on ? Refused() : TorchOffNow();
        default:
            return Refused();
    }
}

bool MotionController::SetProgramOffset(const Position& offset) {
    auto hold = Lock();
    if (!Accepts(McOp::SetProgramOffset, A::SetOffset) || RefusedUnreferenced())
        return false;
    // An origin off the table would place every move of the program there.
    if (!WithinBounds(offset))
        return false;
    params_.ProgramOffset.Set(offset);
    return UpdateParameters();
}

bool MotionController::SetStoredFlag(bool flag) {
    auto hold = Lock();
    if (!Accepts(McOp::SetStoredFlag, A::StoreFlag))
        return false;
    storedFlag = flag;
    return true;
}

bool MotionController::SetUseCuttingFeedRate(bool on) {
    auto hold = Lock();
    if (!Accepts(McOp::SetUseCuttingFeedRate, A::StoreFlag))
        return false;
    useCuttingFeed = on;
    return true;
}

bool MotionController::SetKerf(float kerf) {
    auto hold = Lock();
    if (!Accepts(McOp::SetKerf, A::SetKerf))
        return false;
    // A negative or non-finite kerf would offset every cut the wrong way or
    // not at all.
    if (!std::isfinite(kerf) || kerf < 0.0f)
        return false;
    params_.Kerf.Set(kerf);
    return program_->SetKerf(kerf, true);
}

bool MotionController::SetRotation(float angle) {
    auto hold = Lock();
    return Accepts(McOp::SetRotation, A::SetRotation) && program_->SetRotation(angle);
}

bool MotionController::ReprocessProgram() {
    auto hold = Lock();
    return Accepts(McOp::ReprocessProgram, A::Reprocess) && DoReprocessProgram();
}

bool MotionController::SaveWork(const std::string& path) {
    auto hold = Lock();
    WorkJob job;
    return PrepareWorkSave(job) && WriteWork(path, job);
}

bool MotionController::PrepareWorkSave(WorkJob& job) {
    if (!Accepts(McOp::SaveWork, A::WriteWorkFile))
        return false;
    TakeWorkJob(job);
    return true;
}

bool MotionController::RestoreWork(WorkRead& work) {
    auto hold = Lock();
    if (!Accepts(McOp::RestoreWork, A::ReadWorkFile))
        return false;
    if (!work.read)
        return false;
    // Put in place as the window's restore is; only here is an origin off the
    // table recorded for TakeMoveRefusal, as a move's would be.
    (void)WithinBounds(work.job.programOffset);
    asks::TakeProgram ask{std::make_shared<ProgramSwap>()};
    ask.swap->kind = ProgramSwap::Kind::Restore;
    ask.swap->program = std::make_shared<CncProgram>();
    AdoptProgram(*ask.swap->program, work.program);
    CopyPlanSpeeds(ask.swap->plan);
    CncProgram::PlanApart(ask.swap->program->processed.cutPath, ask.swap->plan);
    ask.swap->job = work.job;
    const bool taken = Carry(ask) == AskOutcome::Done;
    PublishSnapshot();  // as the poll does after each ask
    return taken;
}

bool MotionController::ManualCut(const Position& target) {
    auto hold = Lock();
    return Accepts(McOp::ManualCut, A::ManualCut) && !RefusedUnreferenced() && DoManualCut(target);
}

bool MotionController::SetPosition(const Position& position) {
    auto hold = Lock();
    return Accepts(McOp::SetPosition, A::SetPosition) && DoSetPosition(position);
}

bool MotionController::SetOutputPin(const OutputPin& pin, bool on, bool immediate) {
    auto hold = Lock();
    if (!Accepts(McOp::SetOutputPin, A::OutputPin))
        return false;
    // An output the operator switches on after a stop is his, not the stop's.
    if (on)
        torchOutOwed_ = false;
    return DoSetOutputPin(pin, on, immediate);
}

bool MotionController::LoadProgramData(uint32_t target, const void* data, uint32_t size) {
    auto hold = Lock();
    return Accepts(McOp::LoadProgramData, A::ProgramData) && DoLoadProgramData(target, data, size);
}

bool MotionController::Spindle(int32_t line, int32_t state, uint8_t speed) {
    auto hold = Lock();
    return Accepts(McOp::Spindle, A::Spindle) && DoSpindle(line, state, static_cast<float>(speed));
}

// ---- Direct board commands

bool MotionController::SetOutputs(uint32_t outputs) {
    auto hold = Lock();
    ZuInterface* link = AcceptedLink(McOp::SetOutputs, A::Outputs);
    if (link == nullptr)
        return false;
    if (outputs != 0 && !BoardKeptItsConfiguration())
        return OnCommandFailed();
    return link->SetOutputs(-1, outputs, false);
}

bool MotionController::SetFeedOverride(float percent) {
    auto hold = Lock();
    ZuInterface* link = AcceptedLink(McOp::SetFeedOverride, A::Override);
    return link != nullptr && link->FeedOverride(ClampFeedOverride(percent));
}

bool MotionController::SpindleSpeed(int32_t line, uint32_t speed, bool third) {
    auto hold = Lock();
    params_.SpindleRPM.Set(speed);
    ZuInterface* link = AcceptedLink(McOp::SpindleSpeed, A::SpindleSpeed);
    return link != nullptr && link->SpindleSpeed(line, speed, third);
}

bool MotionController::SpindleSpeedOverride(float percent) {
    auto hold = Lock();
    ZuInterface* link = AcceptedLink(McOp::SpindleSpeedOverride, A::SpeedOverride);
    return link != nullptr && link->SpindleSpeedOverride(percent);
}

bool MotionController::SetProgramControl(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
    auto hold = Lock();
    ZuInterface* link = AcceptedLink(McOp::SetProgramControl, A::ProgramControl);
    return link != nullptr && link->SetProgramControl(first, second, third, fourth);
}

// ---- Homing and jogging

bool MotionController::Home(const std::vector<int32_t>& axes) {
    auto hold = Lock();
    return Accepts(McOp::Home, A::Home) && DoHome(axes);
}

bool MotionController::Jog(int32_t axis, JogDirection direction, float speed) {
    auto hold = Lock();
    switch (ActionFor(McOp::Jog)) {
        case A::EnterJogJogAxis:
            // The change comes first: the board may start moving before the reply.
            if (!EnterJog())
                return OnCommandFailed();
            return DoJogAxis(axis, direction, speed);
        case A::JogAxis:
            if (speed == 0.0f && axis >= 0 && axis < MachineParameters::kAxisCount) {
                speed = params_.Axes[static_cast<size_t>(axis)].JogSpeedPercent.Get();
            }
            return DoJogAxis(axis, direction, speed);
        default:
            return Refused();
    }
}

bool MotionController::JogAxes(uint32_t mask, const float factors[6]) {
    auto hold = Lock();
    switch (ActionFor(McOp::JogAxes)) {
        case A::EnterJogJogAxes:
            if (!EnterJog())
                return OnCommandFailed();
            return JogAxes(mask, factors);  // now as the jog does it
        case A::JogAxesInJog: {
            ZuInterface* link = Link();
            if (link == nullptr || factors == nullptr)
                return OnCommandFailed();
            // Never faster than the axis, and an axis at the edge it would
            // jog to stays where it is while the others go.
            std::array<float, 6> fractions{};
            std::array<float, 6> speeds{};
            for (size_t n = 0; n < 6; ++n) {
                const float f = std::isfinite(factors[n]) ? std::clamp(factors[n], -1.0f, 1.0f) : 0.0f;
                const float velocity = params_.Axes[n].Velocity.Get();
                const float mmPerS = std::fabs(f) * velocity;
                fractions[n] = JogReachesEdge(static_cast<int32_t>(n), PadDirection(f), mmPerS) ? 0.0f : f;
                SetJogSpeed(static_cast<int32_t>(n), mmPerS);
                speeds[n] = velocity * fractions[n] * 60.0f;
            }
            // Recorded before the send, as for one axis: a jog the board took
            // without the confirmation arriving is still stopped later. All
            // factors 0 is the pad's stop: the jog ends once the board is
            // idle.
            AxisJogs before{};
            for (int32_t n = 0; n < 6; ++n) {
                before[static_cast<size_t>(n)] = AxisJogDirection(n);
                SetJogDirection(n, PadDirection(fractions[static_cast<size_t>(n)]));
            }
            // A start is not sent to a board that may have started over; the
            // pad's stop always is.
            const bool starts = std::any_of(speeds.begin(), speeds.end(), [](float v) { return v != 0.0f; });
            const bool known = !starts || BoardKeptItsConfiguration();
            bool refused = !known;
            if (!known || !link->JogAxes(mask, speeds, &refused)) {
                // A pad stop not taken must not leave the axes running: each
                // is stopped on its own, as a released key stops its axis.
                if (!starts)
                    return PadStopByAxis(mask, before);
                if (refused) {
                    // The board did not take it and jogs on as it did.
                    for (int32_t n = 0; n < 6; ++n)
                        SetJogDirection(n, before[static_cast<size_t>(n)]);
                    EndJogIfAtRest();
                }
                return OnCommandFailed();
            }
            // A start taken was read back moving, as for one axis.
            if (starts)
                jog_.seenMoving = true;
            // Every axis held at its edge: a board that never started stays
            // at rest, and no rest of it would end the jog.
            if (!AnyAxisJogging())
                EndJogIfAtRest();
            return true;
        }
        case A::JogOffDirect: {
            // Only the pad's stop: no state but Idle and Jog starts a jog.
            if (factors == nullptr || std::any_of(factors, factors + 6, [](float f) { return f != 0.0f; }))
                return Refused();
            if (!CanSendJogOff())
                return Refused();
            bool stopped = true;
            for (int32_t n = 0; n < MachineParameters::kAxisCount; ++n) {
                if ((mask >> n) & 1u)
                    stopped = JogOffDirect(n) && stopped;
            }
            return stopped;
        }
        default:
            return Refused();
    }
}

bool MotionController::JogOff(int32_t axis) {
    auto hold = Lock();
    bool stopped = false;
    switch (ActionFor(McOp::JogOff)) {
        case A::StopAxisJog:
            stopped = DoJogAxis(axis, std::nullopt, 0.0f);
            break;
        case A::JogOffInJog:
            if (axis < 0 || axis >= MachineParameters::kAxisCount)
                break;
            // Sent even for an axis recorded at rest: a second stop is
            // harmless, a missing one leaves the axis running.
            if (!SendJogOff(axis)) {
                stopped = OnCommandFailed();
                break;
            }
            SetJogDirection(axis, std::nullopt);
            stopped = true;
            break;
        case A::JogOffDirect:
            // A key released outside a jog: its axis may still run (a stop
            // the board refused, a jog whose end the controller never saw).
            if (axis < 0 || axis >= MachineParameters::kAxisCount || !CanSendJogOff()) {
                stopped = Refused();
                break;
            }
            stopped = JogOffDirect(axis);
            break;
        default:
            stopped = Refused();
            break;
    }
    if (!stopped)
        DebugTrace("MotionController::JogOff error state %d\n", static_cast<int>(CurrentStateId()));
    return stopped;
}

// ---- Running program

bool MotionController::ThcJog(int32_t direction) {
    auto hold = Lock();
    if (!Accepts(McOp::ThcJog, A::ThcJog))
        return false;
    McStateExecute& execute = execute_;
    ZuInterface* link = Link();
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
            return OnCommandFailed();
        }
        return true;
    }
    const int32_t value = direction == 1 ? 1 : -1;
    DebugTraceTimed("ZuThcJog(%d)\n", value);
    if (link == nullptr || !link->ThcJog(value)) {
        DebugTraceTimed("thcjog on error\n");
        return OnCommandFailed();
    }
    execute.thcJogState = direction;
    return true;
}

float MotionController::ElapsedTime() {
    if (ActionFor(McOp::ElapsedTime) != A::SecondsRunning)
        return 0.0f;
    return static_cast<float>(static_cast<int64_t>(std::time(nullptr)) - StartTime());
}

// ---- State changes and the poll

bool MotionController::OnEnter(MotionStates state) {
    switch (McActionFor(McOp::Enter, state)) {
        case A::Accept:
            return true;
        case A::ClearJogDirections:
            ClearJogDirections();
            return true;
        case A::ExecuteEntry: {
            McStateExecute& execute = execute_;
            execute.userStop = false;
            execute.raise = McStateExecute::Raise::None;
            // Still the old state: a resumed run or a rapid behind one goes
            // on with what it cuts.
            if (CurrentStateId() != MotionStates::Execute && CurrentStateId() != MotionStates::Hold) {
                execute.cuts = false;
                execute.torchStartsAtEntry = params_.RirovoStartCount.Get();
                execute.restartsAtEntry = boardRestarts_.load();
            }
            execute.programRun = execute.entersRun;
            if (execute.programRun)
                params_.StopPositionState.Set(StopPositionStates::None);
            SetStartTime(static_cast<int64_t>(std::time(nullptr)));
            execute.thcJogState = 0;
            execute.idleEventCountAtEntry = IdleEventCount();
            DebugTraceTimed("McStateExecute::Enter() isIdleEventCount %d\n", execute.idleEventCountAtEntry);
            return true;
        }
        default:
            return false;
    }
}

bool MotionController::OnExit(MotionStates state) {
    switch (McActionFor(McOp::Exit, state)) {
        case A::Accept:
            return true;
        case A::ClearJogDirections:
            // However the jog ends (at rest, stopped, a fault), no axis is
            // left recorded jogging; a key released later still sends its
            // stop.
            ClearJogDirections();
            return true;
        case A::ExecuteExit: {
            if (execute_.userStop)
                RecordUserStop();
            DebugTraceTimed("McStateExecute::Exit()\n");
            return true;
        }
        default:
            return false;
    }
}

void MotionController::BackgroundProc(int bits) {
    switch (ActionFor(McOp::BackgroundProc)) {
        case A::HomingEnd: {
            // Homing lasts until every axis of the order is referenced (or a
            // stop ended it) and the board reports idle: the first axis done
            // leaves the others moving to their switches.
            const McStateHome& home = home_;
            const uint32_t done = params_.HomingDoneCount.Get();
            const uint32_t runs = params_.HomeMultipleDoneCount.Get();
            if (done == kHomingCountUnknown || runs == kHomingCountUnknown)
                return;
            // The board counts one step per axis done, in the order sent;
            // several may finish between two turns. A count below the start's
            // is a restart's, which homed nothing.
            if (done > home.rememberedDoneCount) {
                const uint32_t steps = std::min(done - home.rememberedDoneCount, home.axisCount);
                uint32_t homed = 0;
                for (uint32_t i = 0; i < steps; ++i)
                    homed |= 1u << home.order[i];
                NoteAxesHomed(homed);
            }
            if ((bits & 1) == 0)
                return;
            const bool allDone = runs != home.rememberedRunCount || done - home.rememberedDoneCount >= home.axisCount;
            if (allDone && !home.stopped)
                NoteAxesReferenced(home.axisMask);
            // An unanswered Home the board took keeps it busy until it counts
            // an axis: at rest with nothing counted, it never had the order.
            const bool neverTaken = home.unanswered && done == home.rememberedDoneCount;
            if (allDone || home.stopped || neverTaken)
                EnterIdle();
            return;
        }
        case A::JogEnd: {
            McStateJog& jog = jog_;
            if ((bits & 1) == 0) {
                jog.seenMoving = true;
                return;
            }
            // At rest now. With no axis recorded jogging the jog is over.
            // With a key still held it is over too once the board was seen
            // moving since the jog started from rest: the board stopped by
            // itself (a restart, a limit, a stop of its own) and will not
            // move again on that key. A start not yet seen under way is left
            // to begin.
            if (AnyAxisJogging() && !jog.seenMoving)
                return;
            EnterIdle();
            return;
        }
        case A::ProgramEnd: {
            // The run is over only once the board is idle with nothing left
            // to send: a board idle between two bursts of queued commands
            // (the idle-event count moved) still runs it.
            McStateExecute& execute = execute_;
            ZuInterface* link = Link();
            const bool idleNow = (bits & 1) != 0;
            const bool idleEvent = link != nullptr && link->IdleEventCount() != execute.idleEventCountAtEntry;
            // A board that caught up with a run still being queued waits for
            // the next piece.
            if (!idleNow || !(bits == 1 || idleEvent) || RunBeingFed())
                return;
            // The operator's Stop reaches the board ahead of the poll: a
            // board at rest with that stop still waiting to be taken up was
            // stopped by it, not at the program's end. The run ends as the
            // stop's turn says, with the point it stopped at.
            if (StopAskWaiting())
                return;
            if (RaiseAfterStop())
                return;
            DebugTraceTimed("BackgroundProc IdleEvent\n");
            EnterIdle();
            // A program jog that reached its end must not keep the torch off
            // in the next run from a point, manual cut or torch switch.
            programJog = false;
            if (execute.programRun) {
                MachineParameters& p = params_;
                p.StopPosition.Set(p.CurrentPosition.Get());
            }
            execute.thcJogState = 0;
            CloseTrace();
            return;
        }
        default:
            return;
    }
}

void MotionController::RecordUserStop() {
    if (!execute_.programRun)
        return;
    DebugTraceTimed("McStateExecute set UserStop\n");
    RecordStopPoint();
}

void MotionController::SkipRaise(RaiseSkip why) {
    execute_.raise = McStateExecute::Raise::None;
    lastRaiseSkip_.store(why);
    raisesSkipped_.fetch_add(1);
    BoardEvent event;
    event.kind = BoardEvent::Kind::RiseSkipped;
    event.rise = why;
    NoteEvent(event);
    DebugTraceTimed("The torch stays where the stop left it (%d)\n", static_cast<int>(why));
}

bool MotionController::Refused() {
    CountRefusal();
    return false;
}

bool MotionController::Accepts(McOp op, McAction action) {
    if (ActionFor(op) == action)
        return true;
    return Refused();
}

ZuInterface* MotionController::AcceptedLink(McOp op, McAction action) {
    ZuInterface* link = Link();
    if (ActionFor(op) != action || link == nullptr) {
        (void)Refused();
        return nullptr;
    }
    return link;
}

bool MotionController::RefusedUnreferenced() {
    if (UnreferencedAxes() == 0)
        return false;
    DebugTrace("Refused: the axes are to be referenced again after a board restart\n");
    CountRefusal();
    return true;
}

bool MotionController::Resume() {
    auto hold = Lock();
    return Accepts(McOp::Resume, A::Resume) && DoResume();
}
