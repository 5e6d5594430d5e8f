#pragma once
// Where a resumed run begins after a stop, and the start itself: the options
// the Start button's popup offers for each stop state, the option a key start
// takes, and the start that keeps the resume point when it is refused.

#include <cstdint>
#include <vector>

class MainScreenActions;
namespace ZuRirovoContract {
class Presenter;
}

// The index is the popup's caption index; values are fixed.
enum class StartOption : int32_t {
    ArcLossPos = 0,        // where the arc went out (or the collision was seen)
    LastStopPos = 1,       // where the operator stopped
    ProgramStartPos = 2,   // the program's beginning
    ClosestPoint = 3,      // the program point nearest the tool
};
inline constexpr int kStartOptionCount = 4;

// The controller's record of the last stop; values are fixed.
enum class StopPositionState : int32_t {
    None = 0,
    UserStop = 1,
    ArcLost = 2,
    Collision = 3,
};

// Translation keys of the captions, by StartOption.
extern const char* const kStartOptionKeys[kStartOptionCount];

// The options the popup offers, in the order shown: none when no part is left
// to cut or nothing stopped.
std::vector<StartOption> StartOptionsFor(int32_t stopState, bool hasEnabledProfiles);

// What a key start (F2, Ctrl+F2) does for a stop state.
struct KeyStart {
    StartOption option;
    bool resetParts;  // enable every part again before starting
};
KeyStart KeyStartFor(int32_t stopState, bool ctrl);

// Starts the program from the point the option names. The stop-position state
// is cleared and the busy light switched on only when the start was accepted:
// a refused start keeps the resume point for the next try. An option outside
// the list starts nothing and changes nothing. True when a run started.
bool StartFrom(ZuRirovoContract::Presenter& presenter, MainScreenActions& actions, int32_t option);

// The Start button without a pending stop: enables the parts again when none
// is left, then runs from the program's beginning (same rule on refusal).
bool StartFromBeginning(ZuRirovoContract::Presenter& presenter, MainScreenActions& actions);
