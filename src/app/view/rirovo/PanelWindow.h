#pragma once
// The window every panel of the plasma screen draws in: no title bar, no
// resizing or moving, and a transparent background so the table shows through.
// GUI thread only.

#include "gui/Gui.h"
#include "shell/PanelLayout.h"

inline constexpr int kPanelWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;

// Opens the panel window at the rectangle's corner and sized to it, every
// frame, so that it follows a resized window. Ends with the scope.
[[nodiscard]] inline WindowScope BeginPanelWindow(Gui& gui, const char* name, const PanelRect& rect) {
    const ImVec2 size(static_cast<float>(rect.width), static_cast<float>(rect.height));
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(rect.x), static_cast<float>(rect.y)), ImGuiCond_Always);
    return gui.BeginWindow(name, size, 0.0f, kPanelWindowFlags);
}
