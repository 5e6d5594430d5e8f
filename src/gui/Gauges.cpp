/*
 * Draws the machine panel's instruments directly into the window's draw list and handles the mouse
 * for those that can be operated. The gauges, the joystick and the pin grid first reserve their
 * rectangle as one library item and stop if it is clipped away; they then turn values into
 * fractions of their range and those into pixels or angles. Input for the joystick and the grid
 * goes through the program's own button behaviours, with the hit area passed in as a function. The
 * meaning of the result differs: drawn, hit, changed, held, or a number. Most values stay with the
 * caller, but the numeric keyboard keeps its text here between frames.
 */
#include "gui/Gauges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/GeometryOps.h"
#include "gui/Buttons.h"
#include "gui/GuiColors.h"
#include "gui/GuiFlags.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Where value v stands between min and max as a fraction; 0 for an empty range.
float Fraction(float v, float min, float max) {
    // The result is not limited to 0 to 1: between 10 and 20, 15 gives 0.5 and 25 gives 1.5.
    // Callers that need a limit clamp the value first. A reversed range counts as empty.
    const float span = max - min;
    return span > 0.0f ? (v - min) / span : 0.0f;
}

// The format must take exactly one double. Text beyond 63 characters is cut.
std::string FormatValue(const char* format, float value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

// Text placed in a box by alignment, not clipped.
void TextAligned(ImDrawList* list, const ImVec2& min, const ImVec2& max, const char* text, const ImVec2& align,
                 ImU32 colour) {
    // The free space is shared out by align: a text 40 wide in a box of 100 starts 30 from the
    // left at 0.5. If the text is larger than the box, the free space is negative and the text
    // sticks out.
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 pos(min.x + (max.x - min.x - size.x) * align.x, min.y + (max.y - min.y - size.y) * align.y);
    list->AddText(pos, colour, text);
}

ImU32 TextColour() { return GetAppColorU32(GuiColor::Text); }

// Reserves size at the cursor as one item under the id of `label`, in a window
// that draws its items; null when skipped or clipped away.
ImGuiWindow* ReserveLabelled(const char* label, const ImVec2& size, ImRect& bb);

// Reserves size at the cursor as one item; false when clipped away.
bool Reserve(const ImVec2& size, ImGuiID id, float textOffset, ImRect& bb) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    bb = ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // ItemSize moves the layout cursor before ItemAdd tests for clipping, so what follows keeps
    // its place even when this item is not drawn.
    ImGui::ItemSize(bb, textOffset);
    return ImGui::ItemAdd(bb, id);
}

ImGuiWindow* ReserveLabelled(const char* label, const ImVec2& size, ImRect& bb) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // SkipItems is tested first, so in a collapsed window nothing is reserved and bb is left
    // untouched.
    if (window->SkipItems || !Reserve(size, window->GetID(label), 0.0f, bb)) {
        return nullptr;
    }
    return window;
}

}  // namespace

// The corners lie on a circle at angle and at 120 and 240 degrees from it; -0.5 and 0.866 are the
// cosine and sine of 120 degrees. The first corner is the tip: 0 points right and, as y grows
// downward, a quarter turn points down.
void AddTriangleMarker(ImGuiWindow* window, const ImVec2& centre, float radius, float angle, ImU32 colour) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const ImVec2 a(centre.x + radius * c, centre.y + radius * s);
    const ImVec2 b(centre.x + radius * (-0.5f * c - 0.866f * s), centre.y + radius * (-0.5f * s + 0.866f * c));
    const ImVec2 d(centre.x + radius * (-0.5f * c + 0.866f * s), centre.y + radius * (-0.5f * s - 0.866f * c));
    window->DrawList->AddTriangleFilled(a, b, d, colour);
}

