#include "motion/MotionController.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "gcode/GcMessages.h"
#include "motion/ControllerMessages.h"
#include "motion/ParameterBuffer.h"
#include "motion/StatusParameters.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"

MotionController::MotionController(ControllerTiming timing)
    : MotionController(MachineParameters::Instance(), timing) {}

MotionController::MotionController(MachineParameters& parameters, ControllerTiming timing)
    : params_(parameters), timing_(timing) {
    Construct();
}

void MotionController::Construct() {
    program_->Clear();
    (void)program_->SetKerf(params_.Kerf.Get(), true);
    snapshot_.program = program_;  // no other thread runs yet
    params_.ProgramOffset.Set(Position{});
    startTime_ = static_cast<int64_t>(std::time(nullptr));

    RegisterGcodeMessages();
    RegisterControllerMessages();

    statusParameters_.reserve(kStatusParameterIds.size());
    for (int32_t id : kStatusParameterIds) {
        ParameterBase* parameter = params_.Find(id);
        if (parameter != nullptr)
            statusParameters_.push_back(parameter);
    }
    statusBuffer_ = std::make_unique<ParameterBuffer>(256);
    uploadBuffer_ = std::make_unique<ParameterBuffer>(256);

    ZuInterface::OpenLog();  // throws when the log cannot be opened

    // The poll starts with no stop fault, cleared before the thread exists:
    // cleared by the thread, it could wipe a fault recorded between the
    // constructor's return and the poll's first turn.
    params_.StopFault.Set(0u);
    background_ = std::thread([this] { BackgroundLoop(); });
}

MotionController::~MotionController() {
    // Nothing the poll calls into may go before the poll itself.
    StopBackground();
    if (ZuInterface* link = Link()) {
        link->Disconnect();
        link_ = nullptr;
        linkOwner_.reset();
    }
    ZuInterface::CloseLogs();
}

void MotionController::StopBackground() {
    {
        std::lock_guard<std::mutex> guard(askLock_);
        stopFlag_ = true;
    }
    askWake_.notify_all();
    if (background_.joinable() && background_.get_id() != std::this_thread::get_id()) {
        background_.join();
    }
}

McState& MotionController::State(MotionStates id) {
    switch (id) {
        case MotionStates::Init:
            return init_;
        case MotionStates::Disconnected:
            return disconnected_;
        case MotionStates::Idle:
            return idle_;
        case MotionStates::Home:
            return home_;
        case MotionStates::Jog:
            return jog_;
        case MotionStates::Execute:
            return execute_;
        case MotionStates::Hold:
            return hold_;
        default:
            return emergency_;
    }
}

// ---- What the table does not decide (the operations themselves are in
// StateOperations.cpp)

float MotionController::EstimatedTime() {
    return LoadedProgram()->EstimatedTime();
}

float MotionController::RemainingTime() {
    const std::shared_ptr<CncProgram> program = LoadedProgram();
    const float left = std::max(0.0f, program->EstimatedTimeLeft());
    const MotionStates state = CurrentStateId();
    if (!timedRun_.load() || (state != MotionStates::Execute && state != MotionStates::Hold))
        return left;
    // Within the part being cut the clock counts its estimate down; a part
    // that takes longer than planned stops the count at the parts after it.
    const float current = std::min(left, program->EstimatedCurrentPart());
    const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    const float inPart = static_cast<float>(static_cast<double>(nowNs - program->LastProgressNs()) * 1e-9);
    return (left - current) + std::max(0.0f, current - std::max(0.0f, inPart));
}

bool MotionController::RestoreWork(const std::string& path) {
    WorkRead work;
    if (ReadWork(path, work))
        work.program.UpdateBounds();
    return RestoreWork(work);
}

// ---- Queries and settings

bool MotionController::IsConnected() const {
    const ZuInterface* link = Link();
    return CurrentStateId() > MotionStates::Disconnected && link != nullptr && link->IsLinkOk();
}

bool MotionController::IsIdle() const {
    switch (static_cast<MotionStates>(params_.MotionState.Get())) {
        case MotionStates::Disconnected:
        case MotionStates::Home:
        case MotionStates::Jog:
        case MotionStates::Execute:
            return false;
        default:
            return params_.IsIdle.Get();
    }
}

int32_t MotionController::ArcWait() const {
    const ZuInterface* link = Link();
    return link != nullptr ? static_cast<int32_t>(link->ArcWait()) : 0;
}

int32_t MotionController::IdleEventCount() const {
    const ZuInterface* link = Link();
    return link != nullptr ? link->IdleEventCount() : 0;
}

