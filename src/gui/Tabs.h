#pragma once
// Navigation widgets: a flat tab of a horizontal tab row, vertical tab pages,
// and a scrolling picker of image or text items with a preview panel. The
// current index belongs to the caller. An index outside the list selects
// nothing and draws no page; an empty list draws an empty list. GUI thread only.

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

// True when the tab is the current one after this frame.
bool TabButton(int index, const char* label, const char* tooltip, int* current);

void VerticalTabs(std::vector<std::string> names, std::vector<std::function<void()>> pages, float leftFraction,
                  int* current);

struct ImageListItem {
    std::string label;
    ImTextureID texture = nullptr;  // null: the item is shown as text
};

// True in the frame an item was clicked.
bool ImageListPicker(std::vector<ImageListItem> items, const ImVec2& cellSize, int* selected,
                     std::function<void(int)> preview);
