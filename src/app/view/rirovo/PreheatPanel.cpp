/*
 * Draws the countdown and its choices, and runs one frame of the preheat or pierce wait. Update
 * feeds the board's wait value, the clock and the configured times to the countdown; only a frame
 * marked for showing goes on to the dialog, whose choice is resolved into continuing, stopping or
 * nothing. The phase, its start and the hold live in the countdown, so the drawing function keeps
 * nothing between frames.
 */
#include "app/view/rirovo/PreheatPanel.h"

#include <imgui.h>

#include <cstdio>
#include <utility>

#include "app/presenter/ZuRirovoContract.h"
#include "app/view/rirovo/MainScreenActions.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"
#include "gui/GuiWindows.h"

namespace {
constexpr unsigned kCountdownChildId = 28762;
constexpr unsigned kChoicesChildId = 28262;
constexpr int kKeyE = 69;
constexpr int kKeyC = 67;
}  // namespace

PreheatChoice ShowPreheatDialog(Gui& gui, int width, int height, float remainingSeconds, bool piercing,
                                bool extendOffered) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    CenterNextWindow(0);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 1, 1, 0.05f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(1, 1, 1, 0));
    PreheatChoice choice = PreheatChoice::None;
    ImGui::Begin("PPreheat", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);

    ImGui::BeginChild(kCountdownChildId, ImVec2(w * 0.5f, h), false);
    ImGui::PushFont(gui.FontSans80());
    char text[32];
    std::snprintf(text, sizeof text, "%02.1f", static_cast<double>(remainingSeconds));
    // Measured with the large font still pushed, or the centring would be off: in a 400 pixel
    // half, a text 200 wide starts at (400 - 200) / 2 = 100.
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::SetCursorPos(ImVec2((w * 0.5f - size.x) * 0.5f, (h - size.y) * 0.5f));
    ImGui::TextColored(gui.GetStyleColor(piercing ? GuiColor::OxyPierceTime : GuiColor::OxyPreheatTime), "%s", text);
    ImGui::PopFont();
    ImGui::EndChild();

    ImGui::SameLine(0, -1);
    ImGui::BeginChild(kChoicesChildId, ImVec2(w * 0.5f, h), false);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
    ImGui::PushFont(gui.FontSans80());
    const ImVec2 button(w * 0.5f, h * 0.25f);
    // The tests run in sequence and a later one overwrites the choice, so Cancel wins when several
    // arrive in one frame.
    if (ImGui::Button("Start", button) || Gui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)))
        choice = PreheatChoice::Start;
    // The offer is tested first, so without it neither the button is drawn nor the key read.
    if (extendOffered && (ImGui::Button("Extend", button) || Gui::IsKeyPressed(kKeyE)))
        choice = PreheatChoice::Extend;
    if (ImGui::Button("Cancel", button) || Gui::IsKeyPressed(kKeyC))
        choice = PreheatChoice::Cancel;
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::EndChild();

    ImGui::End();
    ImGui::PopStyleColor(2);
    return choice;
}

PreheatPanel::PreheatPanel(ZuRirovoContract::Presenter& presenter_, MainScreenActions& actions_,
                           std::function<uint64_t()> clockMs_)
    : presenter(presenter_), actions(actions_), clockMs(std::move(clockMs_)) {}

void PreheatPanel::Update(int width, int height, const Dialog& dialog) {
    // Called on idle frames too: a wait value of 0 is what returns the countdown to Idle for the
    // next phase.
    const PreheatCountdown::Frame frame = countdown.Follow(
        presenter.GetArcWait(), clockMs(), presenter.GetOxyCutPreHeatTime(), presenter.GetOxyCutPierceTime());
    if (!frame.show)
        return;
    const PreheatChoice choice = dialog(width, height, frame);
    switch (countdown.Resolve(choice, frame.remainingSeconds)) {
    // Reached by Start or by time running out unheld: 30 s begun at 1000 ms gives 0 remaining at
    // 31000 ms.
    case PreheatCountdown::Action::Continue:
        (void)presenter.UpdateConfig(true);
        break;
    case PreheatCountdown::Action::Stop:
        actions.MotionStop();
        break;
    case PreheatCountdown::Action::None:
        break;
    }
}
