#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImGuiHarness.h"
#include "core/Translation.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"

namespace {

using gui_test::Fonts;
using gui_test::ImGuiHarness;

constexpr const char* kTitle = "Test dialog";
const ImVec2 kDisplay(1024, 768);
const ImVec2 kDialogSize(640, 480);
// A modal dialog is centred on the display.
const ImVec2 kDialogPos((1024 - 640) / 2, (768 - 480) / 2);

struct DialogRun {
    float clientHeight = 0;
    float contentHeight = 0;
    std::vector<int> pressed;
};

// Draws the dialog with n buttons for a few frames; each button records its index.
void DrawDialog(ImGuiHarness& harness, Gui& gui, int n, DialogRun& run, bool open) {
    harness.Frame(
        [&] {
            if (open) {
                ImGui::OpenPopup(kTitle);
            }
            if (gui.BeginDialog(kTitle, kDialogSize, true)) {
                ImGuiWindow* client = ImGui::GetCurrentWindow();
                run.clientHeight = client->Size.y;
                run.contentHeight = client->ParentWindow->InnerRect.GetHeight();
                std::vector<DialogButton> buttons;
                for (int i = 0; i < n; ++i) {
                    buttons.push_back({"B" + std::to_string(i), [&run, i] { run.pressed.push_back(i); }});
                }
                gui.EndDialog(buttons);
            }
        },
        true);
}

TEST(GuiDialogs, ButtonBarIsRightAlignedWithFixedButtons) {
    ImGuiHarness harness(kDisplay, Fonts::Program);
    SetupAppStyle(nullptr);
    Gui gui;
    struct Case {
        int buttons;
        float firstFromLeft;  // pixels from the window's left edge, W = 640
    };
    const Case cases[] = {{2, 640 - 208}, {3, 640 - 308}, {1, 640 - 108}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        DialogRun run;
        DrawDialog(harness, gui, c.buttons, run, true);
        DrawDialog(harness, gui, c.buttons, run, false);
        EXPECT_FLOAT_EQ(run.clientHeight, run.contentHeight - 66);
        // A dialog is drawn opaque: its buttons at full alpha.
        const auto box = harness.BoxOfColour(ImGui::ColorConvertFloat4ToU32(GetAppColor(GuiColor::Button)));
        ASSERT_GT(box.count, 0);
        // The exact fill colour lies half a pixel inside the anti-aliased edge.
        EXPECT_NEAR(box.box.min.x, kDialogPos.x + c.firstFromLeft + 0.5f, 0.01);
        // n buttons of 100 pixels, 3 apart (two end at W - 5).
        const float end = c.firstFromLeft + 100.0f * c.buttons + 3.0f * (c.buttons - 1);
        EXPECT_NEAR(box.box.max.x, kDialogPos.x + end - 0.5f, 0.01);
        EXPECT_NEAR(box.box.Height(), 33 - 1, 0.01);
        // Clicks just inside each end and in the 3-pixel gaps.
        const float y = box.box.min.y + 10;
        for (int i = 0; i < c.buttons; ++i) {
            const float left = box.box.min.x + static_cast<float>(i) * 103;
            run.pressed.clear();
            harness.MoveMouse(left + 1, y);
            harness.Press();
            DrawDialog(harness, gui, c.buttons, run, false);
            harness.Release();
            DrawDialog(harness, gui, c.buttons, run, false);
            EXPECT_EQ(run.pressed, std::vector<int>{i});
            if (i + 1 < c.buttons) {
                run.pressed.clear();
                harness.MoveMouse(left + 101, y);  // in the gap
                harness.Press();
                DrawDialog(harness, gui, c.buttons, run, false);
                harness.Release();
                DrawDialog(harness, gui, c.buttons, run, false);
                EXPECT_TRUE(run.pressed.empty());
            }
        }
        harness.Frame([] { ImGui::CloseCurrentPopup(); }, true);
        harness.Frame([&] {
            if (ImGui::BeginPopupModal(kTitle)) {
                ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        }, true);
    }
}

TEST(GuiDialogs, EmptyButtonBarEndsTheDialog) {
    ImGuiHarness harness(kDisplay, Fonts::Program);
    Gui gui;
    DialogRun run;
    DrawDialog(harness, gui, 0, run, true);
    DrawDialog(harness, gui, 0, run, false);
    EXPECT_GT(run.clientHeight, 0);  // the frame completed with balanced stacks
}

// The centre of the "yes" (0) or "no" (1) button in the confirmation row of the
// popup window, from the row's layout.
ImVec2 ConfirmButtonCentre(const char* title, const std::string& text, int which) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGuiWindow* w = ImGui::FindWindowByName(title);
    const float frame = ImGui::GetDefaultFont()->FontSize + 2 * style.FramePadding.y;
    const float rowY = w->Pos.y + w->TitleBarHeight() + style.WindowPadding.y + 30 + style.ItemSpacing.y;
    float x = w->Pos.x + style.WindowPadding.x + 20 + 20 + ImGui::CalcTextSize(text.c_str()).x + 20;
    const float yesWidth = ImGui::CalcTextSize(Translate("yes")).x + 2 * style.FramePadding.x;
    const float noWidth = ImGui::CalcTextSize(Translate("no")).x + 2 * style.FramePadding.x;
    if (which == 0) {
        return ImVec2(x + yesWidth / 2, rowY + frame / 2);
    }
    x += yesWidth + style.ItemSpacing.x;
    return ImVec2(x + noWidth / 2, rowY + frame / 2);
}

TEST(GuiDialogs, ConfirmationAnswersOnceAndKeepsIdsApart) {
    SetLanguage("pt");
    ImGuiHarness harness;
    Gui gui;
    const std::string text = "Apagar 100% dos dados?";  // a '%' is text, not a format
    int yes1 = 0, yes2 = 0;
    ImVec2 yes, no;
    auto body = [&] {
        yes1 += gui.ConfirmDialog(text, 1) ? 1 : 0;
        yes2 += gui.ConfirmDialog(text, 2) ? 1 : 0;
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().Window != nullptr) {
            yes = ConfirmButtonCentre(g.OpenPopupStack.back().Window->Name, text, 0);
            no = ConfirmButtonCentre(g.OpenPopupStack.back().Window->Name, text, 1);
        }
    };
    auto openPopups = [] { return ImGui::GetCurrentContext()->OpenPopupStack.Size; };
    harness.Frame([&] { gui.OpenConfirmDialog(1); body(); });
    harness.Frames(2, body);
    EXPECT_EQ(openPopups(), 1);
    EXPECT_STREQ(Translate("confirmDlgTitle"), "Confirmar");
    EXPECT_STREQ(Translate("no"), "Não");
    // "Não" closes it; nothing is confirmed.
    harness.Click(no, body);
    harness.Frame(body);
    EXPECT_EQ(openPopups(), 0);
    EXPECT_EQ(yes1, 0);
    EXPECT_EQ(yes2, 0);

