/*
 * Resolves a slot number to one of two stores, the style's colour array or a process-wide table,
 * and reads, writes, stacks and themes colours through that one decision. LibraryColorIndex makes
 * the choice; GetAppColor and SetSlot both follow it, and must agree or a colour would be written
 * to one store and read from the other. Application slots read as clear black until a theme or a
 * caller sets them. The push and pop pair keeps its own stack, apart from the library's style
 * stacks, so the two kinds of push must nest when they touch the same colour.
 */
#include "gui/GuiColors.h"

#include <array>
#include <vector>

namespace {

// Classic slot number -> the library's current style index (-1: gone).
constexpr int kLibraryIndex[GuiColor::kLibrarySlots] = {
    ImGuiCol_Text, ImGuiCol_TextDisabled, ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_PopupBg,
    ImGuiCol_Border, ImGuiCol_BorderShadow, ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered,
    ImGuiCol_FrameBgActive, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed,
    ImGuiCol_MenuBarBg, ImGuiCol_ScrollbarBg, ImGuiCol_ScrollbarGrab, ImGuiCol_ScrollbarGrabHovered,
    ImGuiCol_ScrollbarGrabActive, ImGuiCol_CheckMark, ImGuiCol_SliderGrab, ImGuiCol_SliderGrabActive,
    ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive, ImGuiCol_Header,
    ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive, ImGuiCol_Separator, ImGuiCol_SeparatorHovered,
    ImGuiCol_SeparatorActive, ImGuiCol_ResizeGrip, ImGuiCol_ResizeGripHovered,
    ImGuiCol_ResizeGripActive, -1, -1, -1, ImGuiCol_PlotLines, ImGuiCol_PlotLinesHovered,
    ImGuiCol_PlotHistogram, ImGuiCol_PlotHistogramHovered, ImGuiCol_TextSelectedBg,
    ImGuiCol_ModalWindowDimBg, ImGuiCol_DragDropTarget,
};
static_assert(std::size(kLibraryIndex) == GuiColor::kLibrarySlots);

// Indexed directly by slot number, so an unnamed slot needs its entry to hold the place: without
// the one at 43, slot 44 would be reported as IndicatorOffColor.
constexpr const char* kSlotNames[] = {
    "Text", "TextDisabled", "WindowBg", "ChildBg", "PopupBg", "Border", "BorderShadow", "FrameBg",
    "FrameBgHovered", "FrameBgActive", "TitleBg", "TitleBgActive", "TitleBgCollapsed", "MenuBarBg",
    "ScrollbarBg", "ScrollbarGrab", "ScrollbarGrabHovered", "ScrollbarGrabActive", "CheckMark",
    "SliderGrab", "SliderGrabActive", "Button", "ButtonHovered", "ButtonActive", "Header",
    "HeaderHovered", "HeaderActive", "Separator", "SeparatorHovered", "SeparatorActive",
    "ResizeGrip", "ResizeGripHovered", "ResizeGripActive", "CloseButton", "CloseButtonHovered",
    "CloseButtonActive", "PlotLines", "PlotLinesHovered", "PlotHistogram", "PlotHistogramHovered",
    "TextSelectedBg", "ModalWindowDarkening", "DragDropTarget",
    "Unknown",  // 43
    "Background", "IndicatorOffColor", "IndicatorOffTextColor", "IndicatorOnTextColor",
    "GagueBorderColor", "Joystick", "GagueSliderColor", "GagueMarkerColor1", "GagueMarkerColor2",
    "GagueMarkerColor3", "GagueMarkerColor4", "DialGagueColor1", "DialGagueColor2",
    "DialGaguePointerColor", "ListBoxSelectedColor", "DialogClientFrameColor",
    "Unknown",  // 60
    "IndicatorInfoColor", "IndicatorFaultColor", "LaserOnColor", "OxyPreheatTime", "OxyPierceTime",
    "OxyBackground",
    "Unknown",  // 67: the lookup has never named it
    "Icons", "SwitchOnIcon", "SwitchOffIcon",
};
// The array takes its length from its list, so a missing or surplus name stops the build: slots 0
// to 70 need 71 names.
static_assert(std::size(kSlotNames) == GuiColor::SwitchOffIcon + 1);

// One assignment of the theme; the four floats are red, green, blue and alpha.
struct SlotColour {
    int slot;
    ImVec4 colour;
};

// The theme: every slot it sets. Slots not listed (12, 42, 43, 60) keep their colour.
const SlotColour kTheme[] = {
    {GuiColor::Text, {1, 1, 1, 1}},
    {GuiColor::TextDisabled, {0.86f, 0.93f, 0.89f, 0.28f}},
    {GuiColor::WindowBg, {0.13f, 0.14f, 0.17f, 1}},
    {GuiColor::ChildBg, {0.15f, 0.15f, 0.15f, 1}},
    {GuiColor::PopupBg, {0.1f, 0.1f, 0.1f, 1}},
    {GuiColor::Border, {0.31f, 0.31f, 0.31f, 1}},
    {GuiColor::BorderShadow, {0, 0, 0, 0}},
    // Lighter than the panels, or a slider's track would vanish inside one.
    {GuiColor::FrameBg, {0.25f, 0.26f, 0.29f, 1}},
    {GuiColor::FrameBgHovered, {0, 1, 0, 1}},
    {GuiColor::FrameBgActive, {0, 0, 1, 1}},
    {GuiColor::TitleBg, {0.1f, 0.1f, 0.1f, 1}},
    {GuiColor::TitleBgActive, {0.0625f, 0.125f, 0.25f, 1}},
    {GuiColor::MenuBarBg, {0, 0, 0, 0}},
    {GuiColor::ScrollbarBg, {0.2f, 0.2f, 0.2f, 1}},
    {GuiColor::ScrollbarGrab, {0.09f, 0.15f, 0.16f, 1}},
    {GuiColor::ScrollbarGrabHovered, {1, 0.5f, 0, 0.86f}},
    {GuiColor::ScrollbarGrabActive, {1, 0.5f, 0, 0.86f}},
    {GuiColor::CheckMark, {1, 0.5f, 0, 0.86f}},
    {GuiColor::SliderGrab, {1, 0.5f, 0, 0.5f}},
    {GuiColor::SliderGrabActive, {1, 0.5f, 0, 0.86f}},
    {GuiColor::Button, {0.2f, 0.2f, 0.2f, 1}},
    {GuiColor::ButtonHovered, {1, 0.5f, 0, 0.8f}},
    {GuiColor::ButtonActive, {1, 0.5f, 0, 0.8f}},
    {GuiColor::Header, {0, 1, 1, 0.5f}},
    {GuiColor::HeaderHovered, {0.2f, 0.25f, 0.85f, 1}},
    {GuiColor::HeaderActive, {0.2f, 0.25f, 0.85f, 0.5f}},
    {GuiColor::Separator, {0.14f, 0.16f, 0.19f, 1}},
    {GuiColor::SeparatorHovered, {0.92f, 0.18f, 0.29f, 0.78f}},
    {GuiColor::SeparatorActive, {0.92f, 0.18f, 0.29f, 1}},
    {GuiColor::ResizeGrip, {0.47f, 0.77f, 0.83f, 0.04f}},
    {GuiColor::ResizeGripHovered, {0.92f, 0.18f, 0.29f, 0.78f}},
    {GuiColor::ResizeGripActive, {0.92f, 0.18f, 0.29f, 1}},
    {GuiColor::CloseButton, {0.86f, 0.93f, 0.89f, 0.3f}},
    {GuiColor::CloseButtonHovered, {0.86f, 0.93f, 0.89f, 0.7f}},
    {GuiColor::CloseButtonActive, {0.86f, 0.93f, 0.89f, 1}},
    {GuiColor::PlotLines, {0.86f, 0.93f, 0.89f, 0.63f}},
    {GuiColor::PlotLinesHovered, {0.92f, 0.18f, 0.29f, 1}},
    {GuiColor::PlotHistogram, {0.86f, 0.93f, 0.89f, 0.63f}},
    {GuiColor::PlotHistogramHovered, {0.92f, 0.18f, 0.29f, 1}},
    {GuiColor::TextSelectedBg, {0.92f, 0.18f, 0.29f, 0.43f}},
    {GuiColor::ModalWindowDarkening, {0, 0, 0, 0}},
    {GuiColor::Background, {0, 0, 0, 1}},
    {GuiColor::IndicatorOffColor, {0.47f, 0.77f, 0.83f, 0.14f}},
    {GuiColor::IndicatorOffTextColor, {0.8f, 0.8f, 0.8f, 1}},
    {GuiColor::IndicatorOnTextColor, {0, 0, 0, 1}},
    {GuiColor::GagueBorderColor, {1, 1, 1, 1}},
    {GuiColor::Joystick, {1, 1, 1, 0.8f}},
    {GuiColor::GagueSliderColor, {1, 0.5f, 0, 1}},
    {GuiColor::GagueMarkerColor1, {1, 0, 0, 0.8f}},
    {GuiColor::GagueMarkerColor2, {0, 1, 0, 0.8f}},
    {GuiColor::GagueMarkerColor3, {0.4f, 0.4f, 1, 0.8f}},
    {GuiColor::GagueMarkerColor4, {0, 0, 1, 0.8f}},
    {GuiColor::DialGagueColor1, {1, 0.5f, 0, 1}},
    {GuiColor::DialGagueColor2, {0, 0.8f, 0, 1}},
    {GuiColor::DialGaguePointerColor, {1, 0, 0, 1}},
    {GuiColor::ListBoxSelectedColor, {0.4f, 0.2f, 0, 0.2f}},
    {GuiColor::DialogClientFrameColor, {0.4f / 3, 0.5f / 3, 0.68f / 3, 1}},
    {GuiColor::IndicatorInfoColor, {0, 1, 0, 1}},
    {GuiColor::IndicatorFaultColor, {1, 0, 0, 1}},
    {GuiColor::LaserOnColor, {1, 0, 0, 1}},
    {GuiColor::OxyPreheatTime, {0.9f, 0, 0, 1}},
    {GuiColor::OxyPierceTime, {0.9f, 0.9f, 0.3f, 1}},
    {GuiColor::OxyBackground, {1, 1, 1, 0.1f}},
    {GuiColor::ErrorTextColor, {1, 0, 0, 1}},
    {GuiColor::Icons, {1, 1, 1, 1}},
    {GuiColor::SwitchOnIcon, {0, 1, 0, 1}},
    {GuiColor::SwitchOffIcon, {0.5f, 0.5f, 0.5f, 1}},
};

// The program's own part of the colour table: every slot that the library's
// style does not hold. Starts all (0, 0, 0, 0).
std::array<ImVec4, GuiColor::kCount>& OwnTable() {
    // Built on first use and indexed by the slot number itself, with no offset. Entries of slots
    // that the library holds are therefore never written: slot 7 lives in the style, and element 7
    // here stays zero.
    static std::array<ImVec4, GuiColor::kCount> table{};
    return table;
}

struct PushedColour {
    int slot;
    ImVec4 previous;
};
std::vector<PushedColour>& PushStack() {
    static std::vector<PushedColour> stack;
    return stack;
}

// Has to be tested before the casts to size_t, where a slot of -1 would turn into a huge index.
bool InRange(int slot) { return slot >= 0 && slot < GuiColor::kCount; }

// The style argument matters only for slots the library holds; the others go to the one shared
// table whichever style is passed. Slot 7 lands in style.Colors, slot 33 maps to -1 and lands in
// the table, and slot 200 is dropped.
void SetSlot(ImGuiStyle& style, int slot, const ImVec4& colour) {
    const int index = LibraryColorIndex(slot);
    if (index >= 0) {
        style.Colors[index] = colour;
    } else if (InRange(slot)) {
        OwnTable()[static_cast<size_t>(slot)] = colour;
    }
}

// Returns a reference to the real style, so writes through it take effect at once. A null argument
// needs a current library context.
ImGuiStyle& StyleOrCurrent(ImGuiStyle* style) { return style != nullptr ? *style : ImGui::GetStyle(); }

}  // namespace

