// The operator's machine commands: each goes to the motion controller, which
// accepts or refuses it by its state; refusals of the commands the operator
// must hear about are shown as error codes.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <memory>
#include <thread>

#include "app/presenter/ZuCncPresenter.h"
#include "core/Log.h"
#include "core/MotionTypes.h"
#include "core/Translation.h"
#include "motion/ZuInterface.h"
#include "params/MachineParameters.h"

void ZuCncPresenter::CmdCycleStart(const Position* start) {
    DebugTrace("ZuCncPresenter::CmdCycleStart\n");
    // A refused start leaves the lamps and the stop position as they were for
    // the next try; an accepted one has cleared the stop position already
    // (the controller does, under its lock, as it enters Execute): clearing
    // it again here could wipe a stop the poll thread records in the run's
    // first moments. A second press while the start waits or is prepared
    // changes nothing.
    if (IsCycleStartPrepared())
        return;
    std::optional<Point> from;
    if (start != nullptr)
        from = start->XY();
    // A change asked for (parts ticked, a kerf), a restore or a save on the
    // line is in place before the run is prepared; a start the state refuses
    // now is refused at once.
    StartProgramRebuild();
    const McOp op = from ? McOp::ExecuteFromPosition : McOp::Execute;
    const McAction runs = from ? McAction::RunFromPoint : McAction::Run;
    if (ChangesBeforeStart() && door.ActionFor(op) == runs) {
        startWaiting = WaitingStart{from};
        return;
    }
    BeginCycleStart(from);
}

void ZuCncPresenter::BeginCycleStart(const std::optional<Point>& from) {
    // The board gets nothing before the prepared start is put in place, and
    // nothing when it was given up; the window goes on drawing and taking a
    // stop meanwhile.
    auto prepared = std::make_shared<MotionController::PreparedStart>();
    prepared->from = from;
    if (!door.BeginStart(*prepared)) {
        ShowMoveRefused(std::nullopt);
        return;
    }
    line.Queue(BackgroundLine::Kind::Start, [this, prepared, before = BeforeJobStep(JobStep::StartPrepare)](
                                                const std::atomic<bool>& cancel) {
        if (before)
            before();
        door.PrepareStart(*prepared, cancel);
        return BackgroundLine::Install([this, prepared](bool cancelled) mutable {
            if (cancelled)
                door.GiveUpStart();
            // What the start waited for (a restore's upload) is told before
            // the run is.
            TakeAskFollowUps();
            // Put in place by the poll between its board exchanges; a later
            // frame follows it up.
            startAsked = prepared;
            Follow(Asked::Start, door.AskFinishStart(std::move(prepared)),
                   [this](const AskRecord& record) { FinishStartAsk(record); });
        });
    }, [this](const std::string& what) {
        // Nothing reached the board: the press is answered all the same.
        ShowErrorText(ecControllerError, Translate("msgStartNotPrepared") + what);
    });
}

void ZuCncPresenter::FinishStartAsk(const AskRecord& record) {
    // A stop that came first gave the start up: the operator's own doing.
    if (record.outcome == AskOutcome::Dropped)
        startAsked->givenUp = true;
    FollowCycleStart(record.outcome == AskOutcome::Done, startAsked->givenUp, record.limit);
    // Freed beside the window: the path the run replaced, or all it made when
    // it did not run.
    line.Queue(BackgroundLine::Kind::Release, [gone = std::move(startAsked)](const std::atomic<bool>&) mutable {
        gone.reset();
        return BackgroundLine::Install();
    });
}

bool ZuCncPresenter::ChangesBeforeStart() const {
    using Kind = BackgroundLine::Kind;
    // A change asked for but not yet begun counts too: the run that just
    // ended may not have been published as ended yet, and a start pressed
    // then would otherwise cut the program without the change. So does a
    // save, restore, close, reset or rewind pressed before and waiting its
    // turn.
    return queuedChange.Any() || closeAsked || rewindAsked || pathAsked || !pressesWaiting.empty() ||
           line.Holds(Kind::Rebuild) || line.Holds(Kind::Restore) || line.Holds(Kind::Save) ||
           line.Holds(Kind::ProgramSave);
}

