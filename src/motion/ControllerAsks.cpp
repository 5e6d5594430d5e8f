// The window's board commands: asked on the window's thread, done on the poll
// thread. Each talks to the board (a restart check, the command and the
// status reads that confirm it); over a lossy link that takes seconds, which
// the window must never wait through. The line keeps the asks in the order
// the operator made them, so a release always follows its press (a press
// still waiting when its key is let go of is withdrawn); a stop alone goes
// ahead of them all. What each ask is, and what the line makes of it, is its
// payload type (ControllerAsks.h); what the poll does with it, its Carry
// below.

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/Log.h"
#include "motion/MotionController.h"
#include "params/MachineParameters.h"

namespace {

// How long a program jog's end may take to bring the board to rest before
// later asks go on.
constexpr std::chrono::seconds kProgramJogEndWait{1};

MotionController::AskOutcome OutcomeOf(bool taken) {
    return taken ? MotionController::AskOutcome::Done : MotionController::AskOutcome::Refused;
}

void LogUploadNotTaken(bool sent, bool taken) {
    if (sent && !taken)
        Logger::Instance()->Log(
            "Settings upload not taken by the controller: the changes go with the next one.");
}

}  // namespace

void MotionController::RefuseStarts() {
    startsRefused_.store(true);
    DropQueuedStarts();
}

bool MotionController::Ask(asks::Unfollowed ask) {
    return Enqueue(std::visit([](auto& a) -> asks::Payload { return std::move(a); }, ask), false).has_value();
}

uint32_t MotionController::Ask(asks::Followed ask) {
    return Enqueue(std::visit([](auto& a) -> asks::Payload { return std::move(a); }, ask), true).value_or(0);
}

std::optional<uint32_t> MotionController::Enqueue(asks::Payload ask, bool ticketed) {
    uint32_t ticket = 0;
    {
        std::lock_guard<std::mutex> guard(askLock_);
        if (const QueuedAsk* waiting = FoldInto(ask))
            return waiting->ticket;
        const bool pressWithdrawn = WithdrawPressesLocked(ask);
        if (asks::IsStart(ask) && startsRefused_.load()) {
            CountRefusal();
            return std::nullopt;
        }
        if (std::holds_alternative<asks::Reset>(ask) || std::holds_alternative<asks::Connect>(ask))
            DropStartsLocked();
        if (std::holds_alternative<asks::GoToOrigin>(ask) && !IsConnected()) {
            CountRefusal();
            return std::nullopt;
        }
        // With nothing ahead of it the state the ask will meet is the present
        // one: an operation it refuses outright is refused now. Behind other
        // asks the state may yet change.
        if (asks_.empty() && asksBusy_ == 0 && std::chrono::steady_clock::now() >= asksHeldUntil_ &&
            !pressWithdrawn && RefusedOutright(ask)) {
            CountRefusal();
            return std::nullopt;
        }
        ticket = ticketed ? NextTicketLocked() : 0;
        asks_.push_back(QueuedAsk{std::move(ask), ticket, ++lastOrder_});
        asksNew_ = true;
    }
    askWake_.notify_all();
    return ticket;
}

bool MotionController::RefusedOutright(const asks::Payload& ask) const {
    const std::optional<McOp> row = asks::Row(ask);
    if (!row)
        return false;
    const McAction action = McActionFor(*row, CurrentStateId());
    const auto* torch = std::get_if<asks::SetTorch>(&ask);
    const bool lightsWhereOnlyOffIsTaken = action == McAction::TorchOff && torch != nullptr && torch->on;
    return action == McAction::Refuse || (action == McAction::JogOffDirect && !CanSendJogOff()) ||
           lightsWhereOnlyOffIsTaken;
}

