#pragma once
// The theme's colour slots. Slot numbers are the program's own and never move:
// 0 to 42 are the GUI library's classic slots in their historic order (the
// library has since renumbered them and dropped some), 44 to 70 are the
// application's slots. The library's own style keeps the slots it still has;
// everything else lives in the program's colour table below. Widgets read every
// colour through these functions, by slot number, when they draw.
//
// Thread rule: GUI thread only, like the GUI library's context; the table is
// one per process, as the GUI library's context is.

#include <imgui.h>

namespace GuiColor {
enum Slot : int {
    Text = 0,
    TextDisabled = 1,
    WindowBg = 2,
    ChildBg = 3,
    PopupBg = 4,
    Border = 5,
    BorderShadow = 6,
    FrameBg = 7,
    FrameBgHovered = 8,
    FrameBgActive = 9,
    TitleBg = 10,
    TitleBgActive = 11,
    TitleBgCollapsed = 12,
    MenuBarBg = 13,
    ScrollbarBg = 14,
    ScrollbarGrab = 15,
    ScrollbarGrabHovered = 16,
    ScrollbarGrabActive = 17,
    CheckMark = 18,
    SliderGrab = 19,
    SliderGrabActive = 20,
    Button = 21,
    ButtonHovered = 22,
    ButtonActive = 23,
    Header = 24,
    HeaderHovered = 25,
    HeaderActive = 26,
    Separator = 27,
    SeparatorHovered = 28,
    SeparatorActive = 29,
    ResizeGrip = 30,
    ResizeGripHovered = 31,
    ResizeGripActive = 32,
    CloseButton = 33,
    CloseButtonHovered = 34,
    CloseButtonActive = 35,
    PlotLines = 36,
    PlotLinesHovered = 37,
    PlotHistogram = 38,
    PlotHistogramHovered = 39,
    TextSelectedBg = 40,
    ModalWindowDarkening = 41,
    DragDropTarget = 42,
    // 43 is unused.
    Background = 44,
    IndicatorOffColor = 45,
    IndicatorOffTextColor = 46,
    IndicatorOnTextColor = 47,
    GagueBorderColor = 48,
    Joystick = 49,
    GagueSliderColor = 50,
    GagueMarkerColor1 = 51,
    GagueMarkerColor2 = 52,
    GagueMarkerColor3 = 53,
    GagueMarkerColor4 = 54,
    DialGagueColor1 = 55,
    DialGagueColor2 = 56,
    DialGaguePointerColor = 57,
    ListBoxSelectedColor = 58,
    DialogClientFrameColor = 59,
    // 60 has no name and is never set.
    IndicatorInfoColor = 61,
    IndicatorFaultColor = 62,
    LaserOnColor = 63,
    OxyPreheatTime = 64,
    OxyPierceTime = 65,
    OxyBackground = 66,
    ErrorTextColor = 67,
    Icons = 68,
    SwitchOnIcon = 69,
    SwitchOffIcon = 70,
};
inline constexpr int kLibrarySlots = 43;  // 0 .. 42
inline constexpr int kCount = 143;        // 71 .. 142 are reserved room
}  // namespace GuiColor

// The colour of a slot as four floats; a slot outside 0 .. 142 reads (0, 0, 0, 0).
ImVec4 GetAppColor(int slot);

// Sets a slot; a slot outside 0 .. 142 is ignored.
void SetAppColor(int slot, const ImVec4& colour);

// The slot's packed colour for drawing: alpha scaled by the style's global alpha
// and by alphaFactor, as the library packs its own style colours.
ImU32 GetAppColorU32(int slot, float alphaFactor = 1.0f);

// Packs a colour as the library does for drawing: alpha scaled by the style's
// global alpha.
ImU32 PackStyled(const ImVec4& colour);

// A stack of temporary slot colours: PushAppColor sets a slot and remembers its
// old colour, PopAppColor restores the last `count` pushes in reverse order.
// Popping more than was pushed stops at the bottom of the stack.
void PushAppColor(int slot, const ImVec4& colour);
void PopAppColor(int count = 1);

// A window the operator reads (a dialog, a message box) is drawn opaque: the
// theme's alpha and any see-through background are set aside from its begin
// to its end, so nothing behind it shows through its title, text or buttons.
// Each push is matched by one pop after the window ends.
void PushOpaqueWindow();
void PopOpaqueWindow();

// The library's own style index of a classic slot, or -1 when the library no
// longer has it (the close-button slots) or the slot is not a library slot.
int LibraryColorIndex(int slot);

// Applies the program's theme to `style` (the current context's style when null):
// style values and colours of the slots the theme sets; the rest is left alone.
void SetupAppStyle(ImGuiStyle* style);

// The light scheme of the same slots (colours only). Nothing in the program uses it.
void StyleColorsAppLight(ImGuiStyle* style);

// The name of a slot; "Unknown" for 43, 60, 67 and everything outside 0 .. 70.
const char* GetAppColorName(int slot);