Position MotionController::ToolPosition() const {
    return params_.MachineCoordinate.Get() - params_.ProgramOffset.Get();
}
Position MotionController::CurrentPosition() const {
    return params_.CurrentPosition.Get();
}
Position MotionController::ProgramOffset() const {
    return params_.ProgramOffset.Get();
}

bool MotionController::UpdateConfig(bool flag) {
    ZuInterface* link = Link();
    return link != nullptr && link->UpdateConfig(flag);
}

bool MotionController::WaitIdle(float seconds) {
    const double requested = static_cast<double>(seconds) * 1000.0;
    if (!(requested >= 1.0))
        return false;
    int64_t budget = requested > 1e12 ? int64_t{1'000'000'000'000} : static_cast<int64_t>(requested);
    while (!IsIdle()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        budget -= 10;
        if (budget < 1)
            break;
    }
    return budget > 0;
}

// ---- State changes

bool MotionController::ChangeState(McState& target) {
    auto hold = Lock();
    return ChangeStateLocked(target);
}

bool MotionController::ChangeStateLocked(McState& target) {
    // A start prepared in one state is not finished in another, even one that
    // has come back to it.
    if (target.Id() != CurrentStateId())
        GiveUpStart();
    if (!OnExit(CurrentStateId()))
        return false;
    // A run that ends otherwise than at the board's rest never makes the rise
    // its stop owed. A cut the link was lost in is left at cutting height
    // too: the board, stopped once it answers again, is not moved.
    const bool cutLost = target.Id() == MotionStates::Disconnected && execute_.cuts &&
                         params_.RirovoStartCount.Get() != execute_.torchStartsAtEntry;
    if (CurrentStateId() == MotionStates::Execute && target.Id() != MotionStates::Execute &&
        (execute_.raise != McStateExecute::Raise::None || cutLost))
        SkipRaise(target.Id() == MotionStates::Disconnected           ? RaiseSkip::NoLink
                  : boardRestarts_.load() != execute_.restartsAtEntry ? RaiseSkip::Restart
                                                                       : RaiseSkip::Fault);
    if (!OnEnter(target.Id()))
        return false;
    current_ = &target;
    params_.MotionState.Set(target.Id());
    // While the board is driven, a status it leaves unanswered stops it at once
    // (ZuInterface::StopWhenSilent).
    if (ZuInterface* link = Link())
        link->StopWhenSilent(target.Id() > MotionStates::Disconnected);
    // A run's segments not yet queued go with the run.
    if (target.Id() != MotionStates::Execute && target.Id() != MotionStates::Hold)
        runFeed_.reset();
    // Jog and Execute end when the board becomes idle. A jog tap or a short
    // run can start and end between two polls, so the first idle poll after
    // entering counts as that edge; otherwise the state would wait forever.
    if (target.Id() == MotionStates::Jog || target.Id() == MotionStates::Execute)
        previousIdleBit_ = false;
    PublishSnapshot();
    return true;
}

bool MotionController::EnterIdle() {
    auto hold = Lock();
    return ChangeStateLocked(idle_);
}
bool MotionController::EnterHold() {
    auto hold = Lock();
    return ChangeStateLocked(hold_);
}
bool MotionController::EnterHome() {
    auto hold = Lock();
    startsEntered_.fetch_add(1);
    if (params_.IsIdle.Get())
        params_.IsIdle.Set(false);
    home_.rememberedDoneCount = params_.HomingDoneCount.Get();
    home_.rememberedRunCount = params_.HomeMultipleDoneCount.Get();
    home_.stopped = false;
    home_.unanswered = false;
    return ChangeStateLocked(home_);
}
bool MotionController::EnterJog() {
    auto hold = Lock();
    if (params_.IsIdle.Get())
        params_.IsIdle.Set(false);
    return ChangeStateLocked(jog_);
}
bool MotionController::ProgramRunUnderway() {
    auto hold = Lock();
    const MotionStates state = CurrentStateId();
    return (state == MotionStates::Execute || state == MotionStates::Hold) && execute_.programRun;
}
void MotionController::NoteLockTaken() const {
#ifndef NDEBUG
    if (std::this_thread::get_id() == windowThread_.load())
        windowLockTakes_.fetch_add(1);
#endif
}

ControllerSnapshot MotionController::Snapshot() const {
    std::lock_guard<std::mutex> guard(snapshotLock_);
    return snapshot_;
}

