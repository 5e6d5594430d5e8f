/*
 * Implements immediate-mode widgets on top of Dear ImGui: each call lays out one item, reads the
 * mouse, updates the caller's value and draws, keeping no state of its own between frames. A drawn
 * button measures its rectangle at the window cursor, registers it with ItemSize and ItemAdd, runs
 * a press routine and paints last, so the picture shows this frame's result. Press routines share
 * ImGui's global hovered and active ids, the only memory that a press is in progress. The hit
 * tests plug into ButtonBehaviorEx through ItemHoverableEx, while the sliders and number inputs
 * wrap library widgets and adjust their ids, widths and values.
 */
#include "gui/Buttons.h"

#include <algorithm>
#include <cmath>

#include "core/GeometryOps.h"
#include "gui/GuiColors.h"
#include "gui/GuiFlags.h"

namespace {

// The rectangle is a copy, so the caller's stays whole. When it lies wholly outside the clip
// rectangle the result is inverted (Min beyond Max), which suits a containment test but not
// drawing.
ImRect ClipToWindow(ImRect rect, bool clip) {
    if (clip) {
        rect.ClipWith(GImGui->CurrentWindow->ClipRect);
    }
    return rect;
}

// Works on screen coordinates with half-open edges: with a touch padding of 2, a rectangle
// spanning x 10 to 20 accepts 8 <= x < 22. Without padding, two items that share an edge are
// therefore never both hit.
bool MouseInTouchRect(ImRect rect) {
    const ImGuiContext& g = *GImGui;
    rect.Expand(g.Style.TouchExtraPadding);
    const ImVec2 p = g.IO.MousePos;
    return p.x >= rect.Min.x && p.x < rect.Max.x && p.y >= rect.Min.y && p.y < rect.Max.y;
}

// A negative value selects the style's padding; 0 is a real choice and gives no frame at all
// around the image.
ImVec2 Padding(int framePadding) {
    if (framePadding >= 0) {
        return ImVec2(static_cast<float>(framePadding), static_cast<float>(framePadding));
    }
    return ImGui::GetStyle().FramePadding;
}

// Being held counts only while the mouse is still over the item. Dragging off a pressed button
// returns it to its resting colour, which matches that a release out there does not press it.
ImU32 FrameColour(bool hovered, bool held, const ImVec4& otherwise) {
    if (hovered && held) {
        return GetAppColorU32(GuiColor::ButtonActive);
    }
    if (hovered) {
        return GetAppColorU32(GuiColor::ButtonHovered);
    }
    return ImGui::GetColorU32(otherwise);
}

// Keeps the corner radius within the thinner padding, so that the rounding does not cut into the
// image area: padding (4, 3) with a style rounding of 5 gives 3, and padding 0 gives square
// corners.
float FrameRoundingFor(const ImVec2& pad) {
    return std::clamp(std::min(pad.x, pad.y), 0.0f, ImGui::GetStyle().FrameRounding);
}

// The id the image buttons share: "#image" under the texture id.
ImGuiID ImageId(ImGuiWindow* window, ImTextureID texture) {
    // The texture is the only thing that tells one image button from another here. Two buttons
    // with the same texture at the same level of the id stack get the same id and react together,
    // unless the caller pushes an id of its own around them.
    ImGui::PushID(texture);
    const ImGuiID id = window->GetID("#image");
    ImGui::PopID();
    return id;
}

// The item of an image button: its id, padding, whole rectangle and image
// rectangle; laid out and registered by Add.
struct ImageItem {
    ImGuiID id = 0;
    ImVec2 pad;
    ImRect bb, image;

