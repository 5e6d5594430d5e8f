/*
 * Checks the program's colour table and how it is joined to ImGui's style. Some slots are backed
 * by the library's own colours and others exist only in the program's table, and the tests read
 * both sides to see that a theme, a push or a pop reaches the right one. ImGui's style belongs to
 * the context the harness creates, so the harness comes before any theme call, and SetupAppStyle
 * comes before theme values are compared.
 */
#include "gui/GuiColors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ImGuiHarness.h"

namespace {

// A mismatch is reported at the lines in here, not at the caller; the channel that differs is the
// best clue.
void ExpectColour(const ImVec4& c, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(c.x, r);
    EXPECT_FLOAT_EQ(c.y, g);
    EXPECT_FLOAT_EQ(c.z, b);
    EXPECT_FLOAT_EQ(c.w, a);
}

TEST(GuiColors, ThemeSetsItsSlotsAndLeavesTheOthers) {
    gui_test::ImGuiHarness harness;
    // Slot 60 has no name and the theme must not touch it, so it is given a known value first.
    SetAppColor(60, ImVec4(0, 0, 0, 0));
    // Has to be saved before SetupAppStyle runs, or the later comparison would only hold the slot
    // against itself.
    const ImVec4 libraryDefault = ImGui::GetStyle().Colors[ImGuiCol_TitleBgCollapsed];
    SetupAppStyle(nullptr);
    ExpectColour(GetAppColor(GuiColor::Background), 0, 0, 0, 1);
    ExpectColour(GetAppColor(60), 0, 0, 0, 0);
    ExpectColour(GetAppColor(GuiColor::TitleBgCollapsed), libraryDefault.x, libraryDefault.y, libraryDefault.z,
                 libraryDefault.w);
    // A classic slot the library renamed still reaches the library's style.
    ExpectColour(ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg], 0, 0, 0, 0);
    // One the library dropped lives in the program's table.
    ExpectColour(GetAppColor(GuiColor::CloseButtonHovered), 0.86f, 0.93f, 0.89f, 0.7f);
    ExpectColour(GetAppColor(GuiColor::DialogClientFrameColor), 0.4f / 3, 0.5f / 3, 0.68f / 3, 1);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, 0.95f);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().ScrollbarSize, 24);
}

// The track of a slider in a panel is drawn in the frame colour: exactly the
// slider's rectangle has it, and it differs visibly from the panel and the
// window around it.
TEST(GuiColors, SliderTrackStandsOutOfItsPanel) {
    gui_test::ImGuiHarness harness;
    SetupAppStyle(nullptr);
    float value = 5;
    gui_test::Rect slider;
    harness.Frame([&] {
        ImGui::BeginChild("panel", ImVec2(300, 100), true);
        ImGui::SliderFloat("##slider", &value, 0, 10);
        // Taken before EndChild, which makes the whole panel the last item.
        slider = gui_test::LastItem();
        ImGui::EndChild();
    });
    const auto track = harness.BoxOfColour(ImGui::GetColorU32(ImGuiCol_FrameBg));
    ASSERT_GT(track.count, 0);
    EXPECT_NEAR(track.box.min.x, slider.min.x, 1);
    EXPECT_NEAR(track.box.min.y, slider.min.y, 1);
    EXPECT_NEAR(track.box.max.x, slider.max.x, 1);
    EXPECT_NEAR(track.box.max.y, slider.max.y, 1);
    const ImVec4 frame = GetAppColor(GuiColor::FrameBg);
    for (int around : {GuiColor::ChildBg, GuiColor::WindowBg}) {
        SCOPED_TRACE(GetAppColorName(around));
        const ImVec4 c = GetAppColor(around);
        // Sum of the red, green and blue gaps, without alpha: 0.1 in each channel gives 0.3 and
        // passes the 0.2 limit.
        const float difference = std::abs(frame.x - c.x) + std::abs(frame.y - c.y) + std::abs(frame.z - c.z);
        EXPECT_GT(difference, 0.2f);
    }
}

TEST(GuiColors, SlotNames) {
    struct Case {
        int slot;
        const char* name;
    };
    // Covers named slots, unnamed numbers between them (43, 60, 67) and numbers just outside the
    // range, -1 and 71. The names are compared letter by letter, so their spelling is part of what
    // is checked.
    const Case cases[] = {{0, "Text"},        {41, "ModalWindowDarkening"}, {43, "Unknown"},
                          {48, "GagueBorderColor"}, {60, "Unknown"},        {67, "Unknown"},
                          {70, "SwitchOffIcon"}, {71, "Unknown"},            {-1, "Unknown"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_STREQ(GetAppColorName(c.slot), c.name);
    }
}

TEST(GuiColors, PushAndPopRestoreLibraryAndProgramSlots) {
    gui_test::ImGuiHarness harness;
    SetupAppStyle(nullptr);
    // One program slot and one library slot go on the same stack, so the single PopAppColor(2) has
    // to restore each to its own place.
    PushAppColor(GuiColor::ListBoxSelectedColor, ImVec4(1, 1, 1, 1));
    PushAppColor(GuiColor::Button, ImVec4(1, 0, 0, 1));
    ExpectColour(ImGui::GetStyle().Colors[ImGuiCol_Button], 1, 0, 0, 1);
    PopAppColor(2);
    ExpectColour(GetAppColor(GuiColor::ListBoxSelectedColor), 0.4f, 0.2f, 0, 0.2f);
    ExpectColour(GetAppColor(GuiColor::Button), 0.2f, 0.2f, 0.2f, 1);
    PopAppColor(5);  // more than was pushed: nothing happens
    ExpectColour(GetAppColor(GuiColor::Button), 0.2f, 0.2f, 0.2f, 1);
}

TEST(GuiColors, PackedColourCarriesTheGlobalAlpha) {
    gui_test::ImGuiHarness harness;
    SetupAppStyle(nullptr);
    const ImU32 icons = GetAppColorU32(GuiColor::Icons);
    EXPECT_EQ(icons & 0x00FFFFFFu, 0x00FFFFFFu);
    // The alpha byte is the style's 0.95 scaled and rounded: 0.95 * 255 + 0.5 = 242.75, cut to
    // 242. This holds because the slot's own alpha is 1.
    EXPECT_EQ(icons >> 24, static_cast<ImU32>(0.95f * 255.0f + 0.5f));
    EXPECT_EQ(GetAppColorU32(200), 0u);  // outside the table
}

TEST(GuiColors, LightSchemeKeepsTheCountdownSlots) {
    gui_test::ImGuiHarness harness;
    SetupAppStyle(nullptr);
    // Applied on top of the first theme, so a slot the light scheme does not set still shows the
    // earlier colour.
    StyleColorsAppLight(nullptr);
    ExpectColour(GetAppColor(GuiColor::Background), 1, 1, 1, 1);
    ExpectColour(GetAppColor(GuiColor::Joystick), 0, 0, 0, 0.9f);
    ExpectColour(GetAppColor(GuiColor::FrameBg), 1, 1, 1, 0.7f);
    ExpectColour(GetAppColor(GuiColor::OxyPreheatTime), 0.9f, 0, 0, 1);
}

}  // namespace
