#include "gui/Gauges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ImGuiHarness.h"
#include "gui/GuiColors.h"

namespace {

using gui_test::ImGuiHarness;
using gui_test::LastItem;
using gui_test::Rect;

constexpr float kPi = 3.14159265358979f;

TEST(Gauges, TriangleMarkerPointsAlongItsAngle) {
    ImGuiHarness harness;
    std::vector<ImDrawVert> tip;
    harness.Frame([] { AddTriangleMarker(ImGui::GetCurrentWindow(), ImVec2(100, 100), 10, 0, IM_COL32(1, 2, 3, 255)); });
    const auto box = harness.BoxOfColour(IM_COL32(1, 2, 3, 255));
    ASSERT_GT(box.count, 0);
    // Tip at centre + (radius, 0), back edge at -0.5 radius (less the anti-aliased fringe).
    EXPECT_NEAR(box.box.max.x, 110, 1.0);
    EXPECT_NEAR(box.box.min.x, 95, 1.0);
}

struct GaugeDraw {
    ImGuiHarness::ColourBox bar, marker1;
    float scaleTop = 0, scaleBottom = 0;  // y0 and y1 of the scale
};

GaugeDraw DrawGauge(ImGuiHarness& harness, const std::vector<float>& values, float min, float max, float step) {
    GaugeDraw d;
    harness.Frame([&] {
        const float top = ImGui::GetCursorScreenPos().y;
        const float pad = ImGui::GetStyle().FramePadding.y;
        d.scaleTop = top + 5 * pad;
        d.scaleBottom = top + 300 - ImGui::GetFontSize() - 5 * pad;
        VerticalGauge("%.1f", values, min, max, ImVec2(100, 300), step);
    });
    d.bar = harness.BoxOfColour(GetAppColorU32(GuiColor::GagueSliderColor));
    d.marker1 = harness.BoxOfColour(GetAppColorU32(GuiColor::GagueMarkerColor1));
    return d;
}

TEST(Gauges, VerticalGaugeBarPointerAndMarkers) {
    ImGuiHarness harness;
    SetupAppStyle(nullptr);
    // Below the scale: no bar, the pointer alone at the bottom.
    GaugeDraw low = DrawGauge(harness, {-5}, 0, 100, 25);
    ASSERT_GT(low.bar.count, 0);
    EXPECT_LT(low.bar.box.Height(), 13);  // only the 6-pixel pointer triangle
    // Above it: the bar fills the scale.
    GaugeDraw high = DrawGauge(harness, {150}, 0, 100, 25);
    EXPECT_NEAR(high.bar.box.max.y, high.scaleBottom - 1, 1.0f);
    EXPECT_LT(high.bar.box.min.y, high.scaleTop + 1);
    // Markers off the scale: above it and at its bottom.
    GaugeDraw above = DrawGauge(harness, {50, 500}, 0, 100, 25);
    EXPECT_LT(above.marker1.box.min.y, above.scaleTop);
    GaugeDraw below = DrawGauge(harness, {50, -10}, 0, 100, 25);
    EXPECT_NEAR(below.marker1.box.max.y, below.scaleBottom + 6 * 0.866f, 1.0f);
    EXPECT_GT(below.marker1.box.min.y, below.scaleBottom - 6);
}

// The rectangles of the glyphs of digits, points and signs drawn in the last
// frame. A glyph is told from a line of the same colour by its texture
// corners: those of the font's glyph for the character.
std::vector<Rect> DigitGlyphs(const ImGuiHarness& harness) {
    std::vector<ImVec4> uvs;  // U0, V0, U1, V1 of each character's glyph
    for (const char c : std::string("0123456789.-")) {
        const ImFontGlyph* glyph = ImGui::GetFont()->FindGlyph(static_cast<ImWchar>(c));
        if (glyph != nullptr)
            uvs.emplace_back(glyph->U0, glyph->V0, glyph->U1, glyph->V1);
    }
    // A glyph is four vertices: top left, top right, bottom right, bottom left.
    const std::vector<ImDrawVert> v = harness.Vertices();
    std::vector<Rect> glyphs;
    for (size_t i = 0; i + 3 < v.size(); ++i) {
        for (const ImVec4& uv : uvs) {
            if (v[i].uv.x == uv.x && v[i].uv.y == uv.y && v[i + 2].uv.x == uv.z && v[i + 2].uv.y == uv.w) {
                glyphs.push_back(Rect{v[i].pos, v[i + 2].pos});
                break;
            }
        }
    }
    return glyphs;
}

Rect Grown(const Rect& r, float by) { return {ImVec2(r.min.x - by, r.min.y - by), ImVec2(r.max.x + by, r.max.y + by)}; }

std::string FormatValue(const char* format, float value) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.min.x < b.max.x - 0.5f && b.min.x < a.max.x - 0.5f && a.min.y < b.max.y - 0.5f &&
           b.min.y < a.max.y - 0.5f;
}