    // Reads the cursor, so it must run before Add, whose ItemSize moves it. With the cursor at
    // (100, 50), a size of 32 x 32 and padding 4, bb is (100, 50) to (140, 90) and image is (104,
    // 54) to (136, 86).
    ImageItem(ImGuiWindow* window, ImTextureID texture, const ImVec2& size, int framePadding)
        : id(ImageId(window, texture)), pad(Padding(framePadding)) {
        const ImVec2 pos = window->DC.CursorPos;
        bb = ImRect(pos, ImVec2(pos.x + size.x + 2 * pad.x, pos.y + size.y + 2 * pad.y));
        image = ImRect(ImVec2(pos.x + pad.x, pos.y + pad.y), ImVec2(pos.x + pad.x + size.x, pos.y + pad.y + size.y));
    }
    // ItemSize comes first and unconditionally, so a clipped item still takes its space and the
    // layout does not jump while scrolling. A false result means the item is clipped, and the
    // caller must stop there.
    bool Add() const {
        ImGui::ItemSize(bb);
        return ImGui::ItemAdd(bb, id);
    }
    // The frame (invisible unless hovered when the background is), the
    // background under the image, then the image.
    void Draw(ImGuiWindow* window, bool hovered, bool held, ImTextureID texture, const ImVec2& uv0, const ImVec2& uv1,
              const ImVec4& background, const ImVec4& tint) const {
        ImGui::RenderFrame(bb.Min, bb.Max, FrameColour(hovered, held, background), true, FrameRoundingFor(pad));
        // A fully transparent background adds no rectangle to the draw list.
        if (background.w > 0.0f) {
            window->DrawList->AddRectFilled(image.Min, image.Max, ImGui::GetColorU32(background));
        }
        window->DrawList->AddImage(texture, image.Min, image.Max, uv0, uv1, ImGui::GetColorU32(tint));
    }
};

}  // namespace

ImRect FramedLabelRect(const ImVec2& labelSize, const ImVec2& sizeArg, int flags) {
    const ImGuiWindow* window = GImGui->CurrentWindow;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 pos = window->DC.CursorPos;
    // Moves the frame down just far enough for its text to meet the baseline of what is already on
    // the line: a baseline offset of 6 with a vertical frame padding of 3 moves it by 3. If the
    // padding is already as large, nothing moves. Only the local position changes, not the
    // window's cursor.
    if ((flags & kGuiButtonAlignTextBaseLine) != 0 && style.FramePadding.y < window->DC.CurrLineTextBaseOffset) {
        pos.y += window->DC.CurrLineTextBaseOffset - style.FramePadding.y;
    }
    // CalcItemSize takes each component separately: positive is used as given, 0 falls back to the
    // label size plus padding, and negative is measured back from the right or bottom edge of the
    // content region.
    const ImVec2 size = ImGui::CalcItemSize(sizeArg, labelSize.x + 2 * style.FramePadding.x,
                                            labelSize.y + 2 * style.FramePadding.y);
    return ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
}

void MakeActiveItem(ImGuiID id, const ImRect& bb) {
    ImGuiContext& g = *GImGui;
    ImGui::SetActiveID(id, g.CurrentWindow);
    ImGui::FocusWindow(g.CurrentWindow);
    // The offset is relative to the item's corner: a click at (115, 60) on an item starting at
    // (100, 50) stores (15, 10).
    g.ActiveIdClickOffset = ImVec2(g.IO.MousePos.x - bb.Min.x, g.IO.MousePos.y - bb.Min.y);
}

// Runs in two stages: mouse events over the item first, then the upkeep of an active press
// wherever the mouse is. The hover result comes from the caller, so a custom shape works here too.
PressHold PressAndHoldBehavior(const ImRect& bb, ImGuiID id, bool hovered) {
    ImGuiContext& g = *GImGui;
    PressHold result;
    result.hovered = hovered;
    if (hovered) {
        ImGui::SetHoveredID(id);
        // The press is reported on the way down, not on release. If the button goes down and up
        // within one frame, pressed and released are both set and held stays false.
        if (g.IO.MouseClicked[0]) {
            MakeActiveItem(id, bb);
            result.pressed = true;
        }
        // Reported for a release over the item without checking that the press began here; only
        // the clearing below depends on this item being active.
        if (g.IO.MouseReleased[0]) {
            result.released = true;
            if (g.ActiveId == id) {
                ImGui::ClearActiveID();
            }
        }
    }
    // Reached with the mouse outside the item too, which is how a press survives being dragged
    // off. ImGui drops an active id that is not kept alive during a frame, so KeepAliveID must run
    // each frame. A release elsewhere ends the press here without setting released.
    if (g.ActiveId == id) {
        ImGui::KeepAliveID(id);
        result.held = g.IO.MouseDown[0];
        if (!result.held) {
            ImGui::ClearActiveID();
        }
    }
    return result;
}

