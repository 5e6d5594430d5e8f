#pragma once
// The row of command buttons along the bottom of the plasma screen, the
// start-options popup of its Start button, and the dialogs its buttons open.
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "gui/Gui.h"
#include "shell/PanelLayout.h"

class MainScreenActions;
namespace ZuRirovoContract {
class Presenter;
}

class CommandPanel {
public:
    CommandPanel(Gui& gui, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions);
    CommandPanel(const CommandPanel&) = delete;
    CommandPanel& operator=(const CommandPanel&) = delete;

    // The panel for one frame in its rectangle.
    void Show(const PanelRect& rect);
    // The Start button's popup body for one frame; true when an option was
    // chosen (the widget then stops running it).
    bool ShowStartOptions();

    std::vector<CommandButton>& Buttons() { return buttons; }
    // Treats the button as clicked in the next drawn frame (its own enable
    // test decides); a second request before then replaces the first.
    void Trigger(int32_t index) { pendingButton = index; }
    int32_t PendingButton() const { return pendingButton; }

private:
    Gui& gui;
    ZuRirovoContract::Presenter& presenter;
    MainScreenActions& actions;
    std::vector<CommandButton> buttons;
    int32_t pendingButton = -1;
    std::vector<std::string> optionCaptions;  // translated at the first opening
};