int LibraryColorIndex(int slot) {
    // Keeps the lookup inside its 43 entries. Application slots such as 44 end here, while the
    // dropped slots 33 to 35 get their -1 from the table.
    if (slot < 0 || slot >= GuiColor::kLibrarySlots) {
        return -1;
    }
    return kLibraryIndex[slot];
}

// Reads the current context's style, so library slots that a theme wrote to some other style do
// not show up here.
ImVec4 GetAppColor(int slot) {
    const int index = LibraryColorIndex(slot);
    if (index >= 0) {
        return ImGui::GetStyle().Colors[index];
    }
    return InRange(slot) ? OwnTable()[static_cast<size_t>(slot)] : ImVec4(0, 0, 0, 0);
}

void SetAppColor(int slot, const ImVec4& colour) { SetSlot(ImGui::GetStyle(), slot, colour); }

ImU32 PackStyled(const ImVec4& colour) {
    ImVec4 c = colour;
    // Scales a copy, and alpha only: 0.8 under a style alpha of 0.95 becomes 0.76, which packs to
    // 194 of 255.
    c.w *= ImGui::GetStyle().Alpha;
    return ImGui::ColorConvertFloat4ToU32(c);
}

ImU32 GetAppColorU32(int slot, float alphaFactor) {
    ImVec4 c = GetAppColor(slot);
    // Multiplies with the style's alpha in PackStyled: a slot alpha of 0.8 and a factor of 0.5
    // under 0.95 give 0.38.
    c.w *= alphaFactor;
    return PackStyled(c);
}