// Flags without a row in the table are dropped, among them kGuiButtonDisabled and
// kGuiButtonAlignTextBaseLine; callers must act on those themselves, as ToggleSelectable does.
int ToLibraryButtonFlags(int flags) {
    struct Pair {
        int ours;
        int library;
    };
    static constexpr Pair kMap[] = {
        {kGuiButtonRepeat, ImGuiButtonFlags_Repeat},
        {kGuiButtonPressedOnClickRelease, ImGuiButtonFlags_PressedOnClickRelease},
        {kGuiButtonPressedOnClick, ImGuiButtonFlags_PressedOnClick},
        {kGuiButtonPressedOnRelease, ImGuiButtonFlags_PressedOnRelease},
        {kGuiButtonPressedOnDoubleClick, ImGuiButtonFlags_PressedOnDoubleClick},
        {kGuiButtonFlattenChilds, ImGuiButtonFlags_FlattenChildren},
        {kGuiButtonAllowOverlapMode, ImGuiButtonFlags_AllowItemOverlap},
        {kGuiButtonNoKeyModifiers, ImGuiButtonFlags_NoKeyModifiers},
    };
    int result = 0;
    for (const Pair& p : kMap) {
        if ((flags & p.ours) != 0) {
            result |= p.library;
        }
    }
    return result;
}

// Clips before the touch padding is added, so the padded area may reach slightly past the clip
// rectangle.
bool HitTestRect(const ImVec2& min, const ImVec2& max, bool clipToWindow) {
    return MouseInTouchRect(ClipToWindow(ImRect(min, max), clipToWindow));
}

// Moves the mouse into coordinates centred on the ellipse, with half axes a and b. In a 100 x 60
// rectangle these are 50 and 30, so a point (45, 25) from the centre misses although the rectangle
// contains it.
bool HitTestEllipse(const ImVec2& min, const ImVec2& max, bool clipToWindow) {
    const float a = (max.x - min.x) * 0.5f;
    const float b = (max.y - min.y) * 0.5f;
    const ImVec2 p = ImGui::GetIO().MousePos;
    if (!PointInEllipse(a, b, p.x - (min.x + a), p.y - (min.y + b))) {
        return false;
    }
    // The ellipse test knows nothing of clipping, so the rectangle test adds it. Touch padding
    // cannot enlarge the target beyond the ellipse, because both tests must pass.
    return HitTestRect(min, max, clipToWindow);
}

// Each check can only refuse, and the caller's shape test runs after the cheap id and window
// checks. The caller must call SetHoveredID itself when it accepts the result.
bool ItemHoverableEx(const ImRect& bb, ImGuiID id, bool flattenChildren, const HitTestFn& hitTest) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    // The first item to claim the hover in a frame keeps it, unless it declared that others may
    // overlap it.
    if (g.HoveredId != 0 && g.HoveredId != id && !g.HoveredIdAllowOverlap) {
        return false;
    }
    ImGuiWindow* hoveredRoot = g.HoveredWindow != nullptr ? g.HoveredWindow->RootWindow : nullptr;
    // With flattenChildren, a mouse over another window under the same root still counts. With no
    // hovered window hoveredRoot is null, matches no root, and the test fails.
    if (g.HoveredWindow != window && !(flattenChildren && hoveredRoot == window->RootWindow)) {
        return false;
    }
    // While another item is being pressed or dragged, this one does not light up under the passing
    // mouse.
    if (g.ActiveId != 0 && g.ActiveId != id && !g.ActiveIdAllowOverlap) {
        return false;
    }
    if (!hitTest(bb.Min, bb.Max, true)) {
        return false;
    }
    // A modal or popup that has the focus blocks everything beneath it.
    ImGuiWindow* focusedRoot = g.NavWindow != nullptr ? g.NavWindow->RootWindow : nullptr;
    // WasActive skips a popup that was not shown in the previous frame, so a closed one that still
    // has the focus does not block.
    if (focusedRoot != nullptr && focusedRoot->WasActive && focusedRoot != hoveredRoot &&
        (focusedRoot->Flags & (ImGuiWindowFlags_Modal | ImGuiWindowFlags_Popup)) != 0) {
        return false;
    }
    return true;
}