TEST(Gauges, TickLabelsAreThinnedToATextLineApart) {
    struct Case {
        float spacing, textHeight;
        int every;
    };
    const Case cases[] = {
        {30, 13, 1}, {8, 13, 2}, {5, 13, 3}, {0.001f, 13, kMostTickLabelEvery},
        // Ticks on top of one another: one label, not a pile of them.
        {0, 13, kMostTickLabelEvery}, {-4, 13, kMostTickLabelEvery},
        {10, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spacing << " " << c.textHeight);
        EXPECT_EQ(TickLabelEvery(c.spacing, c.textHeight), c.every);
    }
}

// A short torch-height scale of 0 to 60 read "0" and "40": the label of its
// top, which tells what the scale spans, was thinned away. The stride now
// lands on the last tick whenever two labels fit.
TEST(Gauges, TickLabelsLandOnBothEndsOfTheScale) {
    struct Case {
        int intervals;
        float spacing, textHeight;
        int stride;
    };
    const Case cases[] = {
        {6, 30, 13, 1}, {6, 8, 13, 2}, {6, 5, 13, 3},
        {6, 4, 13, 6},   // every 4th once: "0" and "40"
        {10, 4, 13, 5},  {7, 8, 13, 7},
        {6, 2, 13, kMostTickLabelEvery},  // two labels do not fit: the first alone
        {0, 20, 13, 1},  {6, 10, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.intervals << " intervals of " << c.spacing);
        const int stride = TickLabelStride(c.intervals, c.spacing, c.textHeight);
        EXPECT_EQ(stride, c.stride);
        EXPECT_GE(stride, TickLabelEvery(c.spacing, c.textHeight));  // never closer than a text line
    }
}

// On a low screen the torch-height gauge is short: its scale labels are
// thinned out so that no two of them run into one another, and none meets
// the value's text or the pointer, at any height and width the layout can
// give it, whatever the frame padding.
TEST(Gauges, ShortScaleLabelsNeverOverlap) {
    ImGuiHarness harness;
    SetupAppStyle(nullptr);
    const float padding = ImGui::GetStyle().FramePadding.y;
    struct Case {
        float width, height, paddingY;
    };
    const Case cases[] = {{100, 60, padding},  {100, 80, padding},  {100, 90, padding}, {120, 140, padding},
                          {120, 300, padding}, {120, 700, padding}, {60, 90, padding},  {60, 90, 1}};
    for (const Case& c : cases) {
        for (const float value : {0.0f, 30.0f, 60.0f}) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", padding " << c.paddingY
                                            << ", value " << value);
            harness.Frame([&] {
                ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, c.paddingY));
                VerticalGauge("%.1f", {value}, 0, 60, ImVec2(c.width, c.height), 10);
                ImGui::PopStyleVar();
            });
            const std::vector<Rect> glyphs = DigitGlyphs(harness);
            // The value's text is drawn last: its glyphs end the list.
            const size_t valueGlyphs = FormatValue("%.1f", value).size();
            ASSERT_GT(glyphs.size(), valueGlyphs);  // the value and a label at least
            for (size_t a = 0; a < glyphs.size(); ++a) {
                for (size_t b = a + 1; b < glyphs.size(); ++b)
                    EXPECT_FALSE(Overlap(glyphs[a], glyphs[b])) << "glyphs " << a << " and " << b << " overlap";
            }
            // The pointer: a triangle of the bar's colour (value 0 draws no
            // bar; the others' bar stays left of the pointer's tip).
            const ImGuiHarness::ColourBox pointer = harness.BoxOfColour(GetAppColorU32(GuiColor::GagueSliderColor));
            ASSERT_GT(pointer.count, 0);
            // A label stands a little apart from the value, the pointer and
            // the ticks, not against them, where the two would read as one.
            // At 0 (no bar) the pointer's tip is at the scale's edge, where
            // the 10-pixel ticks start.
            const float tickEnd = pointer.box.min.x + 10;
            for (size_t a = 0; a + valueGlyphs < glyphs.size(); ++a) {
                const Rect apart = Grown(glyphs[a], 2);
                for (size_t b = glyphs.size() - valueGlyphs; b < glyphs.size(); ++b)
                    EXPECT_FALSE(Overlap(apart, glyphs[b])) << "label glyph " << a << " against the value";
                EXPECT_FALSE(Overlap(apart, pointer.box)) << "label glyph " << a << " against the pointer";
                if (value == 0.0f) {
                    EXPECT_GE(apart.min.x, tickEnd) << "label glyph " << a << " against its tick";
                }
            }
        }
    }
}

