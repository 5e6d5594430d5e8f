// Changes of the loaded program the operator asks for after the load (parts
// ticked or reset, a kerf, an alignment): on a large program each takes
// seconds, so the changed program is made beside the window while the frames
// and the controller's poll go on, and put in place whole: a program made
// again the way a load is, the path of the parts ticked by the poll in its
// turn.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <utility>

#include "app/presenter/ZuCncPresenter.h"
#include "core/Log.h"
#include "params/MachineParameters.h"
#include "parts/CncProgram.h"

using Kind = BackgroundLine::Kind;

namespace {

void LogDroppedChange() {
    LogStream() << "\nA change of the program was dropped: the program runs" << std::endl;
}

}  // namespace

bool ZuCncPresenter::IsProgramRebuildPending() const {
    return line.Holds(Kind::Rebuild) || queuedChange.Any() || closeAsked || rewindAsked || pathAsked || programAsked ||
           PressWaits(Press::Close) || PressWaits(Press::ResetParts) || PressWaits(Press::Rewind);
}

void ZuCncPresenter::RefreshDisplay() {
    // During a run the parts the board has cut switch off as it goes: the
    // drawing shows that by itself, and the path being cut stays as it is.
    if (!door.Snapshot().programRunUnderway)
        RequestProgramChange({true, std::nullopt, std::nullopt});
    NotifyListeners(1);
}

void ZuCncPresenter::ResetParts() {
    if (door.Snapshot().programRunUnderway) {
        DebugTrace("Parts not reset: the program runs\n");
        return;
    }
    // A save being written reads these flags: it ends first.
    (void)PressOrWait({Press::ResetParts, {}, {}});
}

void ZuCncPresenter::ResetPartsNow(const std::map<int, std::pair<bool, bool>>& atPress) {
    // Only flags: the path follows beside the window. A part the operator
    // ticked or unticked while the reset waited keeps his later choice.
    Loaded().processed.Visit([&](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
        if (phase != PartTreeNode::VisitPhase::BeforeChildren)
            return;
        const auto pressed = atPress.find(node.Id());
        if (!atPress.empty() && pressed != atPress.end() &&
            pressed->second != std::make_pair(node.partEnabled.load(), node.Profile::IsEnabled()))
            return;
        node.partEnabled.store(true);
        node.SetEnabled(true);
    });
    RequestProgramChange({true, std::nullopt, std::nullopt});
    NotifyListeners(1);
}

void ZuCncPresenter::ApplyKerfToProgram(float kerf) {
    // During a run the kerf waits for the run's end: the path being cut is
    // not changed under the board, and the next run cuts with the kerf the
    // operator chose. The program is made again only for a kerf other than
    // the one it has, or will have once the changes asked for are made (NaN
    // always is): a chart row picked again with the same kerf shows nothing
    // new.
    const float latest = queuedChange.kerf.value_or(runningChange.kerf.value_or(Loaded().kerf));
    if (latest == kerf)
        return;
    RequestProgramChange({false, kerf, std::nullopt});
}

void ZuCncPresenter::CmdAlign(bool clear) {
    float angle = 0.0f;
    if (!clear) {
        const Position machine = parameters->MachineCoordinate.Get();
        const Position offset = parameters->ProgramOffset.Get();
        angle = std::atan2(machine.y - offset.y, machine.x - offset.x);
        if (angle > 0.7853982f)
            angle -= 1.5707964f;
    }
    if (door.ActionFor(McOp::SetRotation) != McAction::SetRotation ||
        door.Snapshot().programRunUnderway) {
        DebugTrace("Align refused in state %d\n", GetMotionState());
        return;
    }
    RequestProgramChange({false, std::nullopt, angle});
}

void ZuCncPresenter::RequestProgramChange(const ProgramChange& change) {
    // A start being prepared read the program as it was: it never runs.
    if (line.Holds(Kind::Start) || startAsked)
        door.GiveUpStart();
    queuedChange.parts = queuedChange.parts || change.parts;
    if (change.kerf)
        queuedChange.kerf = change.kerf;
    if (change.rotation)
        queuedChange.rotation = change.rotation;
    StartProgramRebuild();
}