// Press modes may be combined. Click-and-release spans several frames: the click makes the item
// active, and the release is judged in the active block further down. The other modes decide
// within the frame of their event.
bool ButtonBehaviorEx(const ImRect& bb, ImGuiID id, bool* outHovered, bool* outHeld, int flags,
                      const HitTestFn& hitTest) {
    ImGuiContext& g = *GImGui;
    if ((flags & kGuiButtonDisabled) != 0) {
        if (outHovered != nullptr) {
            *outHovered = false;
        }
        if (outHeld != nullptr) {
            *outHeld = false;
        }
        // An item disabled in the middle of a press must give up the active id, or it would go on
        // blocking the other items.
        if (g.ActiveId == id) {
            ImGui::ClearActiveID();
        }
        return false;
    }
    constexpr int kPressModes = kGuiButtonPressedOnClickRelease | kGuiButtonPressedOnClick |
                                kGuiButtonPressedOnRelease | kGuiButtonPressedOnDoubleClick;
    // With no press mode given, the item acts as an ordinary click-and-release button.
    if ((flags & kPressModes) == 0) {
        flags |= kGuiButtonPressedOnClickRelease;
    }
    const bool repeat = (flags & kGuiButtonRepeat) != 0;
    // Uses the previous frame's duration because the current one is already reset to a negative
    // value on the release frame, which is when this is needed.
    const bool longHeld = g.IO.MouseDownDurationPrev[0] >= g.IO.KeyRepeatDelay;
    bool pressed = false;
    bool hovered = ItemHoverableEx(bb, id, (flags & kGuiButtonFlattenChilds) != 0, hitTest);
    if (hovered) {
        ImGui::SetHoveredID(id);
        const bool modifiers = g.IO.KeyCtrl || g.IO.KeyShift || g.IO.KeyAlt;
        // Holding Ctrl, Shift or Alt makes the item ignore new mouse events, but it stays hovered,
        // and a press already under way is still handled below.
        if (!((flags & kGuiButtonNoKeyModifiers) != 0 && modifiers)) {
            if ((flags & kGuiButtonPressedOnClickRelease) != 0 && g.IO.MouseClicked[0]) {
                MakeActiveItem(id, bb);
            }
            // These modes are complete at the click, so the active id is cleared at once and no
            // release is awaited. The window still has to be focused by hand, since MakeActiveItem
            // is not what ends this path.
            if (((flags & kGuiButtonPressedOnClick) != 0 && g.IO.MouseClicked[0]) ||
                ((flags & kGuiButtonPressedOnDoubleClick) != 0 && g.IO.MouseDoubleClicked[0])) {
                pressed = true;
                ImGui::ClearActiveID();
                ImGui::FocusWindow(g.CurrentWindow);
            }
            if ((flags & kGuiButtonPressedOnRelease) != 0 && g.IO.MouseReleased[0]) {
                // A repeating button held past the repeat delay has already fired, so letting go
                // must not add one more press.
                if (!(repeat && longHeld)) {
                    pressed = true;
                }
                ImGui::ClearActiveID();
            }
            // IsMouseClicked with repeat is also true on the first click; requiring a duration
            // above 0 leaves that frame out. The item must be active, and in this function only
            // click-and-release mode makes it so.
            if (repeat && g.ActiveId == id && g.IO.MouseDownDuration[0] > 0.0f && ImGui::IsMouseClicked(0, true)) {
                pressed = true;
            }
        }
    }
    bool held = false;
    // Runs whether or not the item is hovered, so a release outside ends the press without
    // counting as one.
    if (g.ActiveId == id) {
        ImGui::KeepAliveID(id);
        if (g.IO.MouseDown[0]) {
            held = true;
        } else {
            // With a repeat delay of 0.25 s, a repeating button let go after 0.1 s presses once
            // here, while one held for 1 s has had its presses from the repeat branch and gets
            // none.
            if (hovered && (flags & kGuiButtonPressedOnClickRelease) != 0 && !(repeat && longHeld)) {
                pressed = true;
            }
            ImGui::ClearActiveID();
        }
    }
    // An item drawn later, on top, claims the hover after this one has run, so last frame's owner
    // is consulted. If that was another item, this one reports nothing for the frame. The check
    // comes last so that the active id is still maintained above.
    if ((flags & kGuiButtonAllowOverlapMode) != 0 && hovered && g.HoveredIdPreviousFrame != 0 &&
        g.HoveredIdPreviousFrame != id) {
        hovered = held = pressed = false;
    }
    if (outHovered != nullptr) {
        *outHovered = hovered;
    }
    if (outHeld != nullptr) {
        *outHeld = held;
    }
    return pressed;
}

