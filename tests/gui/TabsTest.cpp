/*
 * Runs the tab and picker widgets in harness frames and checks what they select, which page they
 * draw and how they split the width. Each body stores the rectangles it drew, and later frames use
 * them to aim clicks, so a frame must run before the first click.
 */
#include "gui/Tabs.h"

#include <gtest/gtest.h>

#include "ImGuiHarness.h"
#include "gui/GuiColors.h"

namespace {

using gui_test::ImGuiHarness;
using gui_test::LastItem;
using gui_test::Rect;

TEST(Tabs, TabButtonMakesTheClickedTabCurrentInThatFrame) {
    ImGuiHarness harness;
    int current = 0;
    bool first = false, second = false;
    Rect tab2;
    auto body = [&] {
        first = TabButton(0, "Parameters", nullptr, &current);
        second = TabButton(1, "Advanced", nullptr, &current);
        tab2 = LastItem();
    };
    harness.Frame(body);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FLOAT_EQ(tab2.Height(), 60);
    // The current tab's caption at full opacity, the other at 0.6.
    EXPECT_GT(harness.BoxOfColour(ImGui::GetColorU32(ImVec4(1, 1, 1, 0.6f))).count, 0);
    // The frame before supplied the rectangle. The click takes effect in the frame after the
    // release, so the results are checked only then.
    harness.MoveMouse(tab2.min.x + 5, tab2.min.y + 5);
    harness.Press();
    harness.Frame(body);
    harness.Release();
    harness.Frame(body);
    EXPECT_TRUE(second);  // current in the frame it was clicked
    EXPECT_EQ(current, 1);
    // The first button had already been submitted when the second changed the current tab, so its
    // own result is checked one frame later.
    harness.Frame(body);
    EXPECT_FALSE(first);
}

TEST(Tabs, VerticalTabsShareTheRegion) {
    ImGuiHarness harness(ImVec2(1016, 516));  // a content region of 1000 x 500
    SetupAppStyle(nullptr);                   // ItemSpacing.y 6
    int current = 1;
    std::vector<int> drawn;
    Rect list, panel;
    std::vector<std::string> names = {"General", "Inputs", "Outputs", "Axes"};
    auto body = [&] {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        std::vector<std::function<void()>> pages;
        for (int i = 0; i < 4; ++i) {
            // i is captured by value because the pages run after the loop has ended.
            pages.push_back([&drawn, i] { drawn.push_back(i); });
        }
        VerticalTabs(names, pages, 0.2f, &current);
        panel = LastItem();
        list = {start, ImVec2(panel.min.x, start.y + 500)};
    };
    // Set after SetupAppStyle so that this padding holds: 1016 - 2 x 8 = 1000 wide and 516 - 2 x 8
    // = 500 high.
    ImGui::GetStyle().WindowPadding = ImVec2(8, 8);
    harness.Frame(body);
    EXPECT_EQ(drawn, std::vector<int>{1});
    // The list takes 0.2 of 1000 pixels, which leaves 800 for the panel.
    EXPECT_FLOAT_EQ(panel.Width(), 800);
    // Items are (500 - 4 x 6) / 4 = 119 high: a click 130 pixels down is on the second.
    harness.Click(ImVec2(list.min.x + 20, list.min.y + 3 * 119 + 5), body);
    EXPECT_EQ(current, 3);
    harness.Click(ImVec2(list.min.x + 20, list.min.y + 3 * 119 + 5), body);
    EXPECT_EQ(current, 3);  // clicking the current tab keeps it
}

TEST(Tabs, NoPagesAndStrayIndicesDrawNothing) {
    ImGuiHarness harness;
    int current = 0;
    harness.Frame([&] { VerticalTabs({}, {}, 0.3f, &current); });
    int stray = 9;
    int calls = 0;
    // Index 9 with a single page is out of range: no page is called, and the index is left as it
    // was rather than clamped.
    harness.Frame([&] { VerticalTabs({"a"}, {[&] { ++calls; }}, 0.3f, &stray); });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(stray, 9);
}

TEST(Tabs, PickerListLeavesRoomForTheScrollBar) {
    ImGuiHarness harness;
    SetupAppStyle(nullptr);  // ScrollbarSize 24
    int selected = 0;
    std::vector<int> previews;
    Rect panel;
    auto body = [&] {
        ImageListPicker({{"Square", nullptr}, {"Disk", nullptr}}, ImVec2(110, 110), &selected,
                        [&](int i) { previews.push_back(i); });
        panel = LastItem();
    };
    const float left = 8;  // window padding
    harness.Frame(body);
    // The list is 134 wide, the 110 of an item plus 24 for the scroll bar, and the panel follows
    // after the item spacing.
    EXPECT_FLOAT_EQ(panel.min.x - left, 134 + ImGui::GetStyle().ItemSpacing.x);
    harness.Click(ImVec2(left + 20, 8 + 4 + 110 + 6 + 20), body);  // the second text item
    EXPECT_EQ(selected, 1);
    // One plain frame, then the two of the click: the press still previews 0, and the release
    // selects 1 and previews it in the same frame.
    EXPECT_EQ(previews, (std::vector<int>{0, 0, 1}));  // every frame, with the selection
}

}  // namespace
