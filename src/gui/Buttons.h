#pragma once
// The button family of the widget kit: image buttons, image toggles, the
// push-and-hold image button, the toggled selectable, and a shape-aware button
// behaviour that lets a widget decide hovering by its own shape (a rectangle, an
// ellipse, the cells of a grid). Flags are the program's own (GuiFlags.h).
// Every widget returns false and draws nothing when the current window skips
// its items or the item is clipped away. GUI thread only.

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

// Whether the mouse is over the widget whose rectangle is min..max (screen
// coordinates), cut to the window's clip rectangle when clipToWindow.
using HitTestFn = std::function<bool(const ImVec2& min, const ImVec2& max, bool clipToWindow)>;
// The same test with an int result (non-zero = hit), as the image toggles take it.
using IntHitTestFn = std::function<int(const ImVec2& min, const ImVec2& max, bool clipToWindow)>;

// The mouse lies in min..max (maximum edges outside), widened by the style's
// touch padding.
bool HitTestRect(const ImVec2& min, const ImVec2& max, bool clipToWindow);
// The mouse lies in the ellipse inscribed in min..max and in the rectangle.
bool HitTestEllipse(const ImVec2& min, const ImVec2& max, bool clipToWindow);

// The library's item-hover test with the shape test swapped in; does not mark
// the item hovered.
bool ItemHoverableEx(const ImRect& bb, ImGuiID id, bool flattenChildren, const HitTestFn& hitTest);
// The library's click-and-release button logic over a custom shape; outHovered
// and outHeld may be null. Returns pressed.
bool ButtonBehaviorEx(const ImRect& bb, ImGuiID id, bool* outHovered, bool* outHeld, int flags,
                      const HitTestFn& hitTest);

// What a press-and-hold item (the hold button, the jog pad) did in this frame.
struct PressHold {
    bool hovered = false;
    bool pressed = false;   // the left button went down over it
    bool released = false;  // the left button came up over it
    bool held = false;      // it is the active item and the left button is down
};
// The press-and-hold logic over an item whose hover test the caller made:
// a press makes the item active until the left button comes up anywhere.
PressHold PressAndHoldBehavior(const ImRect& bb, ImGuiID id, bool hovered);
// The rectangle of a framed, labelled item at the cursor: a size component of 0
// is the label's plus the frame padding; with kGuiButtonAlignTextBaseLine the
// item moves down onto the line's text baseline.
ImRect FramedLabelRect(const ImVec2& labelSize, const ImVec2& sizeArg, int flags);
// Makes the item active and focuses its window, noting the click offset.
void MakeActiveItem(ImGuiID id, const ImRect& bb);

bool ImageButtonEx(ImTextureID texture, const ImVec2& size, const ImVec2& uv0, const ImVec2& uv1,
                   int framePadding, const ImVec4& background, const ImVec4& tint);
// Inverts *state on the frame it is pressed (a click released over it).
bool ImageToggleEx(const char* label, ImTextureID texture, const ImVec2& imageSize, const ImVec2& buttonSize,
                   bool* state, const ImVec2& uv0, const ImVec2& uv1, int framePadding,
                   const ImVec4& background, const ImVec4& tint, const IntHitTestFn& hitTest);
bool ImageToggleRect(const char* label, ImTextureID texture, const ImVec2& imageSize, const ImVec2& buttonSize,
                     bool* state, const ImVec2& uv0, const ImVec2& uv1, int framePadding,
                     const ImVec4& background, const ImVec4& tint);
bool ImageToggleRound(const char* label, ImTextureID texture, const ImVec2& imageSize,
                      const ImVec2& buttonSize, bool* state, const ImVec2& uv0, const ImVec2& uv1,
                      int framePadding, const ImVec4& background, const ImVec4& tint);
// True on the press frame and on a release over the button; *held follows the
// press from its frame to the release wherever that happens.
bool ImageHoldButtonEx(ImTextureID normal, ImTextureID heldTexture, const ImVec2& size, bool* held, bool enabled,
                       const ImVec2& uv0, const ImVec2& uv1, int framePadding, const ImVec4& background,
                       const ImVec4& tint);
// A plain button that shows *on; inverts it when pressed.
bool ToggleSelectable(const char* label, const ImVec2& size, bool* on, int flags);

// Widgets of the same layer the program does not use today.
bool LabeledSliderFloat(const char* text, float labelWidth, float* v, float min, float max, const char* format,
                        const char* sliderLabel, float step);
bool LabeledSliderFloat2(const char* text, float labelWidth, float v[2], float min, float max,
                         const char* format, const char* secondLabel, float step);
bool LabeledSliderInt(const char* text, float labelWidth, int* v, float min, float max, const char* format,
                      const char* sliderLabel);
bool InputUInt(const char* label, unsigned* v, int step, int stepFast, int flags);
bool LabeledInputUInt(const char* text, float labelWidth, unsigned* v);
bool SwitchCheckbox(const char* label, bool* v);

// A dragged slider value cut toward zero to a whole multiple of step; the value
// unchanged when step <= 0.
float ApplySliderStep(float value, float step);

// The library's button flags for the program's flag word (GuiFlags.h).
int ToLibraryButtonFlags(int flags);

// The GL texture name as the GUI library's texture id.
inline ImTextureID ToTextureId(unsigned glName) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(glName));
}