bool ImageButtonEx(ImTextureID texture, const ImVec2& size, const ImVec2& uv0, const ImVec2& uv1,
                   int framePadding, const ImVec4& background, const ImVec4& tint) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    const ImageItem item(window, texture, size, framePadding);
    if (!item.Add()) {
        return false;
    }
    bool hovered = false;
    bool held = false;
    // Flags of 0 give the library's default, a left click released over the item.
    const bool pressed = ImGui::ButtonBehavior(item.bb, item.id, &hovered, &held, 0);
    item.Draw(window, hovered, held, texture, uv0, uv1, background, tint);
    return pressed;
}

// state may be null, in which case the widget is a plain button with an image and a label. The
// image is placed from imageSize and the clickable frame from buttonSize, so buttonSize must leave
// room for both image and label.
bool ImageToggleEx(const char* label, ImTextureID texture, const ImVec2& imageSize, const ImVec2& buttonSize,
                   bool* state, const ImVec2& uv0, const ImVec2& uv1, int framePadding,
                   const ImVec4& background, const ImVec4& tint, const IntHitTestFn& hitTest) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = window->GetID(label);
    // The last argument leaves text after "##" out of the measurement, while the id above is made
    // from the whole label. Buttons with the same visible text can thus be told apart.
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 size = ImGui::CalcItemSize(buttonSize, labelSize.x + 2 * style.FramePadding.x,
                                            labelSize.y + 2 * style.FramePadding.y);
    const ImVec2 pad = Padding(framePadding);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + buttonSize.x + 2 * pad.x, pos.y + buttonSize.y + 2 * pad.y));
    const ImRect image(ImVec2(pos.x + pad.x, pos.y + pad.y),
                       ImVec2(pos.x + pad.x + imageSize.x, pos.y + pad.y + imageSize.y));
    const ImVec2 labelMin(image.Max.x + style.ItemInnerSpacing.x, pos.y + pad.y);
    const ImVec2 labelMax(pos.x + pad.x + size.x, pos.y + pad.y + size.y);
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id)) {
        return false;
    }
    // Adapts the int result to the bool the press logic expects. The capture by reference is sound
    // because test is not used after this call returns.
    const HitTestFn test = [&hitTest](const ImVec2& min, const ImVec2& max, bool clip) {
        return hitTest(min, max, clip) != 0;
    };
    bool hovered = false;
    bool held = false;
    const bool pressed = ButtonBehaviorEx(bb, id, &hovered, &held, 0, test);
    if (pressed && state != nullptr) {
        *state = !*state;
    }
    ImGui::RenderFrame(bb.Min, bb.Max, FrameColour(hovered, held, background), true, FrameRoundingFor(pad));
    if (background.w > 0.0f) {
        window->DrawList->AddRectFilled(bb.Min, bb.Max, ImGui::GetColorU32(background));
    }
    window->DrawList->AddImage(texture, image.Min, image.Max, uv0, uv1, ImGui::GetColorU32(tint));
    // The label starts to the right of the image, always left-aligned, with only its vertical
    // alignment taken from the style; bb cuts off what does not fit.
    ImGui::RenderTextClipped(labelMin, labelMax, label, nullptr, &labelSize, ImVec2(0.0f, style.ButtonTextAlign.y),
                             &bb);
    return pressed;
}

