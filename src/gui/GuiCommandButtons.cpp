// The main command row of the main view.
#include <imgui.h>

#include "core/Translation.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"

namespace {
constexpr const char* kCommandPopupId = "##cmdBtnPopup";
// The share of its opacity a disabled command keeps.
constexpr float kDisabledAlpha = 0.35f;

// The body of the popup the last command opened; empty when none is open.
std::function<bool()>& ActiveCommandPopup() {
    static std::function<bool()> popup;
    return popup;
}
}  // namespace

void Gui::CommandButtons(std::vector<CommandButton>& buttons, const CommandButton* trigger) {
    const ImGuiStyle style = ImGui::GetStyle();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float count = buttons.empty() ? 1.0f : static_cast<float>(buttons.size());
    const ImVec2 size(avail.x / count - style.ItemSpacing.x, avail.y);
    const ImVec4 plain = GetAppColor(GuiColor::Button);
    for (CommandButton& button : buttons) {
        ImGui::SameLine();
        int pushed = 0;
        const bool enabled = button.isEnabled();
        if (!enabled) {
            PushAppColor(GuiColor::ButtonHovered, plain);
            PushAppColor(GuiColor::ButtonActive, plain);
            pushed += 2;
            // Drawn faded, so that a command that cannot act now is told
            // apart at a glance; it still takes the press, to say why.
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * kDisabledAlpha);
        }
        PushAppColor(GuiColor::Button, button.colour.w != 0.0f ? button.colour : plain);
        ++pushed;
        ImGui::PushFont(FontSans26());
        const bool pressed = ImGui::Button(Translate(button.label.c_str()), size);
        if (pressed || &button == trigger) {
            if (!button.isEnabled()) {
                if (button.onRefused)
                    button.onRefused();
            } else if (button.popup && button.opensPopup()) {
                ImGui::OpenPopup(kCommandPopupId);
                ActiveCommandPopup() = button.popup;
            } else {
                button.onClick(false, false);
            }
        }
        ImGui::PopFont();
        if (!enabled)
            ImGui::PopStyleVar();
        PopAppColor(pushed);
    }
    std::function<bool()>& active = ActiveCommandPopup();
    if (active && active()) {
        active = nullptr;
    }
}
