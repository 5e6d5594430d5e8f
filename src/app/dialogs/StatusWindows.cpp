/*
 * Draws both windows anew each frame from values read from the presenter at that moment. Place
 * sets the position and pushes the opaque look before Begin, and EndPlaced takes that look off
 * after End, so the two must stay paired around each window. A click on an output pin asks for the
 * opposite of the state that was drawn, and only while the machine is idle.
 */
#include "app/dialogs/StatusWindows.h"

#include <cmath>
#include <cstdint>

#include "app/presenter/ZuMainContract.h"
#include "core/Translation.h"
#include "gui/Gauges.h"
#include "gui/GuiColors.h"

namespace {

constexpr ImGuiWindowFlags kFlags =
    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

constexpr float kGap = 10.0f;  // between the two windows

// side: -1 ends the window left of the frame's middle, +1 starts it right of it.
void Place(ImVec2 frameSize, float side, bool frameResized) {
    const float middle = std::floor(frameSize.x / 2.0f);
    const float top = std::floor(frameSize.y / 3.0f);
    // The last argument picks which edge the position means: 1 the right, 0 the left. In a frame
    // of 1300 x 768 the middle is 650 and the top 256, so one window ends at 645 and the other
    // starts at 655.
    ImGui::SetNextWindowPos(ImVec2(middle + side * kGap / 2.0f, top), frameResized ? ImGuiCond_Always : ImGuiCond_Appearing,
                            ImVec2(side < 0.0f ? 1.0f : 0.0f, 0.0f));
    ImVec4 background = GetAppColor(GuiColor::WindowBg);
    background.w = 1.0f;
    ImGui::SetNextWindowBgAlpha(1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);  // the theme leaves every window a little see-through
}

void EndPlaced() {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

}  // namespace

// Needs a pin from 1 to 32, or the shift is undefined. Pin 3 with shown = 4 shifts by 2 and finds
// a 1, so the answer is false: switch it off.
bool OutputAfterClick(uint32_t shown, int pin) { return ((shown >> (pin - 1)) & 1u) == 0; }

void ShowDiagnosticsWindow(ZuMainContract::Presenter& presenter, bool& open, ImVec2 frameSize, bool frameResized) {
    if (!open)
        return;
    Place(frameSize, -1.0f, frameResized);
    if (ImGui::Begin(Translate("cfdDiagTitle"), &open, kFlags)) {
        uint64_t inputs = presenter.GetInputsState();
        // Read once, so a click is judged by the state the operator saw; the grid gets a copy of
        // its own to point at.
        const uint32_t shownOutputs = presenter.GetOutputsState();
        uint64_t outputs = shownOutputs;
        ImGui::Text("%s", Translate("inputs"));
        IoPinGrid("Entradas#1", ImVec2(320, 100), 2, 11, &inputs, true);
        ImGui::Text("%s", Translate("outputs"));
        const int pin = IoPinGrid("Saidas#1", ImVec2(320, 35), 1, 7, &outputs, false);
        if (pin >= 1 && pin <= 32 && presenter.IsIdle())
            presenter.SetOutputPin(OutputPin(static_cast<uint16_t>(pin), true), OutputAfterClick(shownOutputs, pin),
                                   true);
    }
    // ImGui wants an End for each Begin, even one that returned false.
    ImGui::End();
    EndPlaced();
}

void ShowStatisticsWindow(ZuMainContract::Presenter& presenter, bool& open, ImVec2 frameSize, bool frameResized) {
    if (!open)
        return;
    Place(frameSize, 1.0f, frameResized);
    ImGui::SetNextWindowSize(ImVec2(300, 150));
    if (ImGui::Begin(Translate("miStats"), &open, kFlags))
        ShowStatistics(presenter);
    ImGui::End();
    EndPlaced();
}

void ShowStatistics(ZuMainContract::Presenter& presenter) {
    const uint32_t starts = presenter.GetRirovoStartCount();
    const uint32_t distance = presenter.GetTotalDistance();  // mm
    ImGui::NewLine();
    ImGui::Text("%s", Translate("misStarts"));
    ImGui::SameLine(180, -1);
    ImGui::Text("%u", starts);
    ImGui::Text("%s", Translate("misDistance"));
    ImGui::SameLine(180, -1);
    // Millimetres to metres: 12345 is shown as 12.3.
    ImGui::Text("%.1f", static_cast<double>(static_cast<float>(distance) / 1000.0f));
    ImGui::SameLine(0, 10);
    ImGui::TextUnformatted(Translate("meters"));
    ImGui::NewLine();
    ImGui::Dummy(ImVec2(100, 10));
    ImGui::SameLine(0, 10);
    if (ImGui::Button(Translate("misReset"))) {
        presenter.ResetRirovoStartCount();
        presenter.ResetTotalDistance();
    }
}