void Indicator(const char* label, const ImVec4& onColour, const ImVec2& sizeArg, bool on, int flags) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = window->GetID(label);
    // The last argument leaves out what follows "##", so that part can make the id unique without
    // widening the lamp.
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
    const ImRect bb = FramedLabelRect(labelSize, sizeArg, flags);
    ImGui::ItemSize(bb.GetSize(), style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, id)) {
        return;
    }
    ImGui::RenderFrame(bb.Min, bb.Max, on ? PackStyled(onColour) : GetAppColorU32(GuiColor::IndicatorOffColor), true,
                       style.FrameRounding);
    // RenderTextClipped takes its colour from the style, so the text colour is pushed around it
    // and popped straight after.
    PushAppColor(GuiColor::Text, GetAppColor(on ? GuiColor::IndicatorOnTextColor : GuiColor::IndicatorOffTextColor));
    ImGui::RenderTextClipped(ImVec2(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y),
                             ImVec2(bb.Max.x - style.FramePadding.x, bb.Max.y - style.FramePadding.y), label, nullptr,
                             &labelSize, style.ButtonTextAlign, &bb);
    PopAppColor();
}

void Indicator(const std::string& label, const ImVec4& onColour, const ImVec2& size, bool on, int flags) {
    Indicator(label.c_str(), onColour, size, on, flags);
}

// Finds how many ticks to advance from one label to the next. With a text height of 20 the labels
// need 22 pixels; ticks 5 pixels apart give 22 / 5 = 4.4, rounded up to 5.
int TickLabelEvery(float tickSpacing, float textHeight) {
    // Labels closer than a text line run into one another.
    const float least = 1.1f * textHeight;
    // Written as a negated comparison so that a NaN is caught here too.
    if (!(textHeight > 0.0f))
        return 1;
    // Ticks that stand on one another (a scale squeezed to nothing) get the
    // one label of the first.
    if (!(tickSpacing > 0.0f))
        return kMostTickLabelEvery;
    if (tickSpacing >= least)
        return 1;
    // The limit is applied while the number is still a float, so a tiny spacing cannot overflow
    // the conversion to int.
    return static_cast<int>(std::min(static_cast<float>(kMostTickLabelEvery), std::ceil(least / tickSpacing)));
}

// Widens the stride until it divides the intervals, so that the last tick gets a label as well as
// the first. With 10 intervals and at least 3 ticks per label, 3 and 4 do not divide evenly and 5
// does, which labels ticks 0, 5 and 10.
int TickLabelStride(int intervals, float tickSpacing, float textHeight) {
    const int least = TickLabelEvery(tickSpacing, textHeight);
    for (int stride = least; stride <= intervals; ++stride) {
        if (intervals % stride == 0)
            return stride;
    }
    // Reached when there are fewer intervals than least. If least is above 1, the returned stride
    // exceeds the number of intervals, and the first tick alone is labelled.
    return least <= 1 ? 1 : kMostTickLabelEvery;
}

