#pragma once
// The nine buttons of the command row: what each needs before it is enabled,
// and the buttons themselves bound to the main view's commands. The keyboard
// addresses the buttons by index, so the order is fixed.

#include <cstdint>
#include <functional>
#include <vector>

#include "gui/Gui.h"

class MainScreenActions;
namespace ZuRirovoContract {
class Presenter;
}

namespace CommandIndex {
enum Index : int32_t {
    Start = 0,
    Stop = 1,
    Manual = 2,
    Origin = 3,
    SetOrigin = 4,
    Align = 5,
    Programs = 6,
    Reference = 7,
    Reset = 8,
};
inline constexpr int32_t kCount = 9;
}  // namespace CommandIndex

// What a button needs, asked in this bit order and stopping at the first that
// fails (each is one presenter query).
namespace CommandNeeds {
enum Bits : uint32_t {
    Connected = 1u << 0,      // not Disconnected
    Idle = 1u << 1,
    NoEmergencyStop = 1u << 2,
    ServoOn = 1u << 3,
    Referenced = 1u << 4,
    ProgramLoaded = 1u << 5,
    OriginSet = 1u << 6,
    NotRunning = 1u << 7,     // no run, held run, jog or homing under way
};
}  // namespace CommandNeeds

struct CommandSpec {
    const char* label;  // translation key
    uint32_t needs;     // CommandNeeds bits
};
extern const CommandSpec kCommandSpecs[CommandIndex::kCount];

// Why a button with these needs cannot act now: the translation key of the
// first need that fails, or null when it can.
const char* CommandRefusal(uint32_t needs, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions);
// Whether a button with these needs is enabled now.
bool CommandEnabled(uint32_t needs, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions);
// Shows why when the button with these needs cannot act; true when it can.
bool CommandAllowed(uint32_t needs, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions);

// The axis mask of the set-origin button: Y only with shift, X only with ctrl
// (shift wins), else 0, the view's default (every axis but Z).
int32_t SetOriginMask(bool shift, bool ctrl);

// The nine buttons bound to the view. `startOptions` is the Start button's
// popup body; it opens instead of the start while a stop position is pending.
std::vector<CommandButton> MakeCommandButtons(ZuRirovoContract::Presenter& presenter, MainScreenActions& actions,
                                              std::function<bool()> startOptions);
