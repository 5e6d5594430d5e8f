/*
 * Checks what a click does to an output pin, and where two status windows stand and what they
 * change. The pin rule is called directly, without a GUI. The windows are drawn in harness frames
 * over the fixture's presenter, and counters set through the parameters are read back through it
 * after a simulated click.
 */
#include "app/dialogs/StatusWindows.h"

#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "core/Translation.h"

namespace {

using dialog_test::DialogTest;
using gui_test::ImGuiHarness;

TEST(DiagnosticsOutputs, AClickSwitchesThePinToTheOppositeOfWhatIsShown) {
    struct Case {
        uint32_t shown;
        int pin;
        bool on;
    };
    // Pins count from 1, so pin n is bit n-1 of the mask: 0b100 shows pin 3 on, and a click gives
    // false, while pin 1 is off there and gives true.
    const Case cases[] = {{0b000, 3, true}, {0b100, 3, false}, {0b100, 1, true}, {0x40, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        EXPECT_EQ(OutputAfterClick(c.shown, c.pin), c.on);
    }
}

TEST_F(DialogTest, StatisticsWindowShowsAndResetsTheCounters) {
    ImGuiHarness harness;
    bool open = true;
    params->RirovoStartCount.Set(12u);
    params->TotalDistance.Set(123456u);
    auto body = [&] { ShowStatisticsWindow(*presenter, open, ImVec2(900, 600)); };
    harness.Frames(2, body);
    ImGuiWindow* window = ImGui::FindWindowByName(Translate("miStats"));
    ASSERT_NE(window, nullptr);
    // Right of the frame's middle, a third of the way down: the diagnostics
    // window takes the left side, so the two never cover each other.
    EXPECT_EQ(window->Pos.x, 455);
    EXPECT_EQ(window->Pos.y, 200);
    // The reset button is the only button of the window.
    const auto box = harness.BoxOfColour(GetAppColorU32(GuiColor::Button));
    ASSERT_GT(box.count, 0);
    harness.Click(ImVec2(box.box.max.x - 5, box.box.max.y - 5), body);
    EXPECT_EQ(presenter->GetRirovoStartCount(), 0u);
    EXPECT_EQ(presenter->GetTotalDistance(), 0u);

    bool diagnostics = false;  // closed: draws nothing
    harness.Frame([&] { ShowDiagnosticsWindow(*presenter, diagnostics, ImVec2(900, 600)); });
    // Must run before the window is first drawn, because ImGui keeps a window findable by name
    // after it closes.
    EXPECT_EQ(ImGui::FindWindowByName(Translate("cfdDiagTitle")), nullptr);
    diagnostics = true;
    harness.Frames(2, [&] {
        ShowDiagnosticsWindow(*presenter, diagnostics, ImVec2(900, 600));
        ShowStatisticsWindow(*presenter, open, ImVec2(900, 600));
    });
    const ImGuiWindow* diagnosticsWindow = ImGui::FindWindowByName(Translate("cfdDiagTitle"));
    ASSERT_NE(diagnosticsWindow, nullptr);
    // The frame's middle is 450; ending at 445 leaves ten pixels before the statistics window at
    // 455.
    EXPECT_EQ(diagnosticsWindow->Pos.x + diagnosticsWindow->Size.x, 445);
    EXPECT_EQ(diagnosticsWindow->Pos.y, 200);
}

}  // namespace
