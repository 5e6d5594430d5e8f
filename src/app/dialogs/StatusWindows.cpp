#include "app/dialogs/StatusWindows.h"

#include <cstdint>

#include "app/presenter/ZuMainContract.h"
#include "core/Translation.h"
#include "gui/Gauges.h"

namespace {

constexpr ImGuiWindowFlags kFlags =
    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

void PlaceOnce(ImVec2 frameSize) {
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(static_cast<int>(frameSize.x) / 3),
                                   static_cast<float>(static_cast<int>(frameSize.y) / 3)),
                            ImGuiCond_Once);
}

}  // namespace

bool OutputAfterClick(uint32_t shown, int pin) { return ((shown >> (pin - 1)) & 1u) == 0; }

void ShowDiagnosticsWindow(ZuMainContract::Presenter& presenter, bool& open, ImVec2 frameSize) {
    if (!open)
        return;
    PlaceOnce(frameSize);
    if (ImGui::Begin(Translate("cfdDiagTitle"), &open, kFlags)) {
        uint64_t inputs = presenter.GetInputsState();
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
    ImGui::End();
}

void ShowStatisticsWindow(ZuMainContract::Presenter& presenter, bool& open, ImVec2 frameSize) {
    if (!open)
        return;
    PlaceOnce(frameSize);
    ImGui::SetNextWindowSize(ImVec2(300, 150));
    if (ImGui::Begin(Translate("miStats"), &open, kFlags))
        ShowStatistics(presenter);
    ImGui::End();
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
