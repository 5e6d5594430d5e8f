#pragma once
// The oxy-fuel countdown window and the frame step that drives it: follows
// the board's wait value, shows the window, and tells the board to continue
// or stops the machine as the countdown and the operator decide. GUI thread
// only.

#include <cstdint>
#include <functional>

#include "app/view/rirovo/PreheatCountdown.h"

class Gui;
class MainScreenActions;
namespace ZuRirovoContract {
class Presenter;
}

// The countdown window for one frame (centred, width x height pixels); the
// operator's choice of this frame: the buttons, or Enter, E and C. Extend is
// drawn and its key taken only when offered.
PreheatChoice ShowPreheatDialog(Gui& gui, int width, int height, float remainingSeconds, bool piercing,
                                bool extendOffered);

class PreheatPanel {
public:
    // clockMs: a steady clock in milliseconds.
    PreheatPanel(ZuRirovoContract::Presenter& presenter, MainScreenActions& actions,
                 std::function<uint64_t()> clockMs);

    using Dialog = std::function<PreheatChoice(int width, int height, const PreheatCountdown::Frame& frame)>;
    // One frame: follow the board, draw through `dialog` while counting down,
    // act on the choice.
    void Update(int width, int height, const Dialog& dialog);

    const PreheatCountdown& Countdown() const { return countdown; }

private:
    ZuRirovoContract::Presenter& presenter;
    MainScreenActions& actions;
    std::function<uint64_t()> clockMs;
    PreheatCountdown countdown;
};
