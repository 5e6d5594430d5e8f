#pragma once
// The toolbar (cut parameters, torch toggle, shape wizards) and the column of
// switches (height control, touch sensor, laser pointer, simulation, kerf,
// servos). Every frame starts from the presenter's values, so a switch shows
// the machine's state also when something else changed it. GUI thread only.

#include <cstdint>
#include <functional>

#include "app/view/rirovo/ServoSwitch.h"
#include "gui/Gui.h"
#include "shell/PanelLayout.h"

class MainScreenActions;
namespace ZuRirovoContract {
class Presenter;
}

class ControlPanels {
public:
    // clockMs: a steady clock in milliseconds (the servo retries' timing).
    ControlPanels(Gui& gui, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions,
                  std::function<uint64_t()> clockMs);

    void ShowToolbar(const PanelRect& rect);
    void ShowSwitches(const PanelRect& rect);

    const ServoSwitch& Servo() const { return servo; }

private:
    Gui& gui;
    ZuRirovoContract::Presenter& presenter;
    MainScreenActions& actions;
    std::function<uint64_t()> clockMs;
    ServoSwitch servo;
};