void MotionController::PublishSnapshot() {
    auto hold = Lock();
    const MotionStates state = CurrentStateId();
    const bool underway = ProgramRunUnderway();
    bool ended = false;
    {
        std::lock_guard<std::mutex> guard(snapshotLock_);
        ended = snapshot_.programRunUnderway && !underway;
    }
    // Counted outside the snapshot's lock, which a reader must never wait
    // for: on a large program this takes a while.
    const size_t left = ended ? PartsLeftUncut(*program_) : 0;
    PickablePathPtr cutPath = program_->Pickable();
    std::lock_guard<std::mutex> guard(snapshotLock_);
    snapshot_.state = state;
    snapshot_.programRunUnderway = underway;
    snapshot_.cutPath = std::move(cutPath);
    // Replaced under the snapshot's lock: the program a reader took goes with
    // its copy, never here.
    snapshot_.program = program_;
    if (ended)
        snapshot_.partsLeftUncut = left;
}

size_t MotionController::PartsLeftUncut(CncProgram& program) {
    // The contours of the run's cut path still enabled (the root and the part
    // groups are no cuts).
    std::map<int, bool> flags;
    std::set<int> cuts;
    program.ProfileFlags(flags);
    for (const SegmentPtr& segment : program.processed.cutPath) {
        const auto it = flags.find(segment->line);
        if (segment->line > 0 && it != flags.end() && it->second)
            cuts.insert(segment->line);
    }
    // The operator counts parts, not contours: a hole belongs to the part
    // around it.
    std::set<int> parts;
    std::vector<int> owners;
    program.processed.Visit([&](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
        if (phase == PartTreeNode::VisitPhase::AfterChildren) {
            owners.pop_back();
            return;
        }
        const int owner = node.type == PartHole && !owners.empty() ? owners.back() : node.Id();
        owners.push_back(owner);
        if (cuts.count(node.Id()) != 0)
            parts.insert(owner);
    });
    return parts.size();
}

bool MotionController::EnterExecute(bool programRun) {
    auto hold = Lock();
    startsEntered_.fetch_add(1);
    if (params_.IsIdle.Get())
        params_.IsIdle.Set(false);
    // A rapid asked for while a run goes on is queued behind it: the run is
    // not over, and its stop still leaves a point to resume from.
    execute_.entersRun = programRun || (CurrentStateId() == MotionStates::Execute && execute_.programRun);
    return ChangeStateLocked(execute_);
}
bool MotionController::EnterDisconnected() {
    auto hold = Lock();
    params_.OutputsState.Set(0u);
    torchLitByHand = false;
    lostBoardStopped_ = false;
    nextSeek_ = {};
    // Commands queued for a board that stopped answering must not reach it
    // once the link is back.
    if (ZuInterface* link = Link())
        link->PurgeQueue();
    return ChangeStateLocked(disconnected_);
}
bool MotionController::EnterEmergency() {
    auto hold = Lock();
    params_.OutputsState.Set(0u);
    torchLitByHand = false;
    (void)SetOutputs(0);
    return ChangeStateLocked(emergency_);
}

bool MotionController::OnCommandFailed() {
    auto hold = Lock();
    ZuInterface* link = Link();
    if (link != nullptr && link->IsConnected())
        return false;
    // The board is lost: Disconnected, from where Connect and Reset can bring
    // it back (the emergency state accepts neither while the link is closed).
    params_.StopFault.Set(static_cast<uint32_t>(StopFaults::sfCommError));
    EnterDisconnected();
    return false;
}

// ---- Jog directions

std::optional<JogDirection> MotionController::AxisJogDirection(int32_t axis) const {
    if (axis < 0 || axis >= static_cast<int32_t>(jogDirections_.size()))
        return std::nullopt;
    return jogDirections_[static_cast<size_t>(axis)];
}

void MotionController::SetJogDirection(int32_t axis, std::optional<JogDirection> direction) {
    if (axis < 0 || axis >= static_cast<int32_t>(jogDirections_.size()))
        return;
    if (direction && !AnyAxisJogging())
        jog_.seenMoving = false;
    jogDirections_[static_cast<size_t>(axis)] = direction;
}

void MotionController::SetJogSpeed(int32_t axis, float mmPerS) {
    if (axis >= 0 && axis < static_cast<int32_t>(jogSpeedsMmPerS_.size()))
        jogSpeedsMmPerS_[static_cast<size_t>(axis)] = mmPerS;
}

bool MotionController::AnyAxisJogging() const {
    return std::any_of(jogDirections_.begin(), jogDirections_.end(),
                       [](const std::optional<JogDirection>& d) { return d.has_value(); });
}

void MotionController::ClearJogDirections() {
    jogDirections_.fill(std::nullopt);
    jog_.seenMoving = false;
}