void ZuCncPresenter::BeginWaitingStart() {
    if (!startWaiting)
        return;
    // A change asked for since the press is waited for too.
    StartProgramRebuild();
    if (ChangesBeforeStart())
        return;
    const std::optional<Point> from = startWaiting->from;
    startWaiting.reset();
    BeginCycleStart(from);
}

void ZuCncPresenter::DropWaitingStart(const std::string& why) {
    if (!startWaiting)
        return;
    startWaiting.reset();
    if (!why.empty())
        ShowErrorText(ecControllerError, Translate("msgStartNotPrepared") + why);
}

void ZuCncPresenter::FollowCycleStart(bool accepted, bool givenUp, const std::optional<MotionController::MoveRefusal>& limit) {
    if (!accepted) {
        if (!givenUp)
            ShowMoveRefused(limit);
        return;
    }
    cycleRunning = true;
    restartedDuringRun = false;
    SetStatusLight(3);
}

bool ZuCncPresenter::IsCycleStartPrepared() const {
    return startWaiting.has_value() || line.Holds(BackgroundLine::Kind::Start) || startAsked != nullptr;
}

void ZuCncPresenter::CompleteCycleStart() {
    for (;;) {
        // A path or a rewind taken in lets the presses and the start behind
        // it go on.
        TakeAskFollowUps();
        CarryOutWaitingPresses();
        BeginWaitingStart();
        if (!IsCycleStartPrepared())
            return;
        if (startAsked || pathAsked || programAsked) {
            // The poll puts it in place in its turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (!line.WaitForHead())
            return;
        // A load that ends meanwhile goes behind the start, as behind a change.
        if (line.HeadKind() == BackgroundLine::Kind::Load) {
            line.RequeueHead();
            continue;
        }
        (void)line.InstallHead();
    }
}

void ZuCncPresenter::InstallFinishedJobs() {
    for (;;) {
        CarryOutWaitingPresses();
        BeginWaitingStart();
        if (!line.HeadFinished())
            return;
        // A load that ends while a start, a save, a restore or a close
        // pressed before it waits or is prepared goes behind it: the program
        // shown at the press is the one run, saved or closed. Alone on the
        // line, it waits at the head.
        if (line.HeadKind() == BackgroundLine::Kind::Load && LoadGoesBehind()) {
            if (line.Count() == 1)
                return;
            line.RequeueHead();
            continue;
        }
        // The jobs behind wait with it: the line keeps its order. A rewind, a
        // path or a program asked before is done on the program it was asked
        // for.
        if (NeedsTheProgram(line.HeadKind()) && (rewindAsked || pathAsked || programAsked))
            return;
        (void)line.InstallHead();
    }
}

bool ZuCncPresenter::NeedsTheProgram(BackgroundLine::Kind kind) const {
    using Kind = BackgroundLine::Kind;
    // A parts change reads the program in place, which a program asked before
    // it may yet replace.
    return kind == Kind::Load || kind == Kind::Restore || kind == Kind::Rebuild;
}

void ZuCncPresenter::RunProgramSteps() {
    using Kind = BackgroundLine::Kind;
    // A save reads the cursor and the flags beside the window, and a close
    // puts the changes asked before it in place first: what was queued on the
    // line since the press goes first, waited for in frames, never with the
    // program held (a start's preparation may wait for an upload the poll
    // holds meanwhile).
    const bool saving = line.Holds(Kind::Save) || line.Holds(Kind::ProgramSave);
    if (rewindAsked && !rewindSent && !saving) {
        // The poll moves the cursor; what was pressed after waits for its
        // outcome.
        rewindSent = true;
        Follow(Asked::Rewind, door.Ask(asks::RewindProgram{}), [this](const AskRecord& record) {
            rewindAsked = false;
            rewindSent = false;
            if (record.outcome == AskOutcome::Refused)
                ShowError(ecControllerError);
        });
    }
    // In the order that loses nothing: a rewind asked before a close has
    // nothing left to rewind after it.
    const bool closeNow = closeAsked && !rewindAsked && !pathAsked && !saving && !line.Holds(Kind::Rebuild) &&
                          !line.Holds(Kind::Restore);
    if (closeNow && !programAsked)
        AskClose();
}

void ZuCncPresenter::CmdStop() {
    cycleRunning = false;  // the stop position tells what is left
    DropWaitingStart({});
    Follow(Asked::Switch, door.AskStop(), ShowIfRefused());
    SetStatusLight(2);
}

ZuCncPresenter::Then ZuCncPresenter::ShowIfRefused() {
    return [this](const AskRecord& record) {
        if (record.outcome == AskOutcome::Refused)
            ShowError(ecControllerError);
    };
}

ZuCncPresenter::Then ZuCncPresenter::ShowMoveIfRefused() {
    return [this](const AskRecord& record) {
        if (record.outcome == AskOutcome::Refused)
            ShowMoveRefused(record.limit);
    };
}

void ZuCncPresenter::CmdHold() {
    Follow(Asked::Hold, door.Ask(asks::Hold{}), ShowIfRefused());
}

void ZuCncPresenter::CmdResume() {
    if (RefusedWhileProgramChanges(false))
        return;
    Follow(Asked::Resume, door.Ask(asks::Resume{}), ShowIfRefused());
}

void ZuCncPresenter::CmdRewind() {
    // A remake asked of the poll takes the document of the program shown:
    // the turn of the press looks again.
    if (door.ActionFor(McOp::RewindProgram) != McAction::Rewind || (!programAsked && Loaded().document.empty())) {
        ShowError(ecControllerError);
        return;
    }
    // The file being written keeps the cursor of the press: the rewind
    // waits for it, and for the presses before it.
    (void)PressOrWait({Press::Rewind, {}, {}});
}

void ZuCncPresenter::CmdReference(const std::vector<int32_t>& axes) {
    // Nothing to home is refused: an axis is referenced only when the board
    // reports it homed.
    if (axes.empty()) {
        ShowErrorText(ecHomeError, Translate(GetHomeAxisOrder().empty() ? "msgNoHomeOrder" : "msgNoAxisTicked"));
        return;
    }
    // The controller forgets the axes' references once the board takes the
    // order; a refused order leaves them as they were.
    Follow(Asked::Home, door.Ask(asks::Home{axes}), [this, axes](const AskRecord& record) {
        if (record.outcome == AskOutcome::Done) {
            referenceQueue = axes;
            referenceState = kReferenceRunning;
        } else if (record.outcome == AskOutcome::Refused) {
            ShowError(ecControllerError);
        }
    });
}

void ZuCncPresenter::CmdReset() {
    const bool connects = !door.IsConnected();
    Follow(Asked::Reset,
           connects ? door.Ask(asks::Connect{}) : door.Ask(asks::Reset{}),
           [this, connects](const AskRecord& record) {
               FinishReset(record.outcome == AskOutcome::Done, connects);
           });
}

void ZuCncPresenter::FinishReset(bool taken, bool connects) {
    if (!taken && !connects) {
        ShowError(ecControllerError);
        return;
    }
    if (!taken)
        ShowError(ecUnableToConnect);
    SetStatusLight(0);
    ResetReferenceCounters();
    if (parameters->StopFault.Get() != 0)
        OnStopFault();
}

bool ZuCncPresenter::IsBoardCommandPending() const { return !followUps.empty(); }

bool ZuCncPresenter::IsConnectPending() {
    return std::any_of(followUps.begin(), followUps.end(), [](const FollowUp& f) { return f.what == Asked::Reset; });
}

void ZuCncPresenter::Follow(Asked what, uint32_t ticket, Then then) {
    if (ticket == 0) {
        then(AskRecord{0, AskOutcome::Refused, std::nullopt});
        return;
    }
    // A folded upload hands back the ticket of the one it joined: followed once.
    const auto same = [ticket](const FollowUp& f) { return f.ticket == ticket; };
    if (std::any_of(followUps.begin(), followUps.end(), same))
        return;
    if (what < Asked::Setting)
        std::erase_if(followUps, [what](const FollowUp& f) { return f.what == what; });
    followUps.push_back(FollowUp{ticket, what, std::move(then)});
}

void ZuCncPresenter::TakeAskFollowUps() {
    // Those done are taken off the list before any is followed up: a
    // follow-up may ask again.
    std::vector<std::pair<AskRecord, Then>> done;
    std::erase_if(followUps, [&](FollowUp& f) {
        std::optional<AskRecord> record = door.TakeAskOutcome(f.ticket);
        if (!record)
            return false;
        done.emplace_back(std::move(*record), std::move(f.then));
        return true;
    });
    for (auto& [record, then] : done)
        then(record);
}

bool ZuCncPresenter::CmdJog(int32_t axis, JogDirection direction, bool fast) {
    const float speed = fast ? kJogSpeedMaxPercent : ClampJogSpeedPercent(parameters->JogSpeedPercent.Get());
    return door.Ask(asks::Jog{axis, direction, speed});
}

bool ZuCncPresenter::CmdJogAxes(int32_t selector, const float factors[6]) {
    asks::JogAxes pad{static_cast<uint32_t>(selector)};
    std::copy(factors, factors + pad.factors.size(), pad.factors.begin());
    return door.Ask(pad);
}

bool ZuCncPresenter::CmdJogOff(int32_t axis) {
    return door.Ask(asks::JogOff{axis});
}

bool ZuCncPresenter::CmdProgramJogOn(bool reverse) {
    // A program jog remakes the cut path the start being prepared reads.
    if (IsCycleStartPrepared())
        return false;
    if (RefusedWhileProgramChanges(true))
        return false;
    return door.Ask(asks::ProgramJogOn{reverse});
}

bool ZuCncPresenter::RefusedWhileProgramChanges(bool remakesPath) {
    // A run or jog follows the program with every change asked for in it;
    // waiting here for a change still being made would hold the window for as
    // long as it takes.
    const bool changing = IsProgramRebuildPending() ||
                          (remakesPath && (!pressesWaiting.empty() || line.Holds(BackgroundLine::Kind::Restore) ||
                                           line.Holds(BackgroundLine::Kind::Save) ||
                                           line.Holds(BackgroundLine::Kind::ProgramSave)));
    if (changing)
        ShowErrorText(ecControllerError, Translate("msgProgramBeingPrepared"));
    return changing;
}

bool ZuCncPresenter::CmdProgramJogOff() {
    const bool asked = door.Ask(asks::ProgramJogOff{});
    SetStatusLight(2);
    return asked;
}

void ZuCncPresenter::CmdTorch(bool on) {
    Follow(Asked::Switch, door.Ask(asks::SetTorch{on}), ShowIfRefused());
}

void ZuCncPresenter::CmdSetProgramZero(AxisMask mask, bool set) {
    const Position values = set ? parameters->MachineCoordinate.Get() : Position{};
    Follow(Asked::ProgramZero,
           door.Ask(asks::SetProgramOffset{values, static_cast<uint32_t>(mask)}),
           [this, set](const AskRecord& record) {
               const bool taken = record.outcome == AskOutcome::Done;
               if (!taken)
                   ShowMoveRefused(record.limit);
               OnProgramZeroDone(set, taken);
           });
}

void ZuCncPresenter::CmdGoToOrigin() {
    Follow(Asked::GoToOrigin, door.Ask(asks::GoToOrigin{}), ShowMoveIfRefused());
}

void ZuCncPresenter::CmdMoveTo(const Position& target) {
    // The torch moved across the table ends at the safe height, not back down
    // on the plate.
    Position safe = target;
    safe.z = std::max(safe.z, parameters->SafeZ.Get());
    Follow(Asked::MoveTo, door.Ask(asks::MoveTo{safe}), ShowMoveIfRefused());
}

void ZuCncPresenter::ShowMoveRefused(const std::optional<MotionController::MoveRefusal>& limit) {
    if (limit)
        ShowErrorText(ecSoftLimitXFault + limit->axis, MoveRefusalText(limit->axis, limit->limit));
    else
        ShowError(ecControllerError);
}

std::string ZuCncPresenter::MoveRefusalText(int32_t axis, float limit, const char* key) {
    static constexpr char kAxisLetters[] = "XYZABC";
    const std::string letter(1, axis >= 0 && axis < 6 ? kAxisLetters[axis] : '?');
    // Hundredths at most, written the same in every locale.
    char digits[32];
    const float rounded = std::round(limit * 100.0f) / 100.0f;
    const auto written = std::to_chars(digits, digits + sizeof digits, rounded);
    return FillIn(Translate(key), {{"{axis}", letter}, {"{limit}", std::string(digits, written.ptr)}});
}

std::string ZuCncPresenter::FillIn(std::string text,
                                   std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
        const size_t at = text.find(name);
        if (at != std::string::npos)
            text.replace(at, std::strlen(name), value);
    }
    return text;
}

