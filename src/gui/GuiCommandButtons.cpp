// The main command row of the main view.
#include <imgui.h>

#include <algorithm>
#include <cfloat>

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
    // On a narrow screen the large captions would run past their buttons:
    // the row takes the largest font in which every caption fits, and below
    // the smallest it shrinks that one as far as needed.
    const float room = size.x - 2.0f * style.FramePadding.x;
    const auto widest = [&](ImFont* font) {
        float w = 0.0f;
        for (const CommandButton& button : buttons)
            w = std::max(w, font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, Translate(button.label.c_str())).x);
        return w;
    };
    ImFont* font = FontSans26();
    float scale = 1.0f;
    if (widest(font) > room) {
        font = FontSans22();
        const float w = widest(font);
        if (w > room && room > 0.0f)
            scale = room / w;
    }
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
        ImGui::PushFont(font);
        ImGui::SetWindowFontScale(scale);
        const bool pressed = ImGui::Button(Translate(button.label.c_str()), size);
        ImGui::SetWindowFontScale(1.0f);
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
