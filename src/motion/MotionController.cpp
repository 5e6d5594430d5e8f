#include "motion/MotionController.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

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
    program_.Clear();
    (void)program_.SetKerf(params_.Kerf.Get(), true);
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

    // The poll starts with no stop fault. Cleared here, before the thread
    // exists: cleared by the thread, it could wipe a fault a caller recorded
    // between the constructor's return and the poll's first turn.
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

McState& MotionController::State(MotionStates id) const {
    switch (id) {
        case MotionStates::Init:
            return const_cast<McStateInit&>(init_);
        case MotionStates::Disconnected:
            return const_cast<McStateDisconnected&>(disconnected_);
        case MotionStates::Idle:
            return const_cast<McStateIdle&>(idle_);
        case MotionStates::Home:
            return const_cast<McStateHome&>(home_);
        case MotionStates::Jog:
            return const_cast<McStateJog&>(jog_);
        case MotionStates::Execute:
            return const_cast<McStateExecute&>(execute_);
        case MotionStates::Hold:
            return const_cast<McStateHold&>(hold_);
        default:
            return const_cast<McStateEmergency&>(emergency_);
    }
}

// ---- The motion interface

// Parameters, the estimate and the elapsed time take no lock: every state
// accepts the first two, the values are safe on any thread, and the poll
// never touches the estimate. A view may call them every frame without
// waiting for a poll turn (which can last over a second while the board
// stops answering).
bool MotionController::SetParameter(int32_t id, const void* value) {
    return CurrentState().SetParameter(id, value);
}
bool MotionController::GetParameter(int32_t id, void* buffer, const size_t* size) {
    return CurrentState().GetParameter(id, buffer, size);
}
bool MotionController::UpdateParameters() {
    return Forward(&McState::UpdateParameters);
}
bool MotionController::Connect() {
    DropQueuedStarts();
    return Forward(&McState::Connect);
}
bool MotionController::Reset() {
    DropQueuedStarts();
    return Forward(&McState::Reset);
}
bool MotionController::Reserved5() {
    return Forward(&McState::Reserved5);
}
bool MotionController::LoadProgram(const std::string& path, bool loaderFlag, ProgramLoadMessages& errors) {
    return Forward(&McState::LoadProgram, path, loaderFlag, errors);
}
bool MotionController::SaveProgram(const std::string& path) {
    auto hold = Lock();
    saveError_.clear();
    return Forward(&McState::SaveProgram, path);
}
bool MotionController::ClearProgram() {
    return Forward(&McState::ClearProgram);
}
bool MotionController::RewindProgram() {
    return Forward(&McState::RewindProgram);
}
bool MotionController::Stop() {
    DropQueuedStarts();
    return Forward(&McState::Stop);
}
bool MotionController::Hold() {
    return Forward(&McState::Hold);
}
bool MotionController::Execute() {
    DebugTrace("MotionController::Execute\n");
    // The cut path of the parts left is made before the lock is taken: on a
    // large program that takes seconds, and the poll goes on meanwhile. It
    // only reads the program, which no thread but this one changes beyond
    // the enabled flags of its parts. A start the state refuses makes none.
    std::optional<StartPath> prepared;
    if (CurrentState().ActionFor(McOp::Execute) == McAction::Run && !startsRefused_.load()) {
        prepared.emplace();
        prepared->flagChanges = program_.ProfileEnabledCalls();
        program_.MakeCutPathApart(prepared->cutPath, prepared->index);
    }
    auto hold = Lock();
    startPath_ = prepared ? &*prepared : nullptr;
    const bool started = CurrentState().Execute();
    startPath_ = nullptr;
    hold.unlock();
    // The path it replaced goes with prepared, after the lock.
    return started;
}
bool MotionController::ExecuteFromPosition(const Position& point) {
    DebugTrace("MotionController::ExecuteFromPosition\n");
    auto hold = Lock();
    return CurrentState().ExecuteFromPosition(point);
}
bool MotionController::Home(const std::vector<int32_t>& axes) {
    return Forward(&McState::Home, axes);
}
bool MotionController::StartIHS() {
    return Forward(&McState::StartIHS);
}
bool MotionController::Jog(int32_t axis, bool positive, float speed) {
    return Forward(&McState::Jog, axis, positive, speed);
}
bool MotionController::JogAxes(uint32_t mask, const float factors[6]) {
    return Forward(&McState::JogAxes, mask, factors);
}
bool MotionController::JogOff(int32_t axis) {
    auto hold = Lock();
    if (CurrentState().JogOff(axis))
        return true;
    DebugTrace("MotionController::JogOff error state %d\n", static_cast<int>(CurrentStateId()));
    return false;
}
bool MotionController::ProgramJogOn(bool backwards) {
    return Forward(&McState::ProgramJogOn, backwards);
}
bool MotionController::ProgramJogOff() {
    return Forward(&McState::ProgramJogOff);
}
bool MotionController::RapidTo(const Position& target) {
    return Forward(&McState::RapidTo, target);
}
bool MotionController::SetOutputs(uint32_t outputs) {
    return Forward(&McState::SetOutputs, outputs);
}
bool MotionController::SetTorch(bool on) {
    return Forward(&McState::SetTorch, on);
}
bool MotionController::SetFeedOverride(float percent) {
    return Forward(&McState::SetFeedOverride, percent);
}
bool MotionController::SetProgramOffset(const Position& offset) {
    return Forward(&McState::SetProgramOffset, offset);
}
bool MotionController::SetStoredFlag(bool flag) {
    return Forward(&McState::SetStoredFlag, flag);
}
bool MotionController::SetUseCuttingFeedRate(bool on) {
    return Forward(&McState::SetUseCuttingFeedRate, on);
}
bool MotionController::Reserved28() {
    return Forward(&McState::Reserved28);
}
bool MotionController::Reserved29() {
    return Forward(&McState::Reserved29);
}
bool MotionController::SetKerf(float kerf) {
    return Forward(&McState::SetKerf, kerf);
}
bool MotionController::SetRotation(float angle) {
    return Forward(&McState::SetRotation, angle);
}
bool MotionController::ReprocessProgram() {
    return Forward(&McState::ReprocessProgram);
}
float MotionController::EstimatedTime() {
    return program_.EstimatedTime();
}

