#pragma once
// Places of the plasma view's fixed panels, from the framebuffer size alone,
// recomputed every drawn frame. Framebuffer pixels, origin top left, y down.

#include <array>
#include <cstdint>

struct PanelRect {
    int32_t x = 0;  // top-left corner
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

enum class PanelSlot : int32_t {
    CommandPanel = 0,
    Toolbar = 1,
    Spare = 2,
    Dros = 3,  // its x is also the menu bar's width
    VoltageGraph = 4,
    JogControls = 5,
    Gauges = 6,
    Indicators = 7,
    StatusBar = 8,
    Switches = 9,
    Profiles = 10,
    Count = 11,
};

class PanelLayout {
public:
    // Recomputes every rectangle for a framebuffer of width x height pixels
    // (fractions dropped); true when any of them moved or changed its size
    // (the first update counts as a change). From 1024 x 600 up no two panels
    // overlap; on a framebuffer smaller still they may, but no width or
    // height goes below 0.
    bool Update(float width, float height);

    const PanelRect& operator[](PanelSlot slot) const {
        return rects_[static_cast<std::size_t>(slot)];
    }

private:
    using Rects = std::array<PanelRect, static_cast<std::size_t>(PanelSlot::Count)>;
    Rects rects_{};
    bool updated_ = false;
};