    // Popup 2 opened alone and answered "Sim": only it reports, once.
    harness.Frame([&] { gui.OpenConfirmDialog(2); body(); });
    harness.Frames(2, body);
    EXPECT_EQ(openPopups(), 1);
    harness.Click(yes, body);
    harness.Frames(3, body);
    EXPECT_EQ(openPopups(), 0);
    EXPECT_EQ(yes1, 0);
    EXPECT_EQ(yes2, 1);
}

TEST(GuiDialogs, OptionsPopupReportsTheChosenButton) {
    ImGuiHarness harness;
    Gui gui;
    int chosen = 7;
    int visible = 0;
    int ran = 0;
    const std::vector<DialogButton> buttons = {{"first", [&] { ++ran; }}, {"second", [] {}}};
    harness.Frames(2, [&] { gui.OptionsPopup("opts", buttons, &chosen, &visible); });
    EXPECT_EQ(chosen, 7);  // not visible: untouched
    visible = 1;
    harness.Frames(2, [&] { gui.OptionsPopup("opts", buttons, &chosen, &visible); });
    EXPECT_EQ(chosen, 7);  // visible but not open: untouched
    harness.Frame([&] {
        ImGui::OpenPopup("opts");
        gui.OptionsPopup("opts", buttons, &chosen, &visible);
    });
    harness.Frame([&] { gui.OptionsPopup("opts", buttons, &chosen, &visible); });
    EXPECT_EQ(chosen, -1);
    ImGuiWindow* w = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 480);
    // The first button sits under the title; its height is capped at 64.
    const auto box = harness.BoxOfColour(GetAppColorU32(GuiColor::Button));
    ASSERT_GT(box.count, 0);
    EXPECT_LE(box.box.Height(), 2 * 64 + 10);
    harness.Click(ImVec2(box.box.min.x + 5, box.box.min.y + 5),
                  [&] { gui.OptionsPopup("opts", buttons, &chosen, &visible); });
    EXPECT_EQ(ran, 1);
}

}  // namespace
