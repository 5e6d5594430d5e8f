#pragma once
// Two small floating windows of the main view: diagnostics (the board's input
// and output pins, an output switched by hand while the machine is idle) and
// statistics (plasma starts and distance travelled, with a reset). Each shows
// while its open flag is set; its close box clears the flag. GUI thread only.

#include <imgui.h>

#include <cstdint>

namespace ZuMainContract {
class Presenter;
}

// Placed at a third of the frame the first time it shows.
void ShowDiagnosticsWindow(ZuMainContract::Presenter& presenter, bool& open, ImVec2 frameSize);
void ShowStatisticsWindow(ZuMainContract::Presenter& presenter, bool& open, ImVec2 frameSize);
// The statistics themselves, drawn into the current window.
void ShowStatistics(ZuMainContract::Presenter& presenter);
// The output to switch after a click on pin `pin` (1-based) of the drawn
// copy `shown`: on when it was shown off.
bool OutputAfterClick(uint32_t shown, int pin);