TEST(Gauges, DegenerateRangesAndStepsDrawWithoutHanging) {
    ImGuiHarness harness;
    struct Case {
        float min, max, step;
    };
    const Case cases[] = {{0, 0, 10}, {0, 100, 0}, {0, 100, -5}, {50, 10, 10}, {0, 1e9f, 1e-3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        bool drawn = false;
        harness.Frame([&] {
            drawn = VerticalGauge("%.1f", {5, 7}, c.min, c.max, ImVec2(100, 300), c.step);
            DialGauge("Volts", 5, c.min, c.max, ImVec2(200, 150), "%.0f", 0.5f, 0.1f);
        });
        EXPECT_TRUE(drawn);
        for (const ImDrawVert& v : harness.Vertices()) {
            ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
        }
    }
    bool drawn = true;
    harness.Frame([&] { drawn = VerticalGauge("%.1f", {}, 0, 100, ImVec2(100, 300), 10); });
    EXPECT_FALSE(drawn);  // no value to show
}

TEST(Gauges, DialNeedleStopsAtTheEndOfTheScale) {
    ImGuiHarness harness;
    SetupAppStyle(nullptr);
    Rect r;
    auto needle = [&](float value) {
        harness.Frame([&] {
            DialGauge("Volts", value, 0, 200, ImVec2(200, 150), "%.0f", 0, 0);
            r = LastItem();
        });
        return harness.BoxOfColour(GetAppColorU32(GuiColor::DialGaguePointerColor)).box;
    };
    const float centreX = (r.min.x + r.max.x) / 2;
    const Rect over = needle(500);
    const Rect full = needle(200);
    EXPECT_NEAR(over.max.x, full.max.x, 0.01);
    EXPECT_GT(over.max.x, (r.min.x + r.max.x) / 2 + 30);
    const Rect middle = needle(100);
    EXPECT_NEAR((middle.min.x + middle.max.x) / 2, centreX == 0 ? (r.min.x + r.max.x) / 2 : centreX, 2.0f);
    // The band: split 0.5 and band 0.1 draw the second colour around the top.
    harness.Frame([&] { DialGauge("Volts", 100, 0, 200, ImVec2(200, 150), "%.0f", 0.5f, 0.1f); });
    const auto band = harness.BoxOfColour(GetAppColorU32(GuiColor::DialGagueColor2));
    ASSERT_GT(band.count, 0);
    EXPECT_NEAR((band.box.min.x + band.box.max.x) / 2, (r.min.x + r.max.x) / 2, 2.0f);
    harness.Frame([&] { DialGauge("Volts", 100, 0, 200, ImVec2(200, 150), "%.0f", 0, 0.1f); });
    EXPECT_EQ(harness.BoxOfColour(GetAppColorU32(GuiColor::DialGagueColor2)).count, 0);
}

struct JoyRun {
    int result = -1;
    bool held = false;
    ImVec2 direction;
};

TEST(Gauges, JoyStickCentreStepsAndDirectionSnaps) {
    ImGuiHarness harness;
    bool enabled = true;
    Rect pad;
    JoyRun run;
    auto frame = [&] {
        harness.Frame([&] {
            run.result = JoyStick("jog", "50%", ImVec2(200, 200), &run.held, &run.direction, [&] { return enabled; });
            pad = LastItem();
        });
        return run.result;
    };
    frame();
    const ImVec2 c((pad.min.x + pad.max.x) / 2, (pad.min.y + pad.max.y) / 2);
    harness.MoveMouse(c.x + 10, c.y);
    harness.Press();
    EXPECT_EQ(frame(), 2);  // a press begun in the centre circle: once
    EXPECT_EQ(frame(), 0);
    harness.MoveMouse(pad.max.x + 50, c.y);  // dragged right, past the pad
    EXPECT_EQ(frame(), 1);
    EXPECT_FLOAT_EQ(run.direction.x, 1);
    EXPECT_FLOAT_EQ(run.direction.y, 0);
    struct Case {
        float degrees;
        bool snaps;
    };
    for (const Case& a : {Case{5, true}, Case{10, false}}) {
        const float t = a.degrees * kPi / 180;
        // The library keeps the pointer on whole pixels.
        const ImVec2 p(std::floor(c.x + 80 * std::cos(t)), std::floor(c.y - 80 * std::sin(t)));
        const float length = std::hypot(p.x - c.x, p.y - c.y);
        harness.MoveMouse(p);
        EXPECT_EQ(frame(), 1);
        if (a.snaps) {
            EXPECT_FLOAT_EQ(run.direction.x, 1);
            EXPECT_FLOAT_EQ(run.direction.y, 0);
        } else {
            EXPECT_NEAR(run.direction.x, (p.x - c.x) / length, 1e-4);
            EXPECT_NEAR(run.direction.y, (c.y - p.y) / length, 1e-4);
        }
    }
    harness.Release();
    EXPECT_EQ(frame(), 0);
    EXPECT_FALSE(run.held);
    // Disabled: nothing reacts.
    enabled = false;
    harness.MoveMouse(c.x + 60, c.y);
    harness.Press();
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(frame(), 0);
    EXPECT_FALSE(run.held);
    harness.Release();
    frame();
}

TEST(Gauges, PinGridTogglesTheClickedBit) {
    ImGuiHarness harness;
    uint64_t bits = 0b101;
    Rect grid;
    bool readOnly = false;
    int result = 0;
    auto body = [&] {
        result = std::max(result, IoPinGrid("outputs", ImVec2(350, 50), 1, 7, &bits, readOnly));
        grid = LastItem();
    };
    harness.Frame(body);
    harness.Click(ImVec2(grid.min.x + 75, grid.min.y + 25), body);  // cell 2
    EXPECT_EQ(result, 2);
    EXPECT_EQ(bits, 0b111u);
    readOnly = true;
    result = 0;
    harness.Click(ImVec2(grid.min.x + 75, grid.min.y + 25), body);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bits, 0b111u);
}