bool VerticalGauge(const char* format, const std::vector<float>& values, float min, float max, const ImVec2& size,
                   float tickStep) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems || values.empty()) {
        return false;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float first = values[0];
    // The lower limit is tested first, so min wins if the range is reversed.
    const float clamped = min > first ? min : std::min(max, first);
    const std::string text = FormatValue(format, first);
    const float th = ImGui::CalcTextSize(text.c_str()).y;
    // The cursor is read before Reserve, which moves it on.
    const ImVec2 cursor = window->DC.CursorPos;
    // The scale is a quarter of the width, set 4 pixels left of the middle: for a width of 100 it
    // runs from 33.5 to 58.5.
    const float w = 0.25f * size.x;
    const float x0 = cursor.x + (size.x - w) * 0.5f - 4;
    const float x1 = x0 + w;
    const float y0 = cursor.y + 5 * style.FramePadding.y;
    // Below the scale, the value's text is centred in its own room, which is
    // tall enough that the half of the bottom label hanging below the scale
    // stays clear of it.
    const float valueRoom = std::max(5 * style.FramePadding.y, th + 4.0f);
    // With a height of 200, text 16 high and a frame padding of 4, the room is 20, so the scale
    // runs from 20 down to 164.
    const float y1 = cursor.y + size.y - th - valueRoom;
    ImRect bb;
    if (!Reserve(size, window->GetID(format), 0.0f, bb)) {
        return false;
    }
    ImDrawList* list = window->DrawList;
    const ImU32 border = GetAppColorU32(GuiColor::GagueBorderColor);
    const ImU32 slider = GetAppColorU32(GuiColor::GagueSliderColor);
    list->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), border, 0.0f, 0, 1.0f);
    // Screen y grows downward, so min lies at y1 and max at y0. The outer std::min holds values
    // below the range at the bottom line.
    auto yOf = [&](float v) { return std::min(y1, y1 - Fraction(v, min, max) * (y1 - y0)); };

    // A step of 0 or less, or an empty range, gives the one tick at min.
    const ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
    const bool stepping = tickStep > 0.0f && max > min;
    // Ticks stand at both ends: 0 to 100 in steps of 25 gives 4 intervals and so 5 ticks.
    const int tickCount = stepping ? static_cast<int>(std::floor((max - min) / tickStep)) + 1 : 1;
    const int labelEvery = stepping ? TickLabelStride(tickCount - 1, yOf(min) - yOf(min + tickStep), th) : 1;
    // Labels stand right of the ticks and of the pointer, whose triangle
    // reaches 9 pixels past the scale.
    const float labelX = x1 + 14;
    // The cap bounds the drawing work when the step is tiny compared with the range.
    for (int i = 0; i < std::min(tickCount, 1000); ++i) {
        const float v = min + static_cast<float>(i) * tickStep;
        const float y = yOf(v);
        list->AddLine(ImVec2(x1, y), ImVec2(x1 + 10, y), border, 1.0f);
        // The line is drawn before this test, so ticks without a label still show.
        if (i % labelEvery != 0)
            continue;
        char tick[32];
        std::snprintf(tick, sizeof tick, "%.0f", static_cast<double>(v));
        const float tickHeight = ImGui::CalcTextSize(tick).y;
        // Centred on its tick and clipped to the gauge, so a long number cannot run into a
        // neighbour.
        list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(labelX, y - tickHeight * 0.5f), TextColour(),
                      tick, nullptr, 0.0f, &clip);
    }
    const float yv = y1 - Fraction(clamped, min, max) * (y1 - y0);
    if (clamped > 0.0f) {
        list->AddRectFilled(ImVec2(x0 + 4, yv), ImVec2(x1 - 4, y1 - 1), slider);
    }
    // Centred 6 pixels right of the scale with radius 6 and turned to the left, so its tip touches
    // the edge.
    AddTriangleMarker(window, ImVec2(x1 + 6, yv), 6, kPi, slider);
    for (size_t i = 1; i < values.size(); ++i) {
        // The second to fifth values take four marker colours in turn, and later ones share the
        // last. This relies on the four slots being consecutive.
        const int slot = GuiColor::GagueMarkerColor1 + static_cast<int>(std::min<size_t>(i - 1, 3));
        const ImU32 colour = GetAppColorU32(slot);
        const float y = yOf(values[i]);
        list->AddLine(ImVec2(x0, y), ImVec2(x1 - 1, y), colour, 1.0f);
        AddTriangleMarker(window, ImVec2(x0 - 6, y), 6, 0.0f, colour);
    }
    TextAligned(list, ImVec2(x0, y1), bb.Max, text.c_str(), ImVec2(0.2f, 0.5f), TextColour());
    return true;
}

