#include "shell/PanelLayout.h"

#include <algorithm>

namespace {

// Fixed panel sizes, in pixels.
constexpr int32_t kNarrowCommandHeight = 64;  // framebuffers narrower than kWideFrom
constexpr int32_t kWideCommandHeight = 80;
constexpr int32_t kWideFrom = 1200;
constexpr int32_t kMenuBarHeight = 64;
constexpr int32_t kColumnWidth = 100;  // toolbar, switches, indicators
constexpr int32_t kToolbarHeight = 280;
constexpr int32_t kToolbarContentHeight = 250;  // its three icons, with their spacing
constexpr int32_t kDrosWidth = 200;
constexpr int32_t kDrosHeight = 150;
constexpr int32_t kGraphHeight = 128;
constexpr int32_t kJogWidth = 230;
constexpr int32_t kJogHeight = 230;
constexpr int32_t kGaugesWidth = 128;
constexpr int32_t kIndicatorsHeight = 150;
constexpr int32_t kStatusHeight = 48;
constexpr int32_t kSwitchesHeight = 200;
constexpr int32_t kProfilesWidth = 200;
constexpr int32_t kProfilesHeight = 260;
constexpr int32_t kSpareWidth = 64;
constexpr int32_t kGap = 2;  // between neighbouring panels

int32_t WholePixels(float size) {
    // Drops the fraction; a NaN or negative size counts as 0.
    return size > 0.0f ? static_cast<int32_t>(std::min(size, 1.0e8f)) : 0;
}

PanelRect Rect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return {x, y, std::max(width, 0), std::max(height, 0)};
}

}  // namespace

bool PanelLayout::Update(float width, float height) {
    const int32_t w = WholePixels(width);
    const int32_t h = WholePixels(height);
    const int32_t commandHeight = w < kWideFrom ? kNarrowCommandHeight : kWideCommandHeight;
    const int32_t bottom = h - commandHeight - 1;  // the command panel's top

    const PanelRect gauges = Rect(w - kGaugesWidth - 1, kGraphHeight, kGaugesWidth,
                                  bottom - kGraphHeight - kGap);
    const PanelRect dros = Rect(gauges.x - kDrosWidth - 1, 1, kDrosWidth, kDrosHeight);
    const int32_t graphX = 1 + kColumnWidth - 1 + kGap;
    const PanelRect graph = Rect(graphX, 1, dros.x - graphX - 1, kGraphHeight);
    const PanelRect indicators =
        Rect(1, bottom - kIndicatorsHeight - kGap, kColumnWidth, kIndicatorsHeight);
    const int32_t statusY = bottom - kStatusHeight - kGap;
    // The pad is square and ends above the status bar, which runs to its
    // right edge.
    const PanelRect jog = Rect(gauges.x - kJogWidth - kGap, statusY - kJogHeight - kGap, kJogWidth, kJogHeight);
    const PanelRect status =
        Rect(indicators.width, statusY, jog.x + jog.width - indicators.width, kStatusHeight);

    // The left column holds the toolbar, the switches and the indicators.
    // Where it is too short for all three, the switches move to a second
    // column beside it, just above the status bar; where it is only a little
    // short, the toolbar gives up the room its icons do not need.
    PanelRect switches =
        Rect(1, indicators.y - kSwitchesHeight - kGap, kColumnWidth, kSwitchesHeight);
    int32_t toolbarHeight = kToolbarHeight;
    if (switches.y - kGap - kMenuBarHeight < kToolbarContentHeight) {
        switches = Rect(1 + kColumnWidth + kGap, statusY - kSwitchesHeight - kGap, kColumnWidth, kSwitchesHeight);
        toolbarHeight = std::min(kToolbarHeight, indicators.y - kGap - kMenuBarHeight);
    } else {
        toolbarHeight = std::min(kToolbarHeight, switches.y - kGap - kMenuBarHeight);
    }
    const PanelRect toolbar = Rect(1, kMenuBarHeight, kColumnWidth, toolbarHeight);

    // The tree hangs under the DROs and stops above the jog pad.
    const int32_t profilesY = dros.y + dros.height + kGap;
    const PanelRect profiles =
        Rect(dros.x, profilesY, kProfilesWidth, std::min(kProfilesHeight, jog.y - kGap - profilesY));

    const Rects previous = rects_;
    rects_ = {Rect(0, bottom, w, commandHeight),
              toolbar,
              Rect(0, 0, kSpareWidth, 0),
              dros,
              graph,
              jog,
              gauges,
              indicators,
              status,
              switches,
              profiles};
    const bool changed = !updated_ || rects_ != previous;
    updated_ = true;
    return changed;
}