float MotionController::RemainingTime() {
    const float left = std::max(0.0f, program_.EstimatedTimeLeft());
    const MotionStates state = CurrentStateId();
    if (!timedRun_.load() || (state != MotionStates::Execute && state != MotionStates::Hold))
        return left;
    // Within the part being cut the clock counts its estimate down; a part
    // that takes longer than planned stops the count at the parts after it.
    const float current = std::min(left, program_.EstimatedCurrentPart());
    const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    const float inPart = static_cast<float>(static_cast<double>(nowNs - program_.LastProgressNs()) * 1e-9);
    return (left - current) + std::max(0.0f, current - std::max(0.0f, inPart));
}

// ---- Forwarders

bool MotionController::SaveWork(const std::string& path) {
    auto hold = Lock();
    saveError_.clear();
    return Forward(&McState::SaveWork, path);
}
MotionController::SaveFailure MotionController::LastSaveFailure() {
    auto hold = Lock();
    // A write that failed always leaves its reason; a save that never reached
    // the write was refused by the state.
    return SaveFailure{saveError_.empty(), saveError_};
}
bool MotionController::RestoreWork(WorkRead& work) {
    return Forward(&McState::RestoreWork, work);
}
bool MotionController::RestoreWork(const std::string& path) {
    WorkRead work;
    if (ReadWork(path, work))
        work.program.UpdateBounds();
    return RestoreWork(work);
}
bool MotionController::ThcJog(int32_t direction) {
    return Forward(&McState::ThcJog, direction);
}
bool MotionController::ManualCut(const Position& target) {
    return Forward(&McState::ManualCut, target);
}
bool MotionController::SetPosition(const Position& position) {
    return Forward(&McState::SetPosition, position);
}
bool MotionController::SetOutputPin(const OutputPin& pin, bool on, bool immediate) {
    return Forward(&McState::SetOutputPin, pin, on, immediate);
}
bool MotionController::LoadProgramData(uint32_t target, const void* data, uint32_t size) {
    return Forward(&McState::LoadProgramData, target, data, size);
}
bool MotionController::Spindle(int32_t line, int32_t state, uint8_t speed) {
    return Forward(&McState::Spindle, line, state, speed);
}
bool MotionController::SpindleSpeed(int32_t line, uint32_t speed, bool third) {
    auto hold = Lock();
    params_.SpindleRPM.Set(speed);
    return CurrentState().SpindleSpeed(line, speed, third);
}
bool MotionController::SpindleSpeedOverride(float percent) {
    return Forward(&McState::SpindleSpeedOverride, percent);
}
bool MotionController::SetProgramControl(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
    return Forward(&McState::SetProgramControl, first, second, third, fourth);
}
float MotionController::ElapsedTime() {
    return CurrentState().ElapsedTime();
}
bool MotionController::Resume() {
    return Forward(&McState::Resume);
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

void MotionController::SetMachineMode(int32_t mode) {
    auto hold = Lock();
    params_.MachineMode.Set(mode);  // marked modified even when unchanged
    (void)UploadParameters(true);
    program_.EstimateRunTime(params_);
}

void MotionController::SetSimulationMode(bool on) {
    auto hold = Lock();
    params_.SimulationMode.Set(on);  // marked only when it changes
    (void)UpdateParameters();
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
    if (!CurrentState().Exit())
        return false;
    if (!target.Enter())
        return false;
    current_ = &target;
    params_.MotionState.Set(target.Id());
    // Jog and Execute end when the board becomes idle. A jog tap or a short
    // run can start and end between two polls, so the first idle poll after
    // entering counts as that edge; otherwise the state would wait forever.
    if (target.Id() == MotionStates::Jog || target.Id() == MotionStates::Execute)
        previousIdleBit_ = false;
    return true;
}

bool MotionController::EnterInit() {
    auto hold = Lock();
    return ChangeStateLocked(init_);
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
bool MotionController::EnterExecute(bool programRun) {
    auto hold = Lock();
    startsEntered_.fetch_add(1);
    if (params_.IsIdle.Get())
        params_.IsIdle.Set(false);
    // A rapid asked for while a run goes on is queued behind it: the run
    // is not over, and its stop still leaves a point to resume from.
    execute_.entersRun = programRun || (CurrentStateId() == MotionStates::Execute && execute_.programRun);
    return ChangeStateLocked(execute_);
}
bool MotionController::EnterDisconnected() {
    auto hold = Lock();
    params_.OutputsState.Set(0u);
    torchLitByHand = false;
    lostBoardStopped_ = false;
    nextSeek_ = {};
    // Commands queued for a board that no longer answers must not reach it
    // when the link comes back.
    if (ZuInterface* link = Link())
        link->PurgeQueue();
    return ChangeStateLocked(disconnected_);
}
bool MotionController::EnterEmergency() {
    auto hold = Lock();
    params_.OutputsState.Set(0u);
    torchLitByHand = false;
    (void)CurrentState().SetOutputs(0);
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

int32_t MotionController::JogDirection(int32_t axis) const {
    if (axis < 0 || axis >= static_cast<int32_t>(jogDirections_.size()))
        return 0;
    return jogDirections_[static_cast<size_t>(axis)];
}

void MotionController::SetJogDirection(int32_t axis, int32_t direction) {
    if (axis < 0 || axis >= static_cast<int32_t>(jogDirections_.size()))
        return;
    if (direction != 0 && !AnyAxisJogging())
        jog_.seenMoving = false;
    jogDirections_[static_cast<size_t>(axis)] = direction;
}

void MotionController::SetJogSpeed(int32_t axis, float mmPerS) {
    if (axis >= 0 && axis < static_cast<int32_t>(jogSpeedsMmPerS_.size()))
        jogSpeedsMmPerS_[static_cast<size_t>(axis)] = mmPerS;
}

bool MotionController::AnyAxisJogging() const {
    for (int32_t d : jogDirections_) {
        if (d > 0)
            return true;
    }
    return false;
}

void MotionController::ClearJogDirections() {
    jogDirections_.fill(0);
    jog_.seenMoving = false;
}
