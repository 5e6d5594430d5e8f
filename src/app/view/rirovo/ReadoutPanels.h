#pragma once
// The panels that show the machine while it works: the position read-outs,
// the gauges (arc volts, feed rate, feed override, torch height with the two Z
// buttons), the input indicators, the arc-voltage graph and the status bar.
// They read the presenter every frame; the Z buttons and the override knob are
// the only controls among them. GUI thread only.

#include <cstdint>
#include <string>

#include "app/view/rirovo/Readouts.h"
#include "gui/Gui.h"
#include "shell/PanelLayout.h"

class MainScreenActions;
namespace ZuRirovoContract {
class Presenter;
}

class ReadoutPanels {
public:
    ReadoutPanels(Gui& gui, ZuRirovoContract::Presenter& presenter, MainScreenActions& actions);

    void ShowDros(const PanelRect& rect);
    void ShowGauges(const PanelRect& rect);
    void ShowIndicators(const PanelRect& rect);
    // True when the graph was drawn (an arc burned within the history).
    bool ShowVoltageGraph(const PanelRect& rect);
    void ShowStatusBar(const PanelRect& rect);

    // The axes the read-out shows; fixed at the first frame.
    int32_t DroAxes() const { return droMask; }

private:
    enum class ZJog : int32_t { None = 0, Up = 1, Down = 2 };
    // One Z button: while a program runs it nudges the arc-voltage set point,
    // otherwise it jogs Z while held.
    void ZButton(int texture, bool up, bool enabled, bool executing, float cursorX, bool newLine);
    // Pixels the torch-height gauge needs for a scale whose labels can be read.
    static float LeastHeightGauge();

    Gui& gui;
    ZuRirovoContract::Presenter& presenter;
    MainScreenActions& actions;
    int32_t droMask = 0;
    ZJog zJog = ZJog::None;
    VoltageHistory voltage;
    std::string shownStatus;  // the status line last written to the log
};