bool DialGauge(const char* label, float value, float min, float max, const ImVec2& size, const char* format,
               float split, float band) {
    ImRect bb;
    ImGuiWindow* window = ReserveLabelled(label, size, bb);
    if (window == nullptr) {
        return false;
    }
    const std::string text = FormatValue(format, value);
    const float lh = ImGui::CalcTextSize(label).y;
    const float vh = ImGui::CalcTextSize(text.c_str()).y;
    // What remains after one line for the label and 1.3 lines for the value is the dial's height,
    // limited so that a small size cannot make it negative.
    const float h = std::max(0.0f, size.y - (1.3f * vh + lh));
    // The half circle has to fit both ways. For 200 by 100 with texts 16 high, h is 63.2, less
    // than half the width, so the radius is 0.95 of it, about 60.
    const float r = size.x * 0.5f > h ? 0.95f * h : 0.45f * size.x;
    const ImVec2 centre((bb.Min.x + bb.Max.x) * 0.5f, bb.Min.y + lh + h);
    // std::clamp is undefined if its upper limit is below the lower one, so a reversed range is
    // reduced to min.
    const float v = std::clamp(value, min, std::max(min, max));
    // Measured from straight up: the start of the range gives -90 degrees, the middle 0 and the
    // end +90.
    const float angle = (Fraction(v, min, max) - 0.5f) * kPi;
    ImDrawList* list = window->DrawList;
    const ImU32 colour1 = GetAppColorU32(GuiColor::DialGagueColor1);
    // Arc angles count from the right end and, as y grows downward, negative ones lie above the
    // centre, so 0 to -kPi is the upper half.
    auto arc = [&](float from, float to, int segments, ImU32 colour) {
        list->PathArcTo(centre, r, from, to, segments);
        list->PathStroke(colour, 0, 6.0f);
    };
    if (split == 0.0f) {
        arc(0.0f, -kPi, 32, colour1);
    } else {
        // split places the middle of the second colour as a fraction of the half circle from the
        // right end, and band is its width. With 0.25 and 0.1 it spans 0.2 to 0.3 of the arc, 18
        // degrees around the spot where the pointer stands at 75% of the range.
        const float b = band * kPi / 2;
        arc(0.0f, -(split * kPi - b), 16, colour1);
        arc(-(split * kPi - b), -(split * kPi + b), 16, GetAppColorU32(GuiColor::DialGagueColor2));
        arc(-(split * kPi + b), -kPi, 32, colour1);
    }
    // The angle counts from straight up, hence the sine for x and the negative cosine for y.
    const ImVec2 tip(centre.x + 0.8f * r * std::sin(angle), centre.y - 0.8f * r * std::cos(angle));
    // A half circle at the hub and a smaller one at the tip, traced in the same direction, join
    // into one convex outline, which PathFillConvex needs.
    list->PathArcTo(centre, 0.1f * r, angle, angle + kPi, 16);
    list->PathArcTo(tip, 0.02f * r, angle - kPi, angle, 8);
    list->PathFillConvex(GetAppColorU32(GuiColor::DialGaguePointerColor));
    TextAligned(list, bb.Min, ImVec2(bb.Max.x, bb.Min.y + vh), label, ImVec2(0.5f, 0.5f), TextColour());
    TextAligned(list, ImVec2(bb.Min.x, bb.Max.y - vh), bb.Max, text.c_str(), ImVec2(0.5f, 0.5f), TextColour());
    // Unlike VerticalGauge, the result here is the hit test of the whole rectangle, not a sign
    // that the gauge was drawn.
    return HitTestRect(bb.Min, bb.Max, true);
}

bool FeedOverrideSlider(const char* label, float* value, float min, float max, const ImVec2& size,
                        const char* format) {
    ImRect bb;
    ImGuiWindow* window = ReserveLabelled(label, size, bb);
    if (window == nullptr) {
        return false;
    }
    // The formatted value serves to measure the height of the label's line and is not shown.
    const float vh = ImGui::CalcTextSize(FormatValue(format, *value).c_str()).y;
    TextAligned(window->DrawList, bb.Min, ImVec2(bb.Max.x, bb.Min.y + vh), label, ImVec2(0.5f, 0.5f), TextColour());
    // The slider's step (whole numbers, cut toward zero) is applied after the
    // library's slider, which has no step of its own.
    const bool changed =
        ImGui::SliderFloat("##feedOveride", value, min, max, "%3.f", ImGuiSliderFlags_NoRoundToFormat);
    if (changed) {
        *value = ApplySliderStep(*value, 1.0f);
    }
    return changed;
}

