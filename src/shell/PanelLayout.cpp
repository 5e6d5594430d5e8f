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
constexpr int32_t kDrosWidth = 200;
constexpr int32_t kDrosHeight = 150;
constexpr int32_t kGraphHeight = 128;
constexpr int32_t kJogWidth = 230;
constexpr int32_t kJogHeight = 280;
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

void PanelLayout::Update(float width, float height) {
    const int32_t w = WholePixels(width);
    const int32_t h = WholePixels(height);
    const int32_t commandHeight = w < kWideFrom ? kNarrowCommandHeight : kWideCommandHeight;
    const int32_t bottom = h - commandHeight - 1;  // the command panel's top

    const PanelRect toolbar = Rect(1, kMenuBarHeight, kColumnWidth, kToolbarHeight);
    const PanelRect gauges = Rect(w - kGaugesWidth - 1, kGraphHeight, kGaugesWidth,
                                  bottom - kGraphHeight - kGap);
    const PanelRect dros = Rect(gauges.x - kDrosWidth - 1, 1, kDrosWidth, kDrosHeight);
    const int32_t graphX = toolbar.x + toolbar.width - 1 + kGap;
    const PanelRect graph = Rect(graphX, 1, dros.x - graphX - 1, kGraphHeight);
    const PanelRect indicators =
        Rect(1, bottom - kIndicatorsHeight - kGap, kColumnWidth, kIndicatorsHeight);
    const PanelRect switches =
        Rect(1, indicators.y - kSwitchesHeight - kGap, kColumnWidth, kSwitchesHeight);
    const PanelRect jog =
        Rect(gauges.x - kJogWidth - kGap, bottom - kJogHeight - kGap, kJogWidth, kJogHeight);
    const PanelRect status = Rect(indicators.width, bottom - kStatusHeight - kGap,
                                  jog.x + jog.width - indicators.width, kStatusHeight);
    const PanelRect profiles =
        Rect(dros.x, dros.y + dros.height + kGap, kProfilesWidth, kProfilesHeight);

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
}