// Supplies the rectangle test, so the corners of the button react too.
bool ImageToggleRect(const char* label, ImTextureID texture, const ImVec2& imageSize, const ImVec2& buttonSize,
                     bool* state, const ImVec2& uv0, const ImVec2& uv1, int framePadding,
                     const ImVec4& background, const ImVec4& tint) {
    return ImageToggleEx(label, texture, imageSize, buttonSize, state, uv0, uv1, framePadding, background, tint,
                         [](const ImVec2& a, const ImVec2& b, bool c) { return HitTestRect(a, b, c) ? 1 : 0; });
}

// Supplies the ellipse test over the whole padded button, label included, not over the image
// alone.
bool ImageToggleRound(const char* label, ImTextureID texture, const ImVec2& imageSize,
                      const ImVec2& buttonSize, bool* state, const ImVec2& uv0, const ImVec2& uv1,
                      int framePadding, const ImVec4& background, const ImVec4& tint) {
    return ImageToggleEx(label, texture, imageSize, buttonSize, state, uv0, uv1, framePadding, background, tint,
                         [](const ImVec2& a, const ImVec2& b, bool c) { return HitTestEllipse(a, b, c) ? 1 : 0; });
}

bool ImageHoldButtonEx(ImTextureID normal, ImTextureID heldTexture, const ImVec2& size, bool* held, bool enabled,
                       const ImVec2& uv0, const ImVec2& uv1, int framePadding, const ImVec4& background,
                       const ImVec4& tint) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    // The id comes from the normal texture even while heldTexture is shown. Taking it from the
    // displayed one would change the id in the middle of a press and lose the active item.
    const ImageItem item(window, normal, size, framePadding);
    if (!item.Add()) {
        return false;
    }
    // Starts with all fields false, so a disabled button writes false to *held and draws at rest.
    // held itself must not be null.
    PressHold behaviour;
    if (!enabled) {
        // Ends a press that was under way when the button became disabled, so it does not carry on
        // once enabled again.
        if (GImGui->ActiveId == item.id) {
            ImGui::ClearActiveID();
        }
    } else {
        behaviour = PressAndHoldBehavior(item.bb, item.id, ImGui::ItemHoverable(item.bb, item.id));
    }
    *held = behaviour.held;
    item.Draw(window, behaviour.hovered, behaviour.held, behaviour.held ? heldTexture : normal, uv0, uv1, background,
              tint);
    // Both edges return true; *held tells them apart, being true on an ordinary press frame and
    // false on the release.
    return behaviour.pressed || behaviour.released;
}