// Returns 1 while held outside the centre, 2 for a click on the centre and otherwise 0. If the pad
// is skipped or clipped away, held and direction keep what the caller had in them.
int JoyStick(const char* label, const char* centreLabel, const ImVec2& size, bool* held, ImVec2* direction,
             const std::function<bool()>& enabled) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) {
        return 0;
    }
    ImGuiContext& g = *GImGui;
    const ImGuiID id = window->GetID(label);
    ImRect bb;
    if (!Reserve(size, id, 0.0f, bb)) {
        return 0;
    }
    // For 200 by 200, a is 20, the radius 90 and the arrows sit 66 from the centre, which keeps
    // them inside the outer circle.
    const float a = 0.1f * size.x;
    const float radius = size.y < 0.5f * size.x ? size.y : 0.45f * size.x;
    const float ring = radius - 1.2f * a;
    const ImVec2 centre = bb.GetCenter();
    const ImVec2 mouse = g.IO.MousePos;
    const float ddx = mouse.x - centre.x;
    const float ddy = mouse.y - centre.y;
    // The lower limit avoids a division by zero when the pointer is exactly on the centre; the
    // direction is then 0, 0.
    const float length = std::max(std::sqrt(ddx * ddx + ddy * ddy), 0.001f);
    float dx = ddx / length;
    float dy = ddy / length;
    bool isHeld = false;
    bool inCentre = false;
    bool clicked = false;
    ImU32 arrowColour = GetAppColorU32(GuiColor::Joystick);
    // An empty function counts as disabled. A disabled pad is still drawn but takes no input.
    if (enabled && enabled()) {
        const PressHold pad = PressAndHoldBehavior(bb, id, ItemHoverableEx(bb, id, false, HitTestEllipse));
        const bool hovered = pad.hovered;
        clicked = pad.pressed || pad.released;
        isHeld = pad.held;
        inCentre = PointInEllipse(20, 20, ddx, ddy);
        if (hovered) {
            arrowColour = GetAppColorU32(GuiColor::ButtonHovered);
        }
    }
    if (held != nullptr) {
        *held = isHeld;
    }
    ImDrawList* list = window->DrawList;
    const ImU32 joystick = GetAppColorU32(GuiColor::Joystick);
    const ImU32 active = GetAppColorU32(GuiColor::ButtonActive);
    list->AddCircle(centre, radius, joystick, 64, 2.0f);
    list->AddCircle(centre, 0.3f * radius, joystick, 32, 2.0f);
    const ImVec2 ts = ImGui::CalcTextSize(centreLabel);
    TextAligned(list, ImVec2(centre.x - ts.x, centre.y - ts.y), ImVec2(centre.x + ts.x, centre.y + ts.y), centreLabel,
                ImVec2(0.45f, 0.45f), inCentre ? active : joystick);
    // At rest, or with the pointer in the centre, four arrows show, starting at the right and
    // going clockwise. During a hold elsewhere a single arrow follows the pointer.
    if (!isHeld || inCentre) {
        for (int i = 0; i < 4; ++i) {
            const float t = static_cast<float>(i) * kPi / 2;
            AddTriangleMarker(window, ImVec2(centre.x + ring * std::cos(t), centre.y + ring * std::sin(t)), a, t,
                              arrowColour);
        }
    } else {
        // Close to an axis the direction snaps onto it.
        if (std::fabs(dx - 1) < 0.1f && std::fabs(dy) < 0.1f) {
            // A direction of 0.996, 0.09 becomes exactly 1, 0, so a slightly slanted pull moves
            // one axis alone.
            dx = 1, dy = 0;
        } else if (std::fabs(dx + 1) < 0.1f && std::fabs(dy) < 0.1f) {
            dx = -1, dy = 0;
        } else if (std::fabs(dx) < 0.1f && std::fabs(dy - 1) < 0.1f) {
            dx = 0, dy = 1;
        } else if (std::fabs(dx) < 0.1f && std::fabs(dy + 1) < 0.1f) {
            dx = 0, dy = -1;
        }
        AddTriangleMarker(window, ImVec2(centre.x + ring * dx, centre.y + ring * dy), a, std::atan2(dy, dx), active);
    }
    // The sign of y is turned so that up is positive. This is written even when the pad is not
    // held, so callers have to look at the result or held as well.
    if (direction != nullptr) {
        *direction = ImVec2(dx, -dy);
    }
    // On the centre, a hold by itself gives 0; the 2 needs a press or release reported in the same
    // frame as the hold.
    if (inCentre) {
        return (clicked && isHeld) ? 2 : 0;
    }
    return isHeld ? 1 : 0;
}