MotionController::QueuedAsk* MotionController::FoldInto(const asks::Payload& ask) {
    if (const auto* feed = std::get_if<asks::FeedOverride>(&ask)) {
        // Only the last ask: an override never overtakes what was asked
        // before it.
        auto* last = asks_.empty() ? nullptr : std::get_if<asks::FeedOverride>(&asks_.back().payload);
        if (last == nullptr)
            return nullptr;
        last->percent = feed->percent;
        return &asks_.back();
    }
    // An upload sends what the parameters hold when it is done: one still
    // waiting sends this one's changes too, the sooner for it.
    if (const auto* upload = std::get_if<asks::UpdateParameters>(&ask)) {
        for (QueuedAsk& waiting : asks_) {
            if (auto* into = std::get_if<asks::UpdateParameters>(&waiting.payload)) {
                into->values.insert(into->values.end(), upload->values.begin(), upload->values.end());
                into->replan = into->replan || upload->replan;
                return &waiting;
            }
        }
    }
    if (std::holds_alternative<asks::UploadModified>(ask)) {
        for (QueuedAsk& waiting : asks_) {
            if (std::holds_alternative<asks::UploadModified>(waiting.payload))
                return &waiting;
        }
    }
    return nullptr;
}

bool MotionController::WithdrawPressesLocked(const asks::Payload& ask) {
    // A key let go of while its press still waits: the press never goes out.
    // Carried after the release was asked it would start the axis once the
    // operator has let go, and over a slow, lossy link each tap would cost
    // the exchanges of a start as well as its stop, the line falling further
    // behind the keys at every tap. The release is still sent: a second stop
    // does no harm, a missing one leaves the axis running.
    const auto* release = std::get_if<asks::JogOff>(&ask);
    if (release == nullptr)
        return false;
    const size_t withdrawn = std::erase_if(asks_, [release](const QueuedAsk& waiting) {
        const auto* press = std::get_if<asks::Jog>(&waiting.payload);
        return press != nullptr && press->axis == release->axis;
    });
    if (withdrawn > 0)
        asksDone_.notify_all();
    return withdrawn > 0;
}

uint32_t MotionController::NextTicketLocked() {
    ++lastTicket_;
    if (lastTicket_ == 0)  // wrapped: 0 is no ticket
        ++lastTicket_;
    return lastTicket_;
}