void PushAppColor(int slot, const ImVec4& colour) {
    // The old colour must be saved before the slot is set. A slot out of range still gets an
    // entry, so the number of pops a caller owes does not depend on the slot.
    PushStack().push_back({slot, GetAppColor(slot)});
    SetAppColor(slot, colour);
}

// The reverse order matters when one slot is pushed twice: with A in place, pushing B and then C,
// the first pop gives back B and the second A. A count of 0 or less does nothing.
void PopAppColor(int count) {
    auto& stack = PushStack();
    for (; count > 0 && !stack.empty(); --count) {
        // Restored before pop_back, because the colour is passed by reference to the entry that
        // pop_back destroys.
        SetAppColor(stack.back().slot, stack.back().previous);
        stack.pop_back();
    }
}

void PushOpaqueWindow() {
    // These are the library's own indices, not GuiColor slots. The length of this list must match
    // the 4 in PopOpaqueWindow.
    for (const ImGuiCol slot : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive}) {
        ImVec4 colour = ImGui::GetStyle().Colors[slot];
        colour.w = 1.0f;
        ImGui::PushStyleColor(slot, colour);
    }
    // Opaque backgrounds alone are not enough: the style's alpha multiplies every colour the
    // library draws, so the theme's 0.95 would still let things through.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);
}