bool GridCellHitTest(const ImVec2& min, const ImVec2& max, int rows, int cols, bool clipToWindow, int* cell) {
    ImRect test(min, max);
    // Clipping narrows the hit area alone. The cells below are computed from the full rectangle,
    // so a partly scrolled grid keeps its numbering, and cell may be set although the function
    // returns false.
    if (clipToWindow) {
        test.ClipWith(GImGui->CurrentWindow->ClipRect);
    }
    int found = -1;
    const ImVec2 p = ImGui::GetIO().MousePos;
    if (rows > 0 && cols > 0) {
        const float cw = (max.x - min.x) / static_cast<float>(cols);
        const float ch = (max.y - min.y) / static_cast<float>(rows);
        for (int r = 0; r < rows && found < 0; ++r) {
            for (int c = 0; c < cols; ++c) {
                const float left = min.x + static_cast<float>(c) * cw;
                const float top = min.y + static_cast<float>(r) * ch;
                // The left and top edges belong to the cell, the right and bottom ones to its
                // neighbours, so a border point has one owner. With 4 columns, row 1 and column 2
                // give cell 6; outside the grid the result is -1.
                if (left <= p.x && top <= p.y && left + cw > p.x && top + ch > p.y) {
                    found = r * cols + c;
                    break;
                }
            }
        }
    }
    if (cell != nullptr) {
        *cell = found;
    }
    return HitTestRect(test.Min, test.Max, false);
}

namespace {
const ImVec4 kPinOffColour(0.2f, 0.2f, 0.2f, 1);
const ImVec4 kPinOnColour(0, 0.4f, 0, 1);
}  // namespace

// Returns the number of the toggled pin counting from 1, or 0 if none was. bits is read for each
// drawn cell and must not be null, even when readOnly is set.
int IoPinGrid(const char* label, const ImVec2& size, int rows, int cols, uint64_t* bits, bool readOnly) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems || rows <= 0 || cols <= 0) {
        return 0;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = window->GetID(label);
    const float cellW = size.x / static_cast<float>(cols);
    const float cellH = size.y / static_cast<float>(rows);
    const float circle = 0.4f * std::min(cellW, cellH);
    ImRect bb;
    if (!Reserve(size, id, style.FramePadding.y, bb)) {
        return 0;
    }
    int cell = -1;
    bool hovered = false;
    bool pressed = false;
    if (!readOnly) {
        // The hit test does double duty: it tells the button whether the pointer is over it and
        // notes the cell in passing. If it is not run, cell stays -1.
        pressed = ButtonBehaviorEx(bb, id, &hovered, nullptr, 0, [&](const ImVec2& a, const ImVec2& b, bool clip) {
            return GridCellHitTest(a, b, rows, cols, clip, &cell);
        });
    }
    // Only the 64 cells that have a bit of the word exist.
    const bool cellValid = cell >= 0 && cell < kMaxPinGridCells;
    // The range test has to come first, since shifting a 64-bit value by 64 or more is undefined.
    // The 1 is 64 bits wide so that cells above 31 work; cell 5 flips the bit worth 32.
    if (pressed && cellValid) {
        *bits ^= (uint64_t{1} << cell);
    }
    // GetColorU32 multiplies by the style's alpha, so this keeps the pins at full strength inside
    // a dimmed form. It must be in place before the colours are packed.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);
    const int count = std::min(rows * cols, kMaxPinGridCells);
    for (int k = 0; k < count; ++k) {
        // The inverse of the numbering in GridCellHitTest: with 4 columns, 6 is row 1, column 2.
        const int row = k / cols;
        const int column = k % cols;
        const ImVec2 centre(bb.Min.x + static_cast<float>(column) * cellW + cellW / 2,
                            bb.Min.y + static_cast<float>(row) * cellH + cellH / 2);
        // The fill is always the pin's state; the pin under the pointer gets
        // a ring, so a touch that stays where it tapped cannot hide the state.
        const bool on = ((*bits >> k) & 1u) != 0;
        const ImU32 colour = ImGui::GetColorU32(on ? kPinOnColour : kPinOffColour);
        window->DrawList->AddCircleFilled(centre, circle, colour, 32);
        if (hovered && k == cell)
            window->DrawList->AddCircle(centre, circle, GetAppColorU32(GuiColor::ButtonActive), 32, 3.0f);
        char number[16];
        // The printed number matches the function's result, one above the bit index.
        std::snprintf(number, sizeof number, "%d", k + 1);
        const ImVec2 ts = ImGui::CalcTextSize(number);
        window->DrawList->AddText(ImVec2(centre.x - ts.x * 0.5f, centre.y - ts.y * 0.5f), TextColour(), number);
    }
    ImGui::PopStyleVar();
    return pressed && cellValid ? cell + 1 : 0;
}

