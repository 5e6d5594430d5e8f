#include "app/view/rirovo/StartOptions.h"

#include "app/presenter/ZuRirovoContract.h"
#include "app/view/rirovo/MainScreenActions.h"

const char* const kStartOptionKeys[kStartOptionCount] = {"csoArcLossPos", "csoLastStopPos",
                                                         "csoProgramStartPos", "csoClosestPoint"};

std::vector<StartOption> StartOptionsFor(int32_t stopState, bool hasEnabledProfiles) {
    if (!hasEnabledProfiles)
        return {};
    switch (static_cast<StopPositionState>(stopState)) {
    case StopPositionState::UserStop:
        return {StartOption::LastStopPos, StartOption::ProgramStartPos, StartOption::ClosestPoint};
    case StopPositionState::ArcLost:
    case StopPositionState::Collision:
        return {StartOption::ArcLossPos, StartOption::ProgramStartPos, StartOption::ClosestPoint,
                StartOption::LastStopPos};
    default:
        return {};
    }
}

KeyStart KeyStartFor(int32_t stopState, bool ctrl) {
    switch (static_cast<StopPositionState>(stopState)) {
    case StopPositionState::UserStop:
        return ctrl ? KeyStart{StartOption::ProgramStartPos, true} : KeyStart{StartOption::LastStopPos, false};
    case StopPositionState::ArcLost:
        // The arc-loss point is the only sensible resume; ctrl does not change it.
        return {StartOption::ArcLossPos, false};
    default:
        return {StartOption::ProgramStartPos, ctrl};
    }
}

namespace {

// Runs the start; clears the stop state and lights busy only when it was
// accepted. A refused start leaves the stop state alone (the presenter keeps
// it too), so the next try still resumes where the cut stopped.
bool Start(ZuRirovoContract::Presenter& presenter, MainScreenActions& actions, const Position* from) {
    if (!actions.StartCycle(from))
        return false;
    presenter.SetStopPositionState(static_cast<int32_t>(StopPositionState::None));
    presenter.SetStatusLight(3);
    return true;
}

}  // namespace

bool StartFrom(ZuRirovoContract::Presenter& presenter, MainScreenActions& actions, int32_t option) {
    switch (static_cast<StartOption>(option)) {
    case StartOption::ArcLossPos:
    case StartOption::LastStopPos: {
        const Position stop = presenter.GetStopPosition();
        return Start(presenter, actions, &stop);
    }
    case StartOption::ProgramStartPos:
        return StartFromBeginning(presenter, actions);
    case StartOption::ClosestPoint: {
        const Position tool = presenter.GetToolPosition();
        return Start(presenter, actions, &tool);
    }
    }
    return false;
}

bool StartFromBeginning(ZuRirovoContract::Presenter& presenter, MainScreenActions& actions) {
    if (!presenter.HasEnabledProfiles())
        presenter.ResetParts();
    return Start(presenter, actions, nullptr);
}