// The pointer (a finger on the touch screen) staying on the pin it tapped
// still lets the pin show what the board reports, on and then off.
TEST(Gauges, PinUnderThePointerShowsItsState) {
    ImGuiHarness harness;
    uint64_t bits = 1;
    Rect grid;
    auto body = [&] {
        IoPinGrid("outputs", ImVec2(350, 50), 1, 7, &bits, false);
        grid = LastItem();
    };
    harness.Frame(body);
    harness.MoveMouse(grid.min.x + 25, grid.min.y + 25);  // cell 1
    harness.Frames(2, body);
    const ImU32 on = ImGui::GetColorU32(ImVec4(0, 0.4f, 0, 1));
    const ImU32 off = ImGui::GetColorU32(ImVec4(0.2f, 0.2f, 0.2f, 1));
    ImGuiHarness::ColourBox lit = harness.BoxOfColour(on);
    ASSERT_GT(lit.count, 0);
    EXPECT_LT(lit.box.max.x, grid.min.x + 50);
    bits = 0;  // the board reports the pin off
    harness.Frames(2, body);
    EXPECT_EQ(harness.BoxOfColour(on).count, 0);
    const ImGuiHarness::ColourBox dark = harness.BoxOfColour(off);
    ASSERT_GT(dark.count, 0);
    EXPECT_LT(dark.box.min.x, grid.min.x + 50);
}

TEST(Gauges, PinGridBeyondSixtyFourCellsTogglesNothingPastTheWord) {
    ImGuiHarness harness;
    uint64_t bits = 0;
    Rect grid;
    int result = 0;
    auto body = [&] {
        result = std::max(result, IoPinGrid("big", ImVec2(400, 400), 10, 10, &bits, false));
        grid = LastItem();
    };
    harness.Frame(body);
    harness.Click(ImVec2(grid.min.x + 20, grid.min.y + 380), body);  // cell 91
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bits, 0u);
    harness.Click(ImVec2(grid.min.x + 380, grid.min.y + 220), body);  // cell 60, bit 59
    EXPECT_EQ(result, 60);
    EXPECT_EQ(bits, uint64_t{1} << 59);
    int zero = 1;
    harness.Frame([&] { zero = IoPinGrid("none", ImVec2(100, 100), 0, 7, &bits, false); });
    EXPECT_EQ(zero, 0);
}

TEST(Gauges, GridCellUnderThePointer) {
    ImGuiHarness harness;
    int cell = -2;
    harness.MoveMouse(10 + 2 * 20 + 5, 10 + 20 + 5);  // second row, third column of 20-pixel cells
    harness.Frame([&] { GridCellHitTest(ImVec2(10, 10), ImVec2(230, 50), 2, 11, false, &cell); });
    EXPECT_EQ(cell, 13);
}

}  // namespace