void PopOpaqueWindow() {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
}

// Library slots go to the given style, application slots to the shared table even when target is
// another style. Run it with no slot colour pushed, or a later PopAppColor puts an old colour back
// over the theme.
void SetupAppStyle(ImGuiStyle* target) {
    ImGuiStyle& style = StyleOrCurrent(target);
    style.Alpha = 0.95f;
    style.WindowRounding = 4;
    style.WindowMinSize = ImVec2(1, 1);
    style.FramePadding = ImVec2(4, 4);
    style.FrameRounding = 2;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(6, 6);
    style.ItemInnerSpacing = ImVec2(4, 4);
    style.IndentSpacing = 4;
    style.ColumnsMinSpacing = 50;
    style.ScrollbarSize = 24;
    style.ScrollbarRounding = 8;
    style.GrabMinSize = 12;
    style.GrabRounding = 6;
    for (const SlotColour& entry : kTheme) {
        SetSlot(style, entry.slot, entry.colour);
    }
}

void StyleColorsAppLight(ImGuiStyle* target) {
    ImGuiStyle& style = StyleOrCurrent(target);
    // Comes first because it rewrites the library's colours and would undo the two slots set next.
    ImGui::StyleColorsLight(&style);
    SetSlot(style, GuiColor::FrameBg, ImVec4(1, 1, 1, 0.7f));
    SetSlot(style, GuiColor::PopupBg, ImVec4(1, 1, 1, 0.7f));
    for (const SlotColour& entry : kTheme) {
        // Covers slots 44 to 63. The theme's slots from 64 up and the close-button slots 33 to 35
        // keep whatever colour they had.
        const bool appSlot = (entry.slot >= GuiColor::Background && entry.slot <= GuiColor::LaserOnColor);
        if (appSlot) {
            SetSlot(style, entry.slot, entry.colour);
        }
    }
    // Background and Joystick are inside the range copied above, so their light values must be set
    // after the loop.
    SetSlot(style, GuiColor::Background, ImVec4(1, 1, 1, 1));
    SetSlot(style, GuiColor::Joystick, ImVec4(0, 0, 0, 0.9f));
}

const char* GetAppColorName(int slot) {
    // Guards the array, which ends at slot 70 although the colour table runs on to 142. The
    // returned text is a literal and must not be freed.
    if (slot < 0 || slot > GuiColor::SwitchOffIcon) {
        return "Unknown";
    }
    return kSlotNames[slot];
}
