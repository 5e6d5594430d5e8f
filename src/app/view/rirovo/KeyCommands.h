#pragma once
// The plasma screen's keyboard. F1 to F12 reach the command row's buttons and
// the run commands (start, stop, torch, plate top); the keypad nudges the arc
// voltage and the jog speed; while a program runs with height control off,
// Page Up and Page Down move the torch instead of jogging Z. Any other key is
// the generic view's (keyboard jogging). The help window lists the keys. GUI
// thread only.

#include <cstdint>

#include "shell/KeyInput.h"

class CommandPanel;
class Gui;
class MainScreenActions;
namespace ZuRirovoContract {
class Presenter;
}

struct HelpRow {
    const char* key;      // shown through Translate (most are not keys of the table)
    const char* command;  // the same
};
inline constexpr int kHelpRowCount = 28;
extern const HelpRow kHelpRows[kHelpRowCount];

class KeyCommands {
public:
    KeyCommands(ZuRirovoContract::Presenter& presenter, MainScreenActions& actions, CommandPanel& commands);

    // ctrl and shift as the key handler hands them. Ctrl selects the one-volt
    // step of keypad plus and minus, as the help window says.
    void OnKeyPressed(AppKey key, bool ctrl, bool shift);
    void OnKeyReleased(AppKey key, bool ctrl, bool shift);

    // The help window for one frame, while *open; its close box clears *open.
    // width and height: the framebuffer's, pixels. It is centred each time it
    // opens and again when the frame was resized, with the theme's opaque
    // background, as tall as its rows or the frame allows.
    static void ShowHelp(bool* open, float width, float height, bool frameResized);

private:
    // Page Up / Page Down act on the torch height: a program runs and height
    // control is off.
    bool TorchHeightJogKeys();
    // Runs a command button's action when its own enable test passes.
    void RunButton(int32_t index, bool shift, bool ctrl);

    ZuRirovoContract::Presenter& presenter;
    MainScreenActions& actions;
    CommandPanel& commands;
};
