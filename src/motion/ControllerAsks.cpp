// The window's jogs, stop, hold, resume, moves, touch-off, manual cut, torch
// and output switches, its settings uploads (a restore's too) and feed
// override: asked on the window's thread, done on the poll thread. Each
// talks to the board (a restart check, the command and the status reads that
// confirm it); over a lossy link that takes seconds, which the window must
// never wait through. The line keeps the asks in the order the operator made
// them, so a release always follows its press; a stop alone goes ahead of
// them all.

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/Log.h"
#include "motion/MotionController.h"
#include "params/MachineParameters.h"

namespace {

// How long a program jog's end may take to bring the board to rest before
// what was asked after it goes on regardless.
constexpr std::chrono::seconds kProgramJogEndWait{1};

}  // namespace

bool MotionController::IsStart(const Ask& ask) {
    if (ask.lend)
        return false;
    switch (ask.op) {
        case McOp::Jog:
        case McOp::JogAxes:
        case McOp::ProgramJogOn:
            return true;
        case McOp::ThcJog:
            return ask.axis != 0;
        case McOp::SetTorch:
            return ask.flag;
        case McOp::Home:
        case McOp::Execute:  // a prepared start's last step
        case McOp::ExecuteFromPosition:
        case McOp::RapidTo:  // a go-to-origin or a move-to
        case McOp::Resume:
        case McOp::StartIHS:
        case McOp::ManualCut:
            return true;
        default:
            return false;
    }
}

void MotionController::RefuseStarts() {
    startsRefused_.store(true);
    DropQueuedStarts();
}

bool MotionController::QueueAsk(const Ask& ask) { return Enqueue(ask, false).has_value(); }

uint32_t MotionController::QueueTicketedAsk(const Ask& ask) { return Enqueue(ask, true).value_or(0); }

std::optional<uint32_t> MotionController::Enqueue(Ask ask, bool ticketed) {
    {
        std::lock_guard<std::mutex> guard(askLock_);
        if (Ask* waiting = FoldTarget(ask)) {
            waiting->values.insert(waiting->values.end(), ask.values.begin(), ask.values.end());
            waiting->replan = waiting->replan || ask.replan;
            if (ask.op == McOp::SetFeedOverride)
                waiting->speed = ask.speed;
            return waiting->ticket;
        }
        if (IsStart(ask) && startsRefused_.load()) {
            CountRefusal();
            return std::nullopt;
        }
        // A reset or connect ends what the presses before it would start.
        if (ask.op == McOp::Reset || ask.op == McOp::Connect)
            DropStartsLocked();
        // A go-to-origin waits for the machine to come to rest: only no
        // board at all refuses it now.
        if (IsGoToOrigin(ask) && !IsConnected()) {
            CountRefusal();
            return std::nullopt;
        }
        // With nothing ahead of it the state the ask will meet is the present
        // one: an operation it refuses outright is refused now. Behind other
        // asks the state may yet change, and the ask waits its turn.
        if (!IsGoToOrigin(ask) && asks_.empty() && asksBusy_ == 0 &&
            std::chrono::steady_clock::now() >= asksHeldUntil_ && RefusedOutright(ask)) {
            CountRefusal();
            return std::nullopt;
        }
        if (ticketed)
            ask.ticket = NextTicketLocked();
        ask.order = ++lastOrder_;
        asks_.push_back(ask);
        asksNew_ = true;
    }
    askWake_.notify_all();
    return ask.ticket;
}

bool MotionController::RefusedOutright(const Ask& ask) const {
    // Only the poll knows whether a run is underway when it gets to it.
    if (ask.lend)
        return false;
    // Only the table's own upload is the table's to refuse; one that plans
    // the estimate again does that in every state.
    if (ask.op == McOp::UpdateParameters && (ask.upload != Ask::Upload::Table || ask.replan))
        return false;
    const McAction action = McActionFor(ask.op, CurrentStateId());
    const bool lightsWhereOnlyOffIsTaken = action == McAction::TorchOff && ask.flag;
    return action == McAction::Refuse || (action == McAction::JogOffDirect && !CanSendJogOff()) ||
           lightsWhereOnlyOffIsTaken;
}

