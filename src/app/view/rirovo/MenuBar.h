#pragma once
// The strip at the top left of the plasma screen: the menu button and its
// menu (program save, save as, close, work restore and save, statistics,
// configuration, diagnostics, help, about, exit), the caption with the switch
// between plasma and oxy-fuel cutting, and the loaded program's name. The
// windows the menu opens are drawn inside its window every frame. GUI thread
// only.

#include <cstdint>
#include <functional>
#include <string>

#include "gui/Gui.h"

class MainScreenActions;
namespace ZuRirovoContract {
class Presenter;
}

// The menu's items in the order shown.
enum class MenuItemId : int32_t {
    Save,
    SaveAs,
    Close,
    RestoreWork,
    SaveWork,
    Statistics,
    Config,
    Diagnostics,
    Help,
    Exit,
};

// Whether a menu item can be chosen now.
struct MenuFacts {
    bool connected;
    bool programLoaded;
    bool allAxesReferenced;
    bool machineBusy = false;  // connected and not idle: a run, a jog, a reference or a hold
};
bool MenuItemEnabled(MenuItemId item, const MenuFacts& facts);
// Why the item cannot be chosen now, as a translation key; null when it can.
const char* MenuItemBlockedBy(MenuItemId item, const MenuFacts& facts);

// The program's path as it fits in `room` (the units of `width`, which
// measures a text): whole, or its end after "...", so the file name is the
// last thing to go.
std::string ElidedPath(const std::string& path, float room, const std::function<float(const std::string&)>& width);

class MenuBar {
public:
    // openHelp shows the help (the keys' window); false when it could not.
    MenuBar(Gui& gui, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions,
            std::function<bool()> openHelp);

    // width: the space left of the position read-out; graphShown: the voltage
    // graph took the caption's place in this frame.
    void Show(int32_t width, bool graphShown);
    // Runs a menu item as if chosen (the menu's own choice comes here too).
    void Choose(MenuItemId item);
    // The caption's switch between plasma and oxy-fuel cutting.
    void SwitchMachineMode();

private:
    void Caption();
    void Menu();

    Gui& gui;
    ZuRirovoContract::Presenter& presenter;
    MainScreenActions& actions;
    std::function<bool()> openHelp;
};