namespace {
// Holds up to 63 characters and is kept null-terminated by each edit.
char numericKeyboardText[64] = "";
}

// The pointer refers to the live buffer: it stays valid, and its text changes with later key
// presses.
const char* NumericKeyboardText() { return numericKeyboardText; }

void NumericKeyboard() {
    ImGui::Begin("NumericKeyboard");
    ImGui::TextUnformatted(numericKeyboardText);
    static const char* const kRowsOfKeys[4][3] = {
        {"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}, {"0", "DEL", "ENT"}};
    for (const auto& row : kRowsOfKeys) {
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                ImGui::SameLine();
            }
            const char* key = row[i];
            if (!ImGui::Button(key)) {
                continue;
            }
            const size_t length = std::strlen(numericKeyboardText);
            if (std::strcmp(key, "DEL") == 0) {
                if (length > 0) {
                    numericKeyboardText[length - 1] = '\0';
                }
            } else if (std::strcmp(key, "ENT") == 0) {
                // Closes a popup only if the keyboard is being drawn inside one. The typed text
                // stays in the buffer.
                if (GImGui->BeginPopupStack.Size > 0) {
                    ImGui::CloseCurrentPopup();
                }
                ImGui::SetKeyboardFocusHere(-1);
            } else if (length < sizeof numericKeyboardText - 1) {
                // Digit keys have one-character names, so the first character is the whole key.
                // The length test leaves room for the terminator: a 63rd character still fits and
                // further ones are ignored.
                numericKeyboardText[length] = key[0];
                numericKeyboardText[length + 1] = '\0';
            }
        }
    }
    ImGui::End();
}

// Returns true while the knob is held, whether or not the value moved. The pointer line and the
// number are computed before the drag is applied, so they show the new value one frame later.
bool Knob(const char* label, float* value, float min, float max) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 centre(pos.x + 18, pos.y + 18);
    const float t = Fraction(*value, min, max);
    // Measured clockwise from straight down, the sweep goes from 45 degrees at min, lower left,
    // over straight up in the middle to 315 degrees at max, lower right.
    const float angle = kPi / 4 + t * 3 * kPi / 2;
    const ImVec2 end(centre.x - 18 * std::sin(angle), centre.y + 18 * std::cos(angle));
    char text[32];
    std::snprintf(text, sizeof text, "%04.1f", static_cast<double>(*value));
    ImGui::InvisibleButton(label, ImVec2(36, ImGui::GetFontSize() + 36 + style.ItemInnerSpacing.y));
    const bool active = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    if (active) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        // Adding kPi makes the mouse angle count from straight down as well, and the clamp holds
        // it within the sweep. A pointer directly above the centre gives kPi, which for 0 to 10
        // sets 5.
        const float theta = std::clamp(std::atan2(m.x - centre.x, centre.y - m.y) + kPi, 0.7853982f, 5.497787f);
        *value = min + (theta - kPi / 4) / (3 * kPi / 2) * (max - min);
    }
    const ImVec4 knob(0, 0.1f, 0.38f, 0.68f);
    // These are set, not pushed, so they remain in force for widgets drawn later.
    SetAppColor(GuiColor::FrameBg, knob);
    SetAppColor(GuiColor::FrameBgHovered, knob);
    SetAppColor(GuiColor::FrameBgActive, knob);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int fill = active ? GuiColor::FrameBgActive : hovered ? GuiColor::FrameBgHovered : GuiColor::FrameBg;
    list->AddCircleFilled(centre, 18, GetAppColorU32(fill), 16);
    list->AddLine(centre, end, GetAppColorU32(GuiColor::SliderGrabActive), 3);
    list->AddText(ImVec2(pos.x, pos.y + 36 + style.ItemInnerSpacing.y), TextColour(), text);
    list->AddText(ImVec2(pos.x, pos.y + 36 + style.ItemInnerSpacing.y + 20), TextColour(), label);
    // The knob leaves these in the style, as it always has.
    SetAppColor(GuiColor::FrameBgHovered, ImVec4(0, 0.59f, 0.66f, 1));
    SetAppColor(GuiColor::FrameBgActive, ImVec4(0, 1, 1, 1));
    return active;
}