MotionController::Ask* MotionController::FoldTarget(const Ask& ask) {
    if (ask.lend)
        return nullptr;
    if (ask.op == McOp::SetFeedOverride) {
        // Only the last ask: an override never overtakes what was asked
        // before it.
        Ask* last = asks_.empty() ? nullptr : &asks_.back();
        return last != nullptr && last->op == McOp::SetFeedOverride ? last : nullptr;
    }
    if (ask.op != McOp::UpdateParameters || ask.upload == Ask::Upload::ConfigFlag ||
        ask.upload == Ask::Upload::Restored)
        return nullptr;
    // An upload sends what the parameters hold when it is done: one still
    // waiting sends this one's changes too, the sooner for it.
    for (Ask& waiting : asks_) {
        if (waiting.op == ask.op && waiting.upload == ask.upload)
            return &waiting;
    }
    return nullptr;
}

uint32_t MotionController::NextTicketLocked() {
    ++lastTicket_;
    if (lastTicket_ == 0)  // wrapped: 0 is no ticket
        ++lastTicket_;
    return lastTicket_;
}

void MotionController::RecordOutcomeLocked(const Ask& ask, AskOutcome outcome, std::optional<MoveRefusal> limit) {
    if (ask.ticket == 0)
        return;
    outcomes_[ask.ticket] = AskRecord{ask.ticket, outcome, outcome == AskOutcome::Refused ? limit : std::nullopt};
    if (outcomes_.size() > kKeptOutcomes)
        outcomes_.erase(outcomes_.begin());
}

std::optional<MotionController::AskRecord> MotionController::TakeAskOutcome(uint32_t ticket) {
    std::lock_guard<std::mutex> guard(askLock_);
    const auto found = outcomes_.find(ticket);
    if (found == outcomes_.end())
        return std::nullopt;
    const AskRecord record = found->second;
    outcomes_.erase(found);
    return record;
}

void MotionController::DropStartsLocked() {
    // A hold not yet done holds nothing once the run it was for has ended.
    std::erase_if(asks_, [this](const Ask& ask) {
        if (!IsStart(ask) && ask.op != McOp::Hold)
            return false;
        RecordOutcomeLocked(ask, AskOutcome::Dropped);
        return true;
    });
    asksDone_.notify_all();
}

uint32_t MotionController::AskStop() {
    // A start being prepared is given up at once, whenever the poll gets to
    // the stop.
    GiveUpStart();
    uint32_t ticket = 0;
    {
        std::lock_guard<std::mutex> guard(askLock_);
        // A stop is never kept waiting behind presses: they are given up, and
        // it goes ahead of every ask still queued.
        DropStartsLocked();
        if (asks_.empty() && asksBusy_ == 0 && McActionFor(McOp::Stop, CurrentStateId()) == McAction::Refuse) {
            CountRefusal();
            return 0;
        }
        Ask ask;
        ask.op = McOp::Stop;
        // An ask the poll is doing now, or a start the owner's thread is
        // finishing, may be a start that has not yet left Idle: the stop came
        // after it and is for it. The count is read last: a start whose
        // finish was not yet seen either saw the stop's GiveUpStart or is
        // counted in it.
        ask.idleWhenAsked = !startFinishing_.load() && CurrentStateId() == MotionStates::Idle && asksBusy_ == 0;
        ask.startsBefore = startsEntered_.load();
        ask.order = ++lastOrder_;
        ask.ticket = ticket = NextTicketLocked();
        asks_.push_front(ask);
        asksNew_ = true;
    }
    askWake_.notify_all();
    return ticket;
}