void MotionController::RecordOutcomeLocked(const QueuedAsk& ask, AskOutcome outcome,
                                           std::optional<MoveRefusal> limit) {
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
    std::erase_if(asks_, [this](const QueuedAsk& ask) {
        if (!asks::IsStart(ask.payload) && !std::holds_alternative<asks::Hold>(ask.payload))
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
        // A stop never waits behind presses: they are given up; it goes ahead
        // of every ask queued.
        DropStartsLocked();
        if (asks_.empty() && asksBusy_ == 0 && McActionFor(McOp::Stop, CurrentStateId()) == McAction::Refuse) {
            CountRefusal();
            return 0;
        }
        asks::Stop stop;
        // An ask the poll is doing, or a start the owner's thread is
        // finishing, may be a start not yet out of Idle: the stop came after
        // it and is for it. The count is read last: a start whose finish was
        // not yet seen either saw the stop's GiveUpStart or is counted in it.
        stop.idleWhenAsked =
            !startFinishing_.load() && CurrentStateId() == MotionStates::Idle && asksBusy_ == 0;
        stop.startsBefore = startsEntered_.load();
        // The board's Stop goes out now, ahead of whatever the poll or the
        // send thread has under way, and nothing moves or lights until the
        // poll takes the ask up.
        if (ZuInterface* link = Link())
            stop.linkStop = link->RequestStop();
        ticket = NextTicketLocked();
        asks_.push_front(QueuedAsk{stop, ticket, ++lastOrder_});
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
    // The table's cell for the start it is, checked as it is queued.
    const bool fromPoint = start->from.has_value();
    return Enqueue(asks::FinishStart{std::move(start), fromPoint}, true).value_or(0);
}

uint32_t MotionController::AskSetMachineMode(int32_t mode) {
    params_.MachineMode.Set(mode);  // marked modified even when unchanged
    return Enqueue(asks::UploadModified{}, true).value_or(0);
}

uint32_t MotionController::AskSetSimulationMode(bool on) {
    params_.SimulationMode.Set(on);  // marked only when it changes
    return Ask(asks::UpdateParameters{});
}

bool MotionController::AsksDoneLocked(uint64_t order) const {
    if (asksBusy_ != 0 && busyOrder_ <= order)
        return false;
    return std::none_of(asks_.begin(), asks_.end(),
                        [order](const QueuedAsk& ask) { return ask.order <= order; });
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

void MotionController::RecordStopPoint() {
    const Position tool = params_.CurrentPosition.Get();
    const float radius = stopPointSnapMm_.load();
    Point onPath;
    if (radius <= 0.0f) {
        params_.StopPosition.Set(tool);
        params_.StopPositionState.Set(StopPositionStates::UserStop);
    } else if (program_->PickNearestPoint(tool.XY(), onPath, radius)) {
        params_.StopPosition.Set(Position(onPath.x, onPath.y, 0, 0, 0, 0));
        params_.StopPositionState.Set(StopPositionStates::UserStop);
    } else {
        params_.StopPosition.Set(tool);
        params_.StopPositionState.Set(StopPositionStates::None);
    }
}

bool MotionController::StopAskWaiting() const {
    std::lock_guard<std::mutex> guard(askLock_);
    return std::any_of(asks_.begin(), asks_.end(),
                       [](const QueuedAsk& ask) { return std::holds_alternative<asks::Stop>(ask.payload); });
}

size_t MotionController::PendingAsks() const {
    std::lock_guard<std::mutex> guard(askLock_);
    return asks_.size() + asksBusy_;
}

void MotionController::DropQueuedStarts() {
    std::lock_guard<std::mutex> guard(askLock_);
    DropStartsLocked();
}

// ---- What the poll does with each ask: poll thread, under the lock.

MotionController::AskOutcome MotionController::Carry(asks::Jog& ask) {
    (void)Jog(ask.axis, ask.direction, ask.speed);
    return AskOutcome::Done;
}

MotionController::AskOutcome MotionController::Carry(asks::JogAxes& ask) {
    (void)JogAxes(ask.mask, ask.factors.data());
    return AskOutcome::Done;
}

MotionController::AskOutcome MotionController::Carry(asks::JogOff& ask) {
    (void)JogOff(ask.axis);
    return AskOutcome::Done;
}

MotionController::AskOutcome MotionController::Carry(asks::ProgramJogOn& ask) {
    (void)ProgramJogOn(ask.backwards);
    return AskOutcome::Done;
}

MotionController::AskOutcome MotionController::Carry(asks::ProgramJogOff&) {
    // Only a jog that ran leaves a point to resume from; a refused one leaves
    // the last run's.
    const bool jogRan = programJog.load() && CurrentStateId() == MotionStates::Execute;
    if (ProgramJogOff() && jogRan)
        params_.StopPositionState.Set(static_cast<uint32_t>(StopPositionStates::UserStop));
    std::lock_guard<std::mutex> guard(askLock_);
    asksHeldUntil_ = std::chrono::steady_clock::now() + kProgramJogEndWait;
    return AskOutcome::Done;
}

MotionController::AskOutcome MotionController::Carry(asks::ThcJog& ask) {
    (void)ThcJog(ask.direction);
    return AskOutcome::Done;
}

MotionController::AskOutcome MotionController::Carry(asks::SetTorch& ask) {
    return OutcomeOf(SetTorch(ask.on));
}

MotionController::AskOutcome MotionController::Carry(asks::SwitchOutput& ask) {
    return OutcomeOf(SetOutputPin(ask.pin, ask.on, ask.immediate));
}

MotionController::AskOutcome MotionController::Carry(asks::Reset&) {
    return OutcomeOf(ResetNow());
}

MotionController::AskOutcome MotionController::Carry(asks::Connect&) {
    return OutcomeOf(ConnectNow());
}

MotionController::AskOutcome MotionController::Carry(asks::Home& ask) {
    return OutcomeOf(Home(ask.axes));
}

std::optional<MotionController::AskOutcome> MotionController::Carry(asks::GoToOrigin& ask) {
    // A rise under way is waited for to its end, other motion a moment; then
    // the state decides.
    const auto now = std::chrono::steady_clock::now();
    if (!IsIdle() && (CurrentStateId() == MotionStates::Execute || now < ask.settleUntil))
        return std::nullopt;
    const float safeZ = params_.SafeZ.Get();
    Position p = params_.CurrentPosition.Get();
    if (ask.step == 0 && !(p.z == safeZ)) {
        p.z = safeZ;
        if (!RapidTo(p))
            return AskOutcome::Refused;
        ask.step = 1;
        ask.settleUntil = now + asks::GoToOrigin::kSettle;
        return std::nullopt;
    }
    p.z = 0.0f;
    if (p.Length() > 0.001f)
        return OutcomeOf(RapidTo(Position(0, 0, safeZ, 0, 0, 0)));
    return AskOutcome::Done;
}

MotionController::AskOutcome MotionController::Carry(asks::Hold&) {
    return OutcomeOf(Hold());
}

MotionController::AskOutcome MotionController::Carry(asks::Resume&) {
    return OutcomeOf(Resume());
}

MotionController::AskOutcome MotionController::Carry(asks::MoveTo& ask) {
    return OutcomeOf(RapidTo(ask.target));
}

MotionController::AskOutcome MotionController::Carry(asks::StartIHS&) {
    return OutcomeOf(StartIHS());
}

MotionController::AskOutcome MotionController::Carry(asks::ManualCut& ask) {
    return OutcomeOf(ManualCut(ask.target));
}

MotionController::AskOutcome MotionController::Carry(asks::SetProgramOffset& ask) {
    // Axes not asked for keep the origin the asks before left: two origins in
    // a row both count.
    const Position before = params_.ProgramOffset.Get();
    Position offset = before;
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        if ((ask.mask & (1u << axis)) != 0)
            offset[axis] = ask.origin[axis];
    }
    const bool taken = SetProgramOffset(offset);
    if (taken || !(params_.ProgramOffset.Get() == before))
        params_.StopPositionState.Set(StopPositionStates::None);
    return OutcomeOf(taken);
}

MotionController::AskOutcome MotionController::Carry(asks::UpdateParameters& ask) {
    for (const AskedValue& value : ask.values)
        value.parameter->Set(value.raw.data());
    const bool sent = ActionFor(McOp::UpdateParameters) == McAction::UploadAll;
    const bool taken = UpdateParameters();
    if (ask.replan)
        UpdateTimeEstimate();
    LogUploadNotTaken(sent, taken);
    return OutcomeOf(taken);
}

MotionController::AskOutcome MotionController::Carry(asks::FeedOverride& ask) {
    return OutcomeOf(SetFeedOverride(ask.percent));
}

MotionController::AskOutcome MotionController::Carry(asks::UpdateConfig& ask) {
    return OutcomeOf(UpdateConfig(ask.flag));
}

MotionController::AskOutcome MotionController::Carry(asks::RewindProgram&) {
    return OutcomeOf(RewindProgram());
}

MotionController::AskOutcome MotionController::Carry(asks::TakeCutPath& ask) {
    if (ProgramRunUnderway() || ask.change->madeOf != program_)
        return AskOutcome::Refused;
    program_->TakeCutPath(ask.change->path, ask.change->index);
    program_->TakePlan(ask.change->plan);
    return AskOutcome::Done;
}

MotionController::AskOutcome MotionController::Carry(asks::TakeProgram& ask) {
    ProgramSwap& swap = *ask.swap;
    using Kind = ProgramSwap::Kind;
    const bool restore = swap.kind == Kind::Restore;
    // A run ended since the last turn is counted now, while the program that
    // ran is still in place.
    PublishSnapshot();
    swap.runUnderway = ProgramRunUnderway();
    if (swap.runUnderway || (swap.kind == Kind::Remake && swap.madeOf != program_) ||
        (restore ? ActionFor(McOp::RestoreWork) != McAction::ReadWorkFile
                 : ActionFor(McOp::LoadProgram) != McAction::Load))
        return AskOutcome::Refused;
    const Position previousOrigin = params_.ProgramOffset.Get();
    if (restore && !AdoptRestoredJob(swap.job))
        return AskOutcome::Refused;
    CncProgram& next = *swap.program;
    CncProgram& old = *program_;
    // What a load or a close keeps of the program it replaces: a restore
    // brings its own, and a remake was made with the settings it changed.
    if (swap.kind == Kind::Remake) {
        std::swap(next.document, old.document);
        next.workFileValue = old.workFileValue;
        next.reverse = old.reverse;
    } else if (!restore) {
        next.TakeLoadSettings(old);
    }
    // The machine's speeds are every program's; a restore's upload plans
    // again with its own where they change them.
    next.TakeMachineSpeeds(old);
    // The window still reads the one replaced: it goes back in the swap,
    // never freed here.
    std::swap(program_, swap.program);
    swap.adopted = true;
    program_->TakePlan(swap.plan);
    if (swap.kind == Kind::Load) {
        params_.ProgramFileName.Set(swap.path);
        if (swap.options.present != 0)
            swap.options.ToParameters(params_);
    } else if (swap.kind == Kind::Close) {
        params_.ProgramFileName.SetValue(std::string(), params_.ProgramFileName.modified.load());
    }
    if (restore)
        return OutcomeOf(UploadRestored(previousOrigin));
    return AskOutcome::Done;
}

std::shared_ptr<CncProgram> MotionController::LoadedProgram() const {
    std::lock_guard<std::mutex> guard(snapshotLock_);
    return snapshot_.program;
}

MotionController::AskOutcome MotionController::Carry(asks::Stop& ask) {
    // Whatever comes of the ask, what its Stop held may go once it is done.
    struct Release {
        ZuInterface* link;
        uint64_t request;
        ~Release() {
            if (link != nullptr && request != 0)
                link->ReleaseStopHold(request);
        }
    } release{Link(), ask.linkStop};
    // A start from idle since a stop asked at idle came after it and stands.
    if (ask.idleWhenAsked && startsEntered_.load() != ask.startsBefore)
        return AskOutcome::Dropped;
    const bool runStopped = ProgramRunUnderway();
    const bool taken = Stop();
    // A taken stop records its point as the run ends; a refused one too, with
    // a snap radius set.
    if (!taken && runStopped && stopPointSnapMm_.load() > 0.0f)
        RecordStopPoint();
    return OutcomeOf(taken);
}

MotionController::AskOutcome MotionController::Carry(asks::FinishStart& ask) {
    const bool taken = FinishStart(*ask.start);
    // Its owner frees what is left of it, beside the window.
    ask.start.reset();
    return OutcomeOf(taken);
}

MotionController::AskOutcome MotionController::Carry(asks::UploadModified&) {
    const bool sent = Link() != nullptr;
    const bool taken = UploadParameters(true);
    UpdateTimeEstimate();
    LogUploadNotTaken(sent, taken);
    return OutcomeOf(taken);
}

void MotionController::DoAsks() {
    auto hold = Lock();
    for (;;) {
        QueuedAsk ask;
        {
            std::lock_guard<std::mutex> guard(askLock_);
            if (CurrentStateId() != MotionStates::Execute)
                asksHeldUntil_ = {};
            if (asks_.empty())
                return;
            // A stop does not wait for a program jog's end to settle.
            if (!std::holds_alternative<asks::Stop>(asks_.front().payload) &&
                std::chrono::steady_clock::now() < asksHeldUntil_)
                return;
            ask = asks_.front();
            // A waiting go-to-origin stays at the front, where a stop asked
            // meanwhile drops it.
            if (!std::holds_alternative<asks::GoToOrigin>(ask.payload))
                asks_.pop_front();
            asksBusy_ = 1;
            busyOrder_ = ask.order;
        }
        // Only this ask's own limit is its reason; a jog's, which nobody
        // follows up, goes with it.
        ForgetMoveRefusal();
        const std::optional<AskOutcome> outcome = std::visit(
            [this](auto& payload) -> std::optional<AskOutcome> { return Carry(payload); }, ask.payload);
        const std::optional<MoveRefusal> limit = TakeMoveRefusal();
        // Published before the outcome: a window told the ask is done finds
        // the state it left.
        PublishSnapshot();
        std::lock_guard<std::mutex> guard(askLock_);
        asksBusy_ = 0;
        if (std::holds_alternative<asks::GoToOrigin>(ask.payload)) {
            // Still at the front unless a stop dropped it meanwhile: taken
            // off once over, else left there with its progress.
            const bool stillFront = !asks_.empty() && asks_.front().order == ask.order;
            if (stillFront && outcome)
                asks_.pop_front();
            else if (stillFront)
                asks_.front() = ask;
        }
        if (outcome)
            RecordOutcomeLocked(ask, *outcome, limit);
        asksDone_.notify_all();
        if (!outcome)
            return;
    }
}
