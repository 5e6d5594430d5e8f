#include <gtest/gtest.h>

#include <algorithm>

#include "ImGuiHarness.h"
#include "gui/Gui.h"

namespace {

using gui_test::ImGuiHarness;

struct Row {
    std::vector<CommandButton> buttons;
    std::vector<std::pair<bool, bool>> clicks;
    int popupFrames = 0;
    bool popupDone = false;
};

CommandButton Record(Row& row, const char* label, bool enabled) {
    CommandButton b;
    b.label = label;
    b.onClick = [&row](bool a, bool c) { row.clicks.emplace_back(a, c); };
    b.isEnabled = [enabled] { return enabled; };
    return b;
}

TEST(CommandButtons, RowFillsTheRegionWithEqualButtons) {
    ImGuiHarness harness(ImVec2(616, 116));  // 600 x 100 inside the padding
    ImGui::GetStyle().ItemSpacing = ImVec2(8, 4);
    Gui gui;
    Row row;
    for (const char* label : {"a", "b", "c"}) {
        row.buttons.push_back(Record(row, label, true));
    }
    std::vector<float> widths;
    harness.Frame([&] {
        gui.CommandButtons(row.buttons, nullptr);
        widths.push_back(ImGui::GetItemRectSize().x);
    });
    EXPECT_FLOAT_EQ(widths.back(), 192);
}

TEST(CommandButtons, DisabledRecordsRunNothingAndPopupsReplaceCommands) {
    ImGuiHarness harness;
    Gui gui;
    Row row;
    row.buttons.push_back(Record(row, "off", false));
    row.buttons.push_back(Record(row, "plain", true));
    CommandButton popup = Record(row, "menu", true);
    bool opens = false;
    popup.opensPopup = [&] { return opens; };
    popup.popup = [&] {
        ++row.popupFrames;
        return row.popupDone;
    };
    row.buttons.push_back(popup);

    harness.Frame([&] { gui.CommandButtons(row.buttons, &row.buttons[0]); });
    EXPECT_TRUE(row.clicks.empty());
    harness.Frame([&] { gui.CommandButtons(row.buttons, &row.buttons[1]); });
    EXPECT_EQ(row.clicks, (std::vector<std::pair<bool, bool>>{{false, false}}));
    // A popup record whose popup declines runs its command.
    harness.Frame([&] { gui.CommandButtons(row.buttons, &row.buttons[2]); });
    EXPECT_EQ(row.clicks.size(), 2u);
    EXPECT_EQ(row.popupFrames, 0);
    // Once it opens, its body runs every frame until it reports done, also with
    // no records at all.
    opens = true;
    harness.Frame([&] { gui.CommandButtons(row.buttons, &row.buttons[2]); });
    EXPECT_EQ(row.clicks.size(), 2u);
    std::vector<CommandButton> none;
    harness.Frame([&] { gui.CommandButtons(none, nullptr); });
    row.popupDone = true;
    harness.Frame([&] { gui.CommandButtons(none, nullptr); });
    harness.Frame([&] { gui.CommandButtons(none, nullptr); });
    EXPECT_EQ(row.popupFrames, 3);
}

// A disabled record still takes the press, to say why it cannot act, and is
// drawn faded: its caption keeps only part of the style's opacity.
TEST(CommandButtons, ADisabledRecordSaysWhyAndIsDrawnFaded) {
    ImGuiHarness harness;
    Gui gui;
    Row row;
    row.buttons.push_back(Record(row, "off", false));
    row.buttons.push_back(Record(row, "on", true));
    int refusals = 0;
    for (CommandButton& b : row.buttons)
        b.onRefused = [&refusals] { ++refusals; };
    harness.Frame([&] { gui.CommandButtons(row.buttons, &row.buttons[0]); });
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(row.clicks.empty());
    harness.Frame([&] { gui.CommandButtons(row.buttons, &row.buttons[1]); });
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(row.clicks.size(), 1u);

    // The alpha of each caption's text as drawn: the first vertex colour of
    // the text after the button's frame.
    std::vector<int> alphas;
    for (const CommandButton& button : row.buttons) {
        std::vector<CommandButton> one{button};
        harness.Frame([&] {
            const ImDrawList* list = ImGui::GetWindowDrawList();
            const int before = list->VtxBuffer.Size;
            gui.CommandButtons(one, nullptr);
            int alpha = 0;
            for (int v = before; v < list->VtxBuffer.Size; ++v)
                alpha = std::max(alpha, static_cast<int>((list->VtxBuffer[v].col >> IM_COL32_A_SHIFT) & 0xFF));
            alphas.push_back(alpha);
        });
    }
    ASSERT_EQ(alphas.size(), 2u);
    EXPECT_LT(alphas[0], alphas[1] / 2) << "the disabled button looks like the enabled one";
}

}  // namespace
