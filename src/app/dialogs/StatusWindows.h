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

// Each time it opens, and again when the frame was resized, a window is
// placed a third of the way down the frame: diagnostics ending just left of
// the middle, statistics starting just right of it, so that both can be open
// without one hiding the other. Their background is the theme's, opaque, so
// the table never shows through their text.
void ShowDiagnosticsWindow(ZuMainContract::Presenter& presenter, bool& open, ImVec2 frameSize,
                           bool frameResized = false);
void ShowStatisticsWindow(ZuMainContract::Presenter& presenter, bool& open, ImVec2 frameSize,
                          bool frameResized = false);
// The statistics themselves, drawn into the current window.
void ShowStatistics(ZuMainContract::Presenter& presenter);
// The output to switch after a click on pin `pin` (1-based) of the drawn
// copy `shown`: on when it was shown off.
bool OutputAfterClick(uint32_t shown, int pin);