bool ToggleSelectable(const char* label, const ImVec2& sizeArg, bool* on, int flags) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = window->GetID(label);
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    // Must come before ItemSize, which moves the cursor this rectangle is measured from.
    const ImRect bb = FramedLabelRect(labelSize, sizeArg, flags);
    // Passing the frame padding tells the line where this item's text baseline lies, so that later
    // items on the line can align with it.
    ImGui::ItemSize(bb.GetSize(), style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, id)) {
        return false;
    }
    bool hovered = false;
    bool held = false;
    bool pressed = false;
    // The flag conversion drops the disabled bit, so it is tested here. A disabled item keeps its
    // space and still shows *on, but gets no hover colour and cannot be toggled.
    if ((flags & kGuiButtonDisabled) == 0) {
        pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ToLibraryButtonFlags(flags));
    }
    if (pressed && on != nullptr) {
        *on = !*on;
    }
    // Read after the toggle, so the new state is drawn in the frame of the press. An item that is
    // on keeps the active colour even while hovered.
    const bool isOn = on != nullptr && *on;
    ImU32 colour = GetAppColorU32(GuiColor::Button);
    if (isOn || (hovered && held)) {
        colour = GetAppColorU32(GuiColor::ButtonActive);
    } else if (hovered) {
        colour = GetAppColorU32(GuiColor::ButtonHovered);
    }
    ImGui::RenderFrame(bb.Min, bb.Max, colour, true, style.FrameRounding);
    const ImVec2 textMin(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y);
    const ImVec2 textMax(bb.Max.x - style.FramePadding.x, bb.Max.y - style.FramePadding.y);
    ImGui::RenderTextClipped(textMin, textMax, label, nullptr, &labelSize, style.ButtonTextAlign, &bb);
    return pressed;
}

float ApplySliderStep(float value, float step) {
    // Written as a negation so that a NaN step also returns the value unchanged.
    if (!(step > 0.0f)) {
        return value;
    }
    // With a step of 2.5, 7.8 becomes 3 steps, 7.5, and -7.8 becomes -7.5; rounding down would
    // have given -10.
    return std::trunc(value / step) * step;
}

namespace {
// The text of a labelled slider, then the next item at labelWidth.
void LabelThenColumn(const char* text, float labelWidth) {
    ImGui::TextUnformatted(text);
    // The offset is measured from the window's left side, not from the end of the text, so sliders
    // with labels of different lengths line up in one column.
    ImGui::SameLine(labelWidth, 0.0f);
}
}  // namespace

bool LabeledSliderFloat(const char* text, float labelWidth, float* v, float min, float max, const char* format,
                        const char* sliderLabel, float step) {
    // The value's address makes the id, so several sliders may share a sliderLabel. This push and
    // the item width below must each be popped before returning.
    ImGui::PushID(v);
    LabelThenColumn(text, labelWidth);
    // Measured after the label, so it is the width left on the line: 300 available gives a 230
    // wide slider, with the rest for the label ImGui draws to its right.
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - 70);
    // NoRoundToFormat keeps the display format from rounding the value first, so the step is
    // applied to the raw slider position.
    const bool changed = ImGui::SliderFloat(sliderLabel, v, min, max, format, ImGuiSliderFlags_NoRoundToFormat);
    if (changed) {
        *v = ApplySliderStep(*v, step);
    }
    ImGui::PopItemWidth();
    ImGui::PopID();
    return changed;
}

bool LabeledSliderFloat2(const char* text, float labelWidth, float v[2], float min, float max,
                         const char* format, const char* secondLabel, float step) {
    LabelThenColumn(text, labelWidth);
    // Taken once before the loop, so both sliders get the same width: 300 available gives 110
    // each.
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x * 0.5f - 40);
    bool changed = false;
    const char* labels[2] = {" ", secondLabel};
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            ImGui::SameLine();
        }
        // Each element's own address tells the two sliders apart, whatever their labels are.
        ImGui::PushID(&v[i]);
        if (ImGui::SliderFloat(labels[i], &v[i], min, max, format, ImGuiSliderFlags_NoRoundToFormat)) {
            v[i] = ApplySliderStep(v[i], step);
            changed = true;
        }
        ImGui::PopID();
    }
    ImGui::PopItemWidth();
    return changed;
}

// The float limits are cut toward zero, so 2.9 becomes 2 and -2.9 becomes -2; they must fit in an
// int.
bool LabeledSliderInt(const char* text, float labelWidth, int* v, float min, float max, const char* format,
                      const char* sliderLabel) {
    ImGui::PushID(v);
    LabelThenColumn(text, labelWidth);
    ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - 70);
    const bool changed =
        ImGui::SliderInt(sliderLabel, v, static_cast<int>(min), static_cast<int>(max), format);
    ImGui::PopItemWidth();
    ImGui::PopID();
    return changed;
}

