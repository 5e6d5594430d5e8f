/*
 * Draws the command row once per frame, together with the dialogs its buttons open and the popup
 * of start choices. The buttons are built once in the constructor and kept, so Show only refreshes
 * what changes on Reset before handing the row to the Gui. A request left by Trigger waits in
 * pendingButton until the next Show and is used up there.
 */
#include "app/view/rirovo/CommandPanel.h"

#include <algorithm>

#include "app/presenter/ZuRirovoContract.h"
#include "app/view/rirovo/CommandTable.h"
#include "app/view/rirovo/MainScreenActions.h"
#include "app/view/rirovo/PanelWindow.h"
#include "app/view/rirovo/StartOptions.h"
#include "app/view/rirovo/MachineCodes.h"
#include "core/Translation.h"
#include "gui/GuiWindows.h"

namespace {
constexpr float kOptionButtonMaxHeight = 64.0f;
}  // namespace

CommandPanel::CommandPanel(Gui& gui_, ZuRirovoContract::Presenter& presenter_, MainScreenActions& actions_)
    : gui(gui_), presenter(presenter_), actions(actions_) {
    // The popup callback captures this, so the panel has to stay at one address for as long as its
    // buttons exist.
    buttons = MakeCommandButtons(presenter, actions, [this] { return ShowStartOptions(); });
}

void CommandPanel::Show(const PanelRect& rect) {
    const WindowScope window = BeginPanelWindow(gui, "CmdBtnPanel", rect);
    const FontScope font = gui.PushFont(gui.FontSans22());
    actions.DrawLoadDialog();
    actions.DrawManualCutDialog();
    actions.DrawReferenceDialog();

    CommandButton& reset = buttons[CommandIndex::Reset];
    reset.label = Translate(actions.IsConnected() ? "CmdBtnReset" : "CmdBtnConnect");
    const int32_t state = presenter.GetMotionState();
    // States below Idle count as having no link, as they do in CommandRefusal.
    if (state == StateCode(MotionStates::EmergencyStop) || state < StateCode(MotionStates::Idle)) {
        // Pulses orange while the operator has to reset or connect.
        const float b = actions.BlinkFactor();
        reset.colour = ImVec4(0.5f * b, 0.25f * b, 0.0f, 1.0f);
    } else {
        // The buttons persist between frames, so without this the last pulse colour would stay
        // after the state recovers.
        reset.colour = ImVec4(0, 0, 0, 0);
    }
    // Trigger stores its index unchecked; -1 or an index past the row gives null, which means no
    // button is triggered.
    const CommandButton* trigger =
        pendingButton >= 0 && pendingButton < CommandIndex::kCount ? &buttons[static_cast<size_t>(pendingButton)]
                                                                   : nullptr;
    gui.CommandButtons(buttons, trigger);
    pendingButton = -1;
}

bool CommandPanel::ShowStartOptions() {
    // Captions are looked up by StartOption value, so kStartOptionKeys has to keep that enum's
    // order.
    if (optionCaptions.empty()) {
        for (const char* key : kStartOptionKeys)
            optionCaptions.emplace_back(Translate(key));
    }
    // Asked again in each frame, so the choices follow the stop position and the enabled profiles
    // while the popup is open.
    const std::vector<StartOption> options =
        StartOptionsFor(presenter.GetStopPositionState(), presenter.HasEnabledProfiles());
    CenterNextWindow(0);
    ImGui::SetNextWindowSize(ImVec2(480, 400), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0, 0, 0, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    bool chosen = false;
    if (ImGui::BeginPopup("##cmdBtnPopup")) {
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        ImGui::PushFont(gui.FontSans40());
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
        ImGui::TextUnformatted("Iniciar:");
        // Divided by the count of all options, not of those offered, so a button keeps its height
        // whichever choices appear.
        const ImVec2 size(avail.x * 0.9f,
                          std::min(kOptionButtonMaxHeight, avail.y * 0.9f / static_cast<float>(kStartOptionCount)));
        for (StartOption option : options) {
            const int32_t index = static_cast<int32_t>(option);
            if (ImGui::Button(optionCaptions[static_cast<size_t>(index)].c_str(), size)) {
                StartFrom(presenter, actions, index);
                chosen = true;
            }
        }
        ImGui::PopStyleVar();
        ImGui::PopFont();
        ImGui::EndPopup();
    }
    // Both colours were pushed before BeginPopup, so they are popped whether or not it opened.
    ImGui::PopStyleColor(2);
    return chosen;
}
