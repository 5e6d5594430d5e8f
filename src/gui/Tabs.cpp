/*
 * Draws tab buttons, a vertical tab list and an image picker with ImGui. The two list functions
 * share a layout: a child frame of selectable rows on the left, then a panel in the remaining
 * width. The caller owns the selected index and passes it by pointer. A click writes it before the
 * panel is drawn, so the panel shows the new choice in the same frame.
 */
#include "gui/Tabs.h"

#include <algorithm>

#include "gui/Buttons.h"
#include "gui/Gui.h"
#include "gui/GuiColors.h"

namespace {
constexpr ImGuiID kListId = 12121;
constexpr unsigned kPanelId = 1213;

void PushItemText(bool on) { PushAppColor(GuiColor::Text, ImVec4(1, 1, 1, on ? 1.0f : 0.8f)); }
}  // namespace

bool TabButton(int index, const char* label, const char* tooltip, int* current) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 10));
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.5f, 0.5f));
    PushAppColor(GuiColor::Button, ImVec4(0, 0, 0, 0));
    ImGui::SameLine();
    ImGui::Dummy(ImVec2(20, 1));
    ImGui::SameLine();
    // The brightness is chosen before the click is known, so a newly picked tab lights up in the
    // next frame, although the return value already reports it.
    PushAppColor(GuiColor::Text, ImVec4(1, 1, 1, index == *current ? 1.0f : 0.6f));
    if (ImGui::Button(label, ImVec2(0, 60))) {
        *current = index;
    }
    if (tooltip != nullptr && ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", tooltip);
    }
    ImGui::PopStyleVar(4);
    PopAppColor(2);
    return index == *current;
}

void VerticalTabs(std::vector<std::string> names, std::vector<std::function<void()>> pages, float leftFraction,
                  int* current) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 listSize(avail.x * leftFraction, avail.y);
    const ImVec2 panelSize(avail.x - listSize.x, avail.y);
    const size_t n = names.size();
    // No pages: no division by zero, an empty list.
    const float itemHeight = n > 0 ? (avail.y - static_cast<float>(n) * style.ItemSpacing.y) / static_cast<float>(n) : 0;
    // With 400 pixels of height, 4 names and a spacing of 8, each row gets (400 - 32) / 4 = 92
    // pixels.
    const ImVec2 itemSize(listSize.x, itemHeight);

    const ImVec4 savedFrameBg = GetAppColor(GuiColor::FrameBg);
    // BeginChildFrame paints its background from FrameBg, so the slot borrows the ChildBg colour
    // for the list. It is restored before the panel and its page are drawn.
    SetAppColor(GuiColor::FrameBg, GetAppColor(GuiColor::ChildBg));
    ImGui::BeginChildFrame(kListId, listSize);
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.1f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    for (size_t i = 0; i < n; ++i) {
        // `on` is a copy, so a toggle cannot clear the selection: pressing the current row stores
        // the same index again.
        bool on = static_cast<int>(i) == *current;
        PushItemText(on);
        if (ToggleSelectable(names[i].c_str(), itemSize, &on, 0)) {
            *current = static_cast<int>(i);
        }
        PopAppColor();
    }
    ImGui::PopStyleVar(3);
    ImGui::EndChildFrame();
    SetAppColor(GuiColor::FrameBg, savedFrameBg);

    ImGui::SameLine();
    Gui panel;
    panel.BeginPanel(kPanelId, panelSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // An index without a page leaves the panel empty; `pages` may be shorter than `names`.
    if (*current >= 0 && static_cast<size_t>(*current) < pages.size()) {
        pages[static_cast<size_t>(*current)]();
    }
    ImGui::PopStyleVar();
    panel.EndPanel();
}

bool ImageListPicker(std::vector<ImageListItem> items, const ImVec2& cellSize, int* selected,
                     std::function<void(int)> preview) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Adds the scrollbar's width so that a full cell still fits beside it when the list scrolls.
    const ImVec2 listSize(cellSize.x + style.ScrollbarSize, avail.y);
    const ImVec2 panelSize(avail.x - listSize.x, avail.y);
    bool clicked = false;
    ImGui::BeginChildFrame(kListId, listSize);
    for (size_t i = 0; i < items.size(); ++i) {
        bool on = static_cast<int>(i) == *selected;
        PushItemText(on);
        bool pressed = false;
        if (items[i].texture != nullptr) {
            // Image rows have an empty label, so the texture pointer is what tells their ids
            // apart; the items need distinct textures.
            ImGui::PushID(items[i].texture);
            pressed = ImageToggleRect("", items[i].texture, cellSize, cellSize, &on, ImVec2(0, 0), ImVec2(1, 1), 0,
                                      ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1));
            ImGui::PopID();
        } else {
            pressed = ToggleSelectable(items[i].label.c_str(), cellSize, &on, 0);
        }
        if (pressed) {
            *selected = static_cast<int>(i);
            clicked = true;
        }
        PopAppColor();
    }
    ImGui::EndChildFrame();
    ImGui::SameLine();
    Gui panel;
    panel.BeginPanel(kPanelId, panelSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // Called in each frame with the index as it stands, so the callback must cope with a value
    // that matches no item, such as -1.
    preview(*selected);
    ImGui::PopStyleVar();
    panel.EndPanel();
    // Reports that a row was pressed in this frame, not that the selection changed.
    return clicked;
}