bool InputUInt(const char* label, unsigned* v, int step, int stepFast, int flags) {
    // Negative steps are treated as 0, since a direct conversion to unsigned would turn -1 into a
    // huge step.
    const unsigned s = step > 0 ? static_cast<unsigned>(step) : 0;
    const unsigned sf = stepFast > 0 ? static_cast<unsigned>(stepFast) : 0;
    // A null step makes InputScalar leave out its plus and minus buttons. kGuiInputRightAlign is
    // the program's own bit and is removed; the remaining bits go to the library as they are.
    return ImGui::InputScalar(label, ImGuiDataType_U32, v, s > 0 ? &s : nullptr, sf > 0 ? &sf : nullptr, "%u",
                              flags & ~kGuiInputRightAlign);
}

bool LabeledInputUInt(const char* text, float labelWidth, unsigned* v) {
    LabelThenColumn(text, labelWidth);
    ImGui::PushID(v);
    // Steps of 0 give a bare number field without buttons.
    const bool changed = InputUInt("", v, 0, 0, 0);
    ImGui::PopID();
    return changed;
}

bool SwitchCheckbox(const char* label, bool* v) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return false;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = window->GetID(label);
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pos = window->DC.CursorPos;
    // With frame padding (4, 3) and 13 pixel text the box is 48 x 19. A label with no visible text
    // still measures one line high, so the box keeps its height.
    const ImRect box(pos, ImVec2(pos.x + 40 + 2 * style.FramePadding.x, pos.y + labelSize.y + 2 * style.FramePadding.y));
    // A label that is wholly hidden behind "##" has width 0 and then adds no gap either.
    const float labelGap = labelSize.x > 0 ? style.ItemInnerSpacing.x + labelSize.x : 0.0f;
    const ImRect total(box.Min, ImVec2(box.Max.x + labelGap, box.Max.y));
    ImGui::ItemSize(total, style.FramePadding.y);
    if (!ImGui::ItemAdd(total, id)) {
        return false;
    }
    bool hovered = false;
    bool held = false;
    // Tests the box and label together, so a click on the text toggles the switch as well. v must
    // not be null.
    const bool pressed = ImGui::ButtonBehavior(total, id, &hovered, &held, 0);
    if (pressed) {
        *v = !*v;
    }
    const int slot = (hovered && held) ? GuiColor::FrameBgActive : hovered ? GuiColor::FrameBgHovered : GuiColor::FrameBg;
    ImGui::RenderFrame(box.Min, box.Max, GetAppColorU32(slot), true, style.FrameRounding);
    if (*v) {
        // A sixth of the shorter side, cut to whole pixels and at least 1: a 48 x 19 box gives 3.
        const float inset = std::max(1.0f, static_cast<float>(static_cast<int>(std::min(box.GetWidth(), box.GetHeight()) / 6)));
        window->DrawList->AddRectFilled(ImVec2(box.Min.x + inset, box.Min.y + inset),
                                        ImVec2(box.Max.x - inset, box.Max.y - inset), GetAppColorU32(GuiColor::CheckMark),
                                        style.FrameRounding);
        // The arc sits at the box's own left edge (the historic fixed screen x
        // put it outside any box not at the window's left).
        const ImVec2 centre(box.Min.x + 10, (box.Min.y + box.Max.y) * 0.5f);
        // Screen y grows downward, so the arc runs from the bottom through the right side to the
        // top, and it is stroked open, without a closing line.
        window->DrawList->PathArcTo(centre, 0.9f * box.GetHeight(), IM_PI / 2, -IM_PI / 2, 16);
        window->DrawList->PathStroke(GetAppColorU32(GuiColor::DialGagueColor1), 0, 5.0f);
    }
    if (labelSize.x > 0) {
        ImGui::RenderText(ImVec2(box.Max.x + style.ItemInnerSpacing.x, box.Min.y + style.FramePadding.y), label);
    }
    return pressed;
}