uint32_t MotionController::AskFinishStart(std::shared_ptr<PreparedStart> start) {
    if (start->ticket != startTicket_.load() || startsRefused_.load()) {
        start->givenUp = true;
        CountRefusal();
        return 0;
    }
    Ask ask;
    // The table's cell for the start it is, checked as it is queued.
    ask.op = start->from ? McOp::ExecuteFromPosition : McOp::Execute;
    ask.start = std::move(start);
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskSetTorch(bool on) {
    Ask ask;
    ask.op = McOp::SetTorch;
    ask.flag = on;
    return QueueTicketedAsk(ask);
}

bool MotionController::AskSetOutputPin(const OutputPin& pin, bool on, bool immediate) {
    Ask ask;
    ask.op = McOp::SetOutputPin;
    ask.pin = pin;
    ask.flag = on;
    ask.immediate = immediate;
    return QueueAsk(ask);
}

uint32_t MotionController::AskSwitchOutput(const OutputPin& pin, bool on, bool immediate) {
    Ask ask;
    ask.op = McOp::SetOutputPin;
    ask.pin = pin;
    ask.flag = on;
    ask.immediate = immediate;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskReset() {
    Ask ask;
    ask.op = McOp::Reset;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskConnect() {
    Ask ask;
    ask.op = McOp::Connect;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskHome(const std::vector<int32_t>& axes) {
    Ask ask;
    ask.op = McOp::Home;
    ask.axes = axes;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskGoToOrigin() {
    Ask ask;
    ask.op = McOp::RapidTo;
    ask.settleUntil = std::chrono::steady_clock::now() + kOriginSettle;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskHold() {
    Ask ask;
    ask.op = McOp::Hold;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskResume() {
    Ask ask;
    ask.op = McOp::Resume;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskMoveTo(const Position& target) {
    Ask ask;
    ask.op = McOp::RapidTo;
    ask.target = target;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskStartIHS() {
    Ask ask;
    ask.op = McOp::StartIHS;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskManualCut(const Position& target) {
    Ask ask;
    ask.op = McOp::ManualCut;
    ask.target = target;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskSetProgramOffset(const Position& values, uint32_t mask) {
    Ask ask;
    ask.op = McOp::SetProgramOffset;
    ask.target = values;
    ask.mask = mask;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskUpdateParameters(std::vector<AskedValue> values, bool replan) {
    Ask ask;
    ask.op = McOp::UpdateParameters;
    ask.values = std::move(values);
    ask.replan = replan;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskSetMachineMode(int32_t mode) {
    params_.MachineMode.Set(mode);  // marked modified even when unchanged
    Ask ask;
    ask.op = McOp::UpdateParameters;
    ask.upload = Ask::Upload::Changed;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskSetSimulationMode(bool on) {
    params_.SimulationMode.Set(on);  // marked only when it changes
    return AskUpdateParameters();
}

uint32_t MotionController::AskFeedOverride(float percent) {
    Ask ask;
    ask.op = McOp::SetFeedOverride;
    ask.speed = percent;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskUpdateConfig(bool flag) {
    Ask ask;
    ask.op = McOp::UpdateParameters;
    ask.upload = Ask::Upload::ConfigFlag;
    ask.flag = flag;
    return QueueTicketedAsk(ask);
}

uint32_t MotionController::AskRestoreWork(WorkRead& work) {
    Ask ask;
    ask.op = McOp::UpdateParameters;
    ask.upload = Ask::Upload::Restored;
    if (!programLent_.load() || ActionFor(McOp::RestoreWork) != McAction::ReadWorkFile) {
        (void)Refused();
        return 0;
    }
    // The poll changes no origin while the program is lent.
    ask.target = params_.ProgramOffset.Get();
    if (!AdoptWorkRead(work, false))
        return 0;
    // Behind what was asked before it, and ahead of any start asked after:
    // that start waits for it (PrepareStart), so the job never runs before
    // the board has its origin or has refused it.
    return QueueTicketedAsk(ask);
}

bool MotionController::UploadAsked(const Ask& ask) {
    for (const AskedValue& value : ask.values)
        value.parameter->Set(value.raw.data());
    bool taken = false;
    bool sent = true;
    switch (ask.upload) {
        case Ask::Upload::ConfigFlag:
            return UpdateConfig(ask.flag);
        case Ask::Upload::Restored:
            return UploadRestored(*ask.target);
        case Ask::Upload::Changed:
            sent = Link() != nullptr;
            taken = UploadParameters(true);
            UpdateTimeEstimate();
            break;
        case Ask::Upload::Table:
            sent = ActionFor(McOp::UpdateParameters) == McAction::UploadAll;
            taken = UpdateParameters();
            if (ask.replan)
                UpdateTimeEstimate();
            break;
    }
    if (sent && !taken)
        Logger::Instance()->Log("Settings upload not taken by the controller: the changes go with the next one.");
    return taken;
}

bool MotionController::AsksDoneLocked(uint64_t order) const {
    if (asksBusy_ != 0 && busyOrder_ <= order)
        return false;
    return std::none_of(asks_.begin(), asks_.end(), [order](const Ask& ask) { return ask.order <= order; });
}

void MotionController::AwaitAsksBefore(const PreparedStart& start, const std::atomic<bool>& cancel) const {
    // A cancel, a start given up or starts refused (the program leaving)
    // notify nobody: they are looked at now and then.
    constexpr std::chrono::milliseconds kLook{10};
    std::unique_lock<std::mutex> guard(askLock_);
    while (!AsksDoneLocked(start.asksBefore) && !cancel.load() && start.ticket == startTicket_.load() &&
           !startsRefused_.load())
        asksDone_.wait_for(guard, kLook);
}

bool MotionController::SetProgramOffsetAsked(const Ask& ask) {
    // The axes not asked for keep the origin as the asks before this one
    // left it: two origins asked in a row both count.
    const Position before = params_.ProgramOffset.Get();
    Position offset = before;
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        if ((ask.mask & (1u << axis)) != 0)
            offset[axis] = (*ask.target)[axis];
    }
    const bool taken = SetProgramOffset(offset);
    // A refused origin changes nothing, and the point to resume from stays.
    // One the board did not confirm has still moved the origin the program's
    // moves are made from, which leaves that point nowhere.
    if (taken || !(params_.ProgramOffset.Get() == before))
        params_.StopPositionState.Set(StopPositionStates::None);
    return taken;
}

bool MotionController::GoToOriginStep(Ask& ask) {
    // A rise under way is waited for to its end; any other motion for a
    // moment, after which the state decides.
    const auto now = std::chrono::steady_clock::now();
    if (!IsIdle() && (CurrentStateId() == MotionStates::Execute || now < ask.settleUntil))
        return false;
    const float safeZ = params_.SafeZ.Get();
    Position p = params_.CurrentPosition.Get();
    bool taken = true;
    ForgetMoveRefusal();
    if (ask.step == 0 && !(p.z == safeZ)) {
        p.z = safeZ;
        taken = RapidTo(p);
        if (taken) {
            ask.step = 1;
            ask.settleUntil = now + kOriginSettle;
            return false;
        }
    } else {
        p.z = 0.0f;
        if (p.Length() > 0.001f)
            taken = RapidTo(Position(0, 0, safeZ, 0, 0, 0));
    }
    const std::optional<MoveRefusal> limit = TakeMoveRefusal();
    std::lock_guard<std::mutex> guard(askLock_);
    RecordOutcomeLocked(ask, taken ? AskOutcome::Done : AskOutcome::Refused, limit);
    return true;
}

uint32_t MotionController::AskLendProgram() {
    Ask ask;
    ask.lend = true;
    return QueueTicketedAsk(ask);
}

void MotionController::ReturnProgram() {
    {
        std::lock_guard<std::mutex> guard(askLock_);
        programLent_.store(false);
        // The asks held meanwhile go on at once.
        asksNew_ = true;
    }
    askWake_.notify_all();
}

std::optional<MotionController::AskRecord> MotionController::AwaitAskOutcome(uint32_t ticket) {
    // The poll's end notifies nobody: it is looked at now and then.
    constexpr std::chrono::milliseconds kLook{10};
    std::unique_lock<std::mutex> guard(askLock_);
    for (;;) {
        const auto found = outcomes_.find(ticket);
        if (found != outcomes_.end()) {
            const AskRecord record = found->second;
            outcomes_.erase(found);
            return record;
        }
        if (ticket == 0 || stopFlag_.load())
            return std::nullopt;
        asksDone_.wait_for(guard, kLook);
    }
}

bool MotionController::WaitsForTheProgram(const Ask& ask) {
    return IsStart(ask) || ask.op == McOp::UpdateParameters || ask.op == McOp::SetProgramOffset;
}

bool MotionController::AskJog(int32_t axis, JogDirection direction, float speed) {
    Ask ask;
    ask.op = McOp::Jog;
    ask.axis = axis;
    ask.direction = direction;
    ask.speed = speed;
    return QueueAsk(ask);
}

bool MotionController::AskJogAxes(uint32_t mask, const float factors[6]) {
    Ask ask;
    ask.op = McOp::JogAxes;
    ask.mask = mask;
    std::copy(factors, factors + ask.factors.size(), ask.factors.begin());
    return QueueAsk(ask);
}

bool MotionController::AskJogOff(int32_t axis) {
    Ask ask;
    ask.op = McOp::JogOff;
    ask.axis = axis;
    return QueueAsk(ask);
}

bool MotionController::AskProgramJogOn(bool backwards) {
    Ask ask;
    ask.op = McOp::ProgramJogOn;
    ask.flag = backwards;
    return QueueAsk(ask);
}

bool MotionController::AskProgramJogOff() {
    Ask ask;
    ask.op = McOp::ProgramJogOff;
    return QueueAsk(ask);
}

bool MotionController::AskThcJog(int32_t direction) {
    Ask ask;
    ask.op = McOp::ThcJog;
    ask.axis = direction;
    return QueueAsk(ask);
}

void MotionController::RecordStopPoint() {
    const Position tool = params_.CurrentPosition.Get();
    const float radius = stopPointSnapMm_.load();
    Point onPath;
    if (radius <= 0.0f) {
        params_.StopPosition.Set(tool);
        params_.StopPositionState.Set(StopPositionStates::UserStop);
    } else if (program_.PickNearestPoint(tool.XY(), onPath, radius)) {
        params_.StopPosition.Set(Position(onPath.x, onPath.y, 0, 0, 0, 0));
        params_.StopPositionState.Set(StopPositionStates::UserStop);
    } else {
        params_.StopPosition.Set(tool);
        params_.StopPositionState.Set(StopPositionStates::None);
    }
}

size_t MotionController::PendingAsks() const {
    std::lock_guard<std::mutex> guard(askLock_);
    return asks_.size() + asksBusy_;
}

void MotionController::DropQueuedStarts() {
    std::lock_guard<std::mutex> guard(askLock_);
    DropStartsLocked();
}

void MotionController::DoAsks() {
    auto hold = Lock();
    for (;;) {
        Ask ask;
        {
            std::lock_guard<std::mutex> guard(askLock_);
            if (CurrentStateId() != MotionStates::Execute)
                asksHeldUntil_ = {};
            if (asks_.empty())
                return;
            // A stop does not wait for a program jog's end to settle.
            if (asks_.front().op != McOp::Stop && std::chrono::steady_clock::now() < asksHeldUntil_)
                return;
            // A release waits behind the press it ends: all wait for the
            // program's return.
            if (programLent_.load() && WaitsForTheProgram(asks_.front()))
                return;
            ask = asks_.front();
            // A go-to-origin stays at the front while it waits, where a stop
            // asked meanwhile finds it and drops it.
            if (!IsGoToOrigin(ask))
                asks_.pop_front();
            asksBusy_ = 1;
            busyOrder_ = ask.order;
        }
        if (IsGoToOrigin(ask)) {
            const bool over = GoToOriginStep(ask);
            std::lock_guard<std::mutex> guard(askLock_);
            asksBusy_ = 0;
            asksDone_.notify_all();
            const bool stillFront = !asks_.empty() && asks_.front().ticket == ask.ticket;
            if (stillFront && over)
                asks_.pop_front();
            else if (stillFront)
                asks_.front() = ask;
            if (!over)
                return;
            continue;
        }
        if (ask.lend) {
            // A run that ended is counted first: the count is of the program
            // that ran, which the window is about to replace.
            PublishSnapshot();
            const bool lend = !ProgramRunUnderway();
            std::lock_guard<std::mutex> guard(askLock_);
            asksBusy_ = 0;
            if (lend)
                programLent_.store(true);
            RecordOutcomeLocked(ask, lend ? AskOutcome::Done : AskOutcome::Refused);
            asksDone_.notify_all();
            continue;
        }
        bool taken = true;
        bool dropped = false;
        // Only this ask's own limit is its reason; a jog's, which nobody
        // follows up, goes with it.
        ForgetMoveRefusal();
        switch (ask.op) {
            case McOp::Jog:
                (void)Jog(ask.axis, ask.direction, ask.speed);
                break;
            case McOp::JogAxes:
                (void)JogAxes(ask.mask, ask.factors.data());
                break;
            case McOp::JogOff:
                (void)JogOff(ask.axis);
                break;
            case McOp::ProgramJogOn:
                (void)ProgramJogOn(ask.flag);
                break;
            case McOp::ThcJog:
                (void)ThcJog(ask.axis);
                break;
            case McOp::Stop: {
                // Asked with nothing under way, it was for nothing the
                // operator has started since (from idle, on the window's
                // thread): that start came after it and stands.
                if (ask.idleWhenAsked && startsEntered_.load() != ask.startsBefore) {
                    dropped = true;
                    break;
                }
                const bool runStopped = ProgramRunUnderway();
                taken = Stop();
                // A taken stop records its point as the run ends; with a
                // point on the path asked for, so does a refused one.
                if (!taken && runStopped && stopPointSnapMm_.load() > 0.0f)
                    RecordStopPoint();
                break;
            }
            case McOp::SetTorch:
                taken = SetTorch(ask.flag);
                break;
            case McOp::SetOutputPin:
                taken = SetOutputPin(ask.pin, ask.flag, ask.immediate);
                break;
            case McOp::Reset:
                taken = ResetNow();
                break;
            case McOp::Connect:
                taken = ConnectNow();
                break;
            case McOp::Home:
                taken = Home(ask.axes);
                break;
            case McOp::Hold:
                taken = Hold();
                break;
            case McOp::Resume:
                taken = Resume();
                break;
            case McOp::Execute:
            case McOp::ExecuteFromPosition:
                taken = FinishStart(*ask.start);
                // Its owner frees what is left of it, beside the window.
                ask.start.reset();
                break;
            case McOp::RapidTo:
                taken = RapidTo(*ask.target);
                break;
            case McOp::StartIHS:
                taken = StartIHS();
                break;
            case McOp::ManualCut:
                taken = ManualCut(*ask.target);
                break;
            case McOp::SetProgramOffset:
                taken = SetProgramOffsetAsked(ask);
                break;
            case McOp::UpdateParameters:
                taken = UploadAsked(ask);
                break;
            case McOp::SetFeedOverride:
                taken = SetFeedOverride(ask.speed);
                break;
            case McOp::ProgramJogOff: {
                // Only a jog that ran leaves a point to resume from: one the
                // controller refused left the stop of the last run as it was.
                const bool jogRan = programJog.load() && CurrentStateId() == MotionStates::Execute;
                if (ProgramJogOff() && jogRan)
                    params_.StopPositionState.Set(static_cast<uint32_t>(StopPositionStates::UserStop));
                std::lock_guard<std::mutex> guard(askLock_);
                asksHeldUntil_ = std::chrono::steady_clock::now() + kProgramJogEndWait;
                break;
            }
            default:
                DebugTrace("DoAsks: no such ask %d\n", static_cast<int>(ask.op));
                break;
        }
        const std::optional<MoveRefusal> limit = TakeMoveRefusal();
        // Published before the outcome: a window that learns the ask was
        // done finds the state it left.
        PublishSnapshot();
        std::lock_guard<std::mutex> guard(askLock_);
        asksBusy_ = 0;
        RecordOutcomeLocked(ask, dropped ? AskOutcome::Dropped : taken ? AskOutcome::Done : AskOutcome::Refused,
                            limit);
        asksDone_.notify_all();
    }
}