void ZuCncPresenter::CmdStartIHS() {
    Follow(Asked::TouchOff, door.Ask(asks::StartIHS{}), ShowIfRefused());
}

bool ZuCncPresenter::CmdThcJog(int32_t direction) {
    return door.Ask(asks::ThcJog{direction});
}

bool ZuCncPresenter::CmdManualCut(const Position& target) {
    const uint32_t ticket = door.Ask(asks::ManualCut{target});
    Follow(Asked::ManualCut, ticket, [this](const AskRecord& record) {
        if (record.outcome == AskOutcome::Refused && record.limit)
            ShowMoveRefused(record.limit);
    });
    return ticket != 0;
}

namespace {

// How long leaving waits for the board to confirm the stop and the torch off
// before it says the stop was not confirmed; how often the waiting form
// looks.
constexpr std::chrono::milliseconds kExitStopWait{3000};
constexpr std::chrono::milliseconds kExitPoll{10};

bool Runs(int32_t state) {
    switch (static_cast<MotionStates>(state)) {
    case MotionStates::Home:
    case MotionStates::Jog:
    case MotionStates::Execute:
    case MotionStates::Hold:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool ZuCncPresenter::IsMachineActive() {
    // A jog asked and not yet done may be about to move the machine.
    if (Runs(GetMotionState()) || IsBoardUnreachable() || door.PendingAsks() != 0)
        return true;
    // Idle as far as the controller knows, but the board still moving (a move
    // it has not finished), or a torch lit by hand.
    return door.IsConnected() && (!door.IsIdle() || IsTorchOn());
}

bool ZuCncPresenter::IsBoardUnreachable() {
    // Without a link no connect was tried: nothing this program started runs
    // on the board.
    return door.Link() != nullptr && !door.IsConnected();
}

bool ZuCncPresenter::LoadRefusedWhileRunning() {
    if (!Runs(GetMotionState()))
        return false;
    ShowErrorText(ecLoadProgram, Translate("msgLoadWhileRunning"));
    return true;
}

ExitStop ZuCncPresenter::StartExitStop() {
    ExitStop stop;
    if (!IsMachineActive())
        return stop;
    LogStream() << "\nLeaving with the machine active (state " << GetMotionState() << "): stopping it." << std::endl;
    // Stop is refused only where nothing moves; the torch is put out in any
    // case. The stop goes ahead of every ask waiting, the torch-off behind
    // it: once the torch-off is done, so is the stop. The stop is asked
    // whatever the last status said: a board that missed an answer may still
    // be cutting, and its Stop goes out at once, again until it answers.
    (void)door.AskStop();
    stop.torchTicket = door.Ask(asks::SetTorch{false});
    stop.rises = door.RisesStarted();
    stop.linkReturns = door.LinkReturns();
    stop.raisesSkipped = door.RaisesSkipped();
    stop.readsAtAsk = door.StatusReads();
    stop.outcome = ExitStop::Outcome::Stopping;
    stop.deadline = std::chrono::steady_clock::now() + kExitStopWait;
    // A board lost now is stopped by the controller once it answers again.
    if (IsBoardUnreachable()) {
        LogStream() << "\nNo link to the board: the stop is sent again until it answers." << std::endl;
        stop.linkDown = true;
    }
    return stop;
}

void ZuCncPresenter::FollowExitStop(ExitStop& stop) {
    if (stop.outcome != ExitStop::Outcome::Stopping)
        return;
    if (stop.torchTicket != 0) {
        // A torch-off the board refused is sent again by the controller (the
        // stop owes it) until the board reports the torch and cut outputs
        // off: from here on only the board's word decides, in the time left.
        if (door.TakeAskOutcome(stop.torchTicket).has_value()) {
            stop.torchTicket = 0;
            stop.torchOff = true;
        }
    }
    // A stop that ended a cut raises the torch once the board rests: the
    // wait starts again for the rise (and for each time it is sent again).
    if (const uint32_t rises = door.RisesStarted(); rises != stop.rises) {
        stop.rises = rises;
        stop.deadline = std::chrono::steady_clock::now() + kExitStopWait;
    }
    if (door.RaisesSkipped() != stop.raisesSkipped && stop.notRaisedWhy == nullptr)
        stop.notRaisedWhy = RiseSkipKey(door.LastRaiseSkip());
    // Confirmed by the board alone: a status read made after the torch-off,
    // the run over (the rise too), nothing left to send, nothing lit. What
    // the controller knew before the torch-off, or from a board silent since,
    // confirms nothing.
    const ZuInterface* link = door.Link();
    const bool sent = link == nullptr || (link->IsQueueEmpty() && !link->IsSendRunning());
    // A torch lit by hand is put out by a command queued behind the motion,
    // done once queued: the reads that count are those begun after the board
    // took it. The read of the turn in which that was seen may have been made
    // before: only a later turn's read counts.
    if (stop.torchOff && sent && !stop.torchOffTaken) {
        stop.torchOffTaken = true;
        stop.statusReads = door.StatusReads();
    }
    const bool readSince = stop.torchOffTaken && door.StatusReads() - stop.statusReads >= 2;
    // IsIdle is false while a run lasts, and the rise after the stop is part
    // of its run.
    if (stop.torchOff && readSince && door.IsIdle() && sent && !door.BoardTorchLit()) {
        SettleExitStop(stop, "\nThe board stopped, torch off.");
        return;
    }
    // A board lost meanwhile is sought by the controller, which stops it and
    // puts its torch out as soon as it answers: the stop is still on its way
    // for as long as that takes, and the operator may leave without waiting.
    if (door.LinkReturns() != stop.linkReturns) {
        stop.linkDown = true;
        SettleExitStop(stop, "\nThe board answered again and was stopped, torch off.");
        return;
    }
    if (IsBoardUnreachable()) {
        if (!stop.linkDown)
            LogStream() << "\nThe board no longer answers while it is being stopped: the stop is sent again until "
                           "it answers."
                        << std::endl;
        stop.linkDown = true;
        return;
    }
    // Until the board answers a status read, its silence is the link still
    // trying: the stop and the torch-off are being sent again, and a board
    // that never answers is found lost by the poll. Once it answers, a board
    // that did not confirm in time will not, nor will one no poll reads.
    const bool readsCome = door.Link() != nullptr && !door.BackgroundStopped();
    if (door.StatusReads() == stop.readsAtAsk && readsCome)
        return;
    if (std::chrono::steady_clock::now() >= stop.deadline) {
        stop.outcome = ExitStop::Outcome::NotConfirmed;
        LogStream() << "\nThe board did not confirm the stop and the torch off." << std::endl;
    }
}

void ZuCncPresenter::SettleExitStop(ExitStop& stop, const char* logLine) {
    LogStream() << logLine << std::endl;
    if (stop.notRaisedWhy == nullptr) {
        stop.outcome = ExitStop::Outcome::Stopped;
        return;
    }
    stop.outcome = ExitStop::Outcome::NotRaised;
    LogStream() << "\nLeaving with the torch where the stop left it: " << Translate(stop.notRaisedWhy) << std::endl;
}

const char* ZuCncPresenter::RiseSkipKey(MotionController::RaiseSkip why) {
    using Skip = MotionController::RaiseSkip;
    switch (why) {
        case Skip::TorchNotOut:
            return "riseTorchNotOut";
        case Skip::NoLink:
            return "riseNoLink";
        case Skip::Refused:
            return "riseRefused";
        case Skip::Restart:
            return "riseRestart";
        default:
            return "riseFault";
    }
}

bool ZuCncPresenter::StopMachineForExit() {
    // A lost board is not waited for: nobody can say when it answers.
    ExitStop stop = StartExitStop();
    // The program ends however the board behaves: past this, the stop is
    // left to the link, which goes on sending it until the end.
    const auto limit = std::chrono::steady_clock::now() + 5 * kExitStopWait;
    while (stop.outcome == ExitStop::Outcome::Stopping && !stop.linkDown) {
        if (std::chrono::steady_clock::now() >= limit) {
            LogStream() << "\nThe board did not confirm the stop in time: ending all the same." << std::endl;
            break;
        }
        std::this_thread::sleep_for(kExitPoll);
        FollowExitStop(stop);
    }
    // Stopped on the lost board's return is not yet seen at rest.
    return stop.outcome == ExitStop::Outcome::Stopped && !stop.linkDown;
}
