/*
 * Drives the colour picker with simulated mouse input and checks that cancelling puts back all
 * four channels, alpha included. One lambda draws the widget on each frame and records where the
 * swatch and the Cancel button stand; the clicks between frames use those positions. So a frame
 * must be drawn before the first click, and the picker must be open before `cancel` holds a usable
 * point.
 */
#include "gui/ColorSelector.h"

#include <gtest/gtest.h>

#include "ImGuiHarness.h"

namespace {

using gui_test::ImGuiHarness;
using gui_test::Rect;

TEST(ColorSelector, CancelRestoresTheColourOfTheMomentItOpened) {
    ImGuiHarness harness;
    ImVec4 colour(0.2f, 0.4f, 0.6f, 0.5f);
    Rect swatch;
    bool changed = false;
    ImVec2 cancel;
    auto body = [&] {
        swatch = {ImGui::GetCursorScreenPos(), ImVec2(ImGui::GetCursorScreenPos().x + 16, ImGui::GetCursorScreenPos().y + 16)};
        // The call stands left of ||, so it runs even once `changed` is true; swapped, the widget
        // would stop being drawn.
        changed = ColorSelector("Tint", &colour) || changed;
        // "Cancel" follows "Ok" on the picker's last row.
        if (ImGuiWindow* w = ImGui::FindWindowByName("Color picker")) {
            const ImGuiStyle& style = ImGui::GetStyle();
            const float ok = ImGui::CalcTextSize("Ok").x + 2 * style.FramePadding.x;
            cancel = ImVec2(w->DC.CursorStartPos.x + ok + style.ItemSpacing.x + 5,
                            w->DC.CursorMaxPos.y - ImGui::GetFrameHeight() / 2);
        }
    };
    harness.Frame(body);
    harness.Click(ImVec2(swatch.min.x + 8, swatch.min.y + 8), body);
    harness.Frames(2, body);
    ImGuiWindow* picker = ImGui::FindWindowByName("Color picker");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->Active);
    // Drag in the saturation/value square, past its corner: S and V stay in 0..1.
    const ImVec2 square(picker->DC.CursorStartPos.x + 2, picker->DC.CursorStartPos.y + 20 + 40);
    harness.MoveMouse(square);
    harness.Press();
    harness.Frame(body);
    harness.MoveMouse(square.x + 500, square.y + 500);
    harness.Frame(body);
    harness.Release();
    harness.Frame(body);
    EXPECT_TRUE(changed);
    EXPECT_NE(colour.x, 0.2f);
    for (float c : {colour.x, colour.y, colour.z}) {
        EXPECT_GE(c, 0.0f);
        EXPECT_LE(c, 1.0f);
    }
    // Cleared so that the check after the click sees only what Cancel reports, not the drag.
    changed = false;
    harness.Click(cancel, body);
    EXPECT_TRUE(changed);
    EXPECT_FLOAT_EQ(colour.x, 0.2f);
    EXPECT_FLOAT_EQ(colour.y, 0.4f);
    EXPECT_FLOAT_EQ(colour.z, 0.6f);
    EXPECT_FLOAT_EQ(colour.w, 0.5f);
    harness.Frame(body);
    EXPECT_FALSE(ImGui::FindWindowByName("Color picker")->Active);
}

}  // namespace