void ZuCncPresenter::StartProgramRebuild() {
    if (line.Holds(Kind::Rebuild) || pathAsked || programAsked || !queuedChange.Any() ||
        door.Snapshot().programRunUnderway)
        return;
    ProgramChange change = queuedChange;
    queuedChange = {};
    runningChange = change;
    // Kept alive by the job, which reads it beside the window.
    const std::shared_ptr<CncProgram> livePtr = loaded;
    CncProgram& live = *livePtr;
    std::shared_ptr<CncProgram> made;
    if (change.Remakes()) {
        // Remade from the document with every setting the program has, but
        // for the ones changed; the parts switched off are found again by
        // name. It carries the flags as they are when it reads them.
        change.parts = false;
        made = std::make_shared<CncProgram>();
        made->TakeLoadSettings(live);
        made->kerf = change.kerf.value_or(live.kerf);
        made->holeOptimizerEnabled = live.holeOptimizerEnabled;
        made->holeOptimizerMaxHoleSize = live.holeOptimizerMaxHoleSize;
        made->holeOptimizerSpeed = live.holeOptimizerSpeed;
        if (change.rotation) {
            made->rotation = *change.rotation;
            made->transform.SetIdentity();
            made->transform.RotateZ(std::sin(*change.rotation), std::cos(*change.rotation));
        }
    }
    // Shared: the line's steps are copied, the program it makes is not.
    auto outcomeOf = std::make_shared<RebuildOutcome>();
    outcomeOf->made = std::move(made);
    outcomeOf->madeOf = livePtr;
    std::function<void()> before = BeforeJobStep(JobStep::Rebuild);
    line.Queue(Kind::Rebuild, [this, controller = &door, live = livePtr, list = &displayList, change,
                               outcomeOf, before](const std::atomic<bool>& cancel) -> BackgroundLine::Install {
        RebuildOutcome& outcome = *outcomeOf;
        outcome.change = change;
        const auto install = [this, outcomeOf](bool) { FinishProgramRebuild(*outcomeOf); };
        std::shared_ptr<CncProgram> made = std::move(outcome.made);
        // The installed program's speeds: a program made here has none of its own.
        controller->CopyPlanSpeeds(outcome.plan);
        try {
            if (made) {
                outcome.off = live->SwitchedOffByName();
                if (before)
                    before();
                if (cancel.load())
                    return install;
                // The document stays the installed program's: a copy of it
                // would be held beside both programs' parts at the peak.
                if (!made->ProgramChangedFrom(live->document)) {
                    outcome.failure = "the parts could not be built";
                    return install;
                }
                made->SwitchOffByName(outcome.off);
                if (cancel.load())
                    return install;
                // The drawing orders the parts: the path planned is the one
                // it leaves. Unplanned, it is planned when put in place.
                outcome.contours = list->PrepareContoursOf(*made, false);
                if (!cancel.load())
                    CncProgram::PlanApart(made->processed.cutPath, outcome.plan);
                outcome.made = std::move(made);
            } else {
                if (before)
                    before();
                live->MakeCutPathApart(outcome.path, outcome.index);
                if (cancel.load())
                    return install;
                CncProgram::PlanApart(outcome.path, outcome.plan);
                outcome.contours = list->ContoursWithCutPath(*live, outcome.path);
            }
        } catch (const std::exception& e) {
            outcome.made.reset();
            outcome.index.reset();
            outcome.failure = e.what();
        }
        return install;
    });
}

void ZuCncPresenter::FinishProgramRebuild(RebuildOutcome& outcome) {
    runningChange = {};
    if (outcome.made) {
        // A start puts every change in place first: a run underway at the
        // poll's turn was not started by this presenter, and its program is
        // not changed under it (the poll refuses the program then). Its parts
        // move into a program of its own, not yet planned, as a load's do.
        auto swap = std::make_shared<ProgramSwap>();
        swap->kind = ProgramSwap::Kind::Remake;
        swap->program = std::make_shared<CncProgram>();
        swap->program->TakeLoaded(*outcome.made);
        swap->program->rotation = outcome.made->rotation;
        swap->program->transform = outcome.made->transform;
        swap->madeOf = outcome.madeOf;
        swap->plan = std::move(outcome.plan);
        AskProgram(Asked::Program, swap, std::make_shared<ContourList>(std::move(outcome.contours)),
                   [this, change = outcome.change, readOff = outcome.off](const AskRecord&, ProgramSwap& taken) {
                       if (!taken.adopted) {
                           LogDroppedChange();
                           return;
                       }
                       // Parts ticked since the rebuild read the flags (in
                       // the program replaced) are ticked in what it made
                       // too; the next rebuild makes their path.
                       std::map<std::string, int> off = taken.program->SwitchedOffByName();
                       if (off != readOff) {
                           Loaded().processed.EnableAll();
                           Loaded().SwitchOffByName(std::move(off));
                           queuedChange.parts = true;
                       }
                       NotifyListeners(0);
                       if (change.kerf)
                           ShowKerfWarnings();
                   });
    } else if (outcome.index) {
        AskCutPath(outcome);
    } else if (!outcome.failure.empty()) {
        LogStream() << "\nThe program was not changed: " << outcome.failure << std::endl;
        // A start pressed behind the change would run the program without it.
        DropWaitingStart(outcome.failure);
    }
    ReleaseBesideTheWindow(std::move(outcome));
    StartProgramRebuild();
}

