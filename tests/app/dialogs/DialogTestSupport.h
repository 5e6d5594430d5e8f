#pragma once
// Dialog tests: the core presenter on a copy of the default database with the
// motion commands the dialogs send recorded as text, the GUI library run
// headless, and where the button bar of an open dialog puts its buttons.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ImGuiHarness.h"
#include "app/PresenterFixture.h"
#include "gui/GuiColors.h"

namespace dialog_test {

inline std::string PositionText(const Position& p) {
    char text[96];
    std::snprintf(text, sizeof text, "%g %g %g", p.x, p.y, p.z);
    return text;
}

class DialogPresenter : public presenter_test::PanelPresenter {
public:
    using PanelPresenter::PanelPresenter;

    bool CmdManualCut(const Position& target) override {
        Record("CmdManualCut " + PositionText(target));
        return true;
    }
    void CmdMoveTo(const Position& target) override { Record("CmdMoveTo " + PositionText(target)); }
    void CmdReset() override { Record("CmdReset"); }
    Position GetToolPosition() override { return toolPosition; }

    Position toolPosition{10, 20, 5, 0, 0, 0};
};

using DialogTest = presenter_test::PresenterTestOf<DialogPresenter>;

// The centre of button `index` of the `count` buttons in the bar of the open
// dialog titled `title`, from the button colour drawn below its client area.
// The mouse must not hover a bar button in the frame measured.
inline ImVec2 BarButton(const gui_test::ImGuiHarness& harness, const char* title, int count, int index) {
    ImGuiWindow* dialog = ImGui::FindWindowByName(title);
    if (dialog == nullptr)
        return ImVec2(-1, -1);
    // The client area is the dialog's first child; the bar lies below it.
    float clientBottom = dialog->Pos.y;
    for (ImGuiWindow* child : dialog->DC.ChildWindows)
        clientBottom = std::max(clientBottom, child->Pos.y + child->Size.y);
    const ImU32 colour = GetAppColorU32(GuiColor::Button);
    float left = 1e9f, top = 1e9f, bottom = -1e9f;
    for (const ImDrawVert& v : harness.Vertices()) {
        if (v.col != colour || v.pos.y < clientBottom || v.pos.x < dialog->Pos.x ||
            v.pos.x > dialog->Pos.x + dialog->Size.x || v.pos.y > dialog->Pos.y + dialog->Size.y)
            continue;
        left = std::min(left, v.pos.x);
        top = std::min(top, v.pos.y);
        bottom = std::max(bottom, v.pos.y);
    }
    (void)count;
    // Bar buttons are 100 pixels wide and 3 apart.
    return ImVec2(left + 103.0f * static_cast<float>(index) + 50.0f, (top + bottom) / 2);
}

// Clicks a bar button with a press in one frame and the release in the next,
// then parks the mouse away from the dialog and draws one more frame.
template <class Body>
void ClickBarButton(gui_test::ImGuiHarness& harness, const char* title, int count, int index, Body body) {
    harness.MoveMouse(0, 0);
    harness.Frame(body);
    harness.Click(BarButton(harness, title, count, index), body);
    harness.MoveMouse(0, 0);
    harness.Frame(body);
}

// Opens the popup titled `title` in one frame of `body` and draws two more,
// so the popup stands where it stays.
template <class Body>
void OpenAndDraw(gui_test::ImGuiHarness& harness, const char* title, Body body) {
    harness.Frame([&] {
        ImGui::OpenPopup(title);
        body();
    });
    harness.Frames(2, body);
}

// The index of `name` among the rows; the row count when it is not there.
inline int32_t IndexOf(const std::vector<std::string>& rows, const std::string& name) {
    return static_cast<int32_t>(std::find(rows.begin(), rows.end(), name) - rows.begin());
}

// The list box of the open program dialog titled `title`: the only child
// window of its client area.
inline ImGuiWindow* ListOf(const char* title) {
    ImGuiWindow* dialog = ImGui::FindWindowByName(title);
    if (dialog == nullptr)
        return nullptr;
    for (ImGuiWindow* client : dialog->DC.ChildWindows) {
        for (ImGuiWindow* list : client->DC.ChildWindows) {
            if (list->Active)
                return list;
        }
    }
    return nullptr;
}

inline bool PopupOpen(const char* title) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiPopupData& popup : g.OpenPopupStack) {
        if (popup.Window != nullptr && std::string(popup.Window->Name) == title)
            return true;
    }
    return false;
}

}  // namespace dialog_test
