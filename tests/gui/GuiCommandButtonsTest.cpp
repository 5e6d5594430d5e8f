#include <gtest/gtest.h>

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

}  // namespace