void ZuCncPresenter::AskCutPath(RebuildOutcome& outcome) {
    // The poll puts the path in place in its turn; the drawing follows its
    // outcome, and what is replaced is freed beside the window.
    auto change = std::make_shared<CutPathChange>();
    change->madeOf = outcome.madeOf;
    std::swap(change->path, outcome.path);
    std::swap(change->index, outcome.index);
    std::swap(change->plan, outcome.plan);
    auto contours = std::make_shared<ContourList>(std::move(outcome.contours));
    pathAsked = true;
    Follow(Asked::CutPath, door.Ask(asks::TakeCutPath{change}), [this, change, contours](const AskRecord& record) {
        pathAsked = false;
        RebuildOutcome replaced;
        if (record.outcome == AskOutcome::Done) {
            replaced.contours = displayList.TakeContours(std::move(*contours));
            NotifyListeners(1);
        } else {
            LogDroppedChange();
            replaced.contours = std::move(*contours);
        }
        std::swap(replaced.path, change->path);
        std::swap(replaced.index, change->index);
        change->madeOf.reset();
        ReleaseBesideTheWindow(std::move(replaced));
    });
}

void ZuCncPresenter::ReleaseBesideTheWindow(RebuildOutcome replaced) {
    line.Queue(Kind::Release, [gone = std::make_shared<RebuildOutcome>(std::move(replaced)),
                               before = BeforeJobStep(JobStep::Release)](const std::atomic<bool>&) mutable {
        if (before)
            before();
        gone.reset();
        return BackgroundLine::Install();
    });
}

bool ZuCncPresenter::PressWaits(Press what) const {
    return std::any_of(pressesWaiting.begin(), pressesWaiting.end(),
                       [what](const WaitingPress& p) { return p.what == what; });
}

bool ZuCncPresenter::MayCarryOut(Press what) const {
    const bool saving = line.Holds(Kind::Save) || line.Holds(Kind::ProgramSave);
    if (what == Press::ResetParts || what == Press::Rewind)
        return !saving && !programAsked;
    const bool changeAsked = queuedChange.Any() && !door.Snapshot().programRunUnderway;
    // A work save writes the cut path, which a start or a program jog asked before it makes again.
    const bool pathMade =
        what == Press::SaveWork && (startAsked || line.Holds(Kind::Start) || door.PendingAsks() != 0);
    return !saving && !changeAsked && !closeAsked && !rewindAsked && !pathAsked && !programAsked && !pathMade &&
           !line.Holds(Kind::Rebuild) && !line.Holds(Kind::Restore);
}

bool ZuCncPresenter::PressOrWait(WaitingPress press) {
    // A change asked for but not yet begun is begun first: the press waits
    // for it.
    StartProgramRebuild();
    if (pressesWaiting.empty() && MayCarryOut(press.what))
        return CarryOut(press, false);
    // Shown waiting (a save as running, a close or reset as a change being
    // made) until its turn.
    if (press.what == Press::ResetParts)
        press.flags = PartFlags();
    pressesWaiting.push_back(std::move(press));
    return true;
}

void ZuCncPresenter::CarryOutWaitingPresses() {
    while (!pressesWaiting.empty()) {
        StartProgramRebuild();
        if (!MayCarryOut(pressesWaiting.front().what))
            return;
        const WaitingPress press = std::move(pressesWaiting.front());
        pressesWaiting.pop_front();
        (void)CarryOut(press, true);
    }
}

bool ZuCncPresenter::CarryOut(const WaitingPress& press, bool later) {
    switch (press.what) {
    case Press::SaveWork:
        return BeginWorkSave(later);
    case Press::SaveProgram:
        return BeginProgramSave(press.path, later);
    case Press::Restore:
        return BeginWorkRestore(later);
    case Press::Close:
        // Asked of the poll once what was asked before is in place.
        closeAsked = true;
        RunProgramSteps();
        return true;
    case Press::ResetParts:
        ResetPartsNow(press.flags);
        return true;
    case Press::Rewind:
        // The state at the turn decides: a close pressed before left nothing
        // to rewind.
        if (door.ActionFor(McOp::RewindProgram) != McAction::Rewind ||
            Loaded().document.empty()) {
            ShowError(ecControllerError);
            return false;
        }
        rewindAsked = true;
        RunProgramSteps();
        return true;
    }
    return false;
}

std::map<int, std::pair<bool, bool>> ZuCncPresenter::PartFlags() {
    std::map<int, std::pair<bool, bool>> flags;
    Loaded().processed.Visit([&flags](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
        if (phase == PartTreeNode::VisitPhase::BeforeChildren)
            flags[node.Id()] = {node.partEnabled.load(), node.Profile::IsEnabled()};
    });
    return flags;
}

bool ZuCncPresenter::LoadGoesBehind() const {
    // A save or a restore behind the load on the line was pressed before it
    // and waited its turn: a load under way refuses them.
    return IsCycleStartPrepared() || !pressesWaiting.empty() || closeAsked || line.Holds(Kind::Save) ||
           line.Holds(Kind::ProgramSave) || line.Holds(Kind::Restore);
}

void ZuCncPresenter::DropProgramChanges() {
    queuedChange = {};
    runningChange = {};
    line.Drop(Kind::Rebuild);
}
