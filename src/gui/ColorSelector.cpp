/*
 * Edits the caller's RGBA colour through a swatch, a picker window and a drag field. A click on
 * the swatch saves the colour, and its hue, saturation and value, in the window's storage; later
 * frames read them back to place the markers. Dragging in the square or the hue bar converts HSV
 * to RGB, while the RGBA sliders convert the other way, and both paths then store the result.
 * Edits reach the caller's colour at once, so "Ok" merely closes the window and "Cancel" has to
 * put the saved colour back.
 */
#include "gui/ColorSelector.h"

#include <imgui_internal.h>

#include <algorithm>

namespace {

constexpr float kSquare = 128.0f;  // pixels, the saturation/value square and the hue bar's height
const ImVec4 kChecker(0.75f, 0.75f, 0.75f, 1);
const ImVec4 kBlack(0, 0, 0, 1);
const ImVec4 kTransparent(0, 0, 0, 0);
const ImVec4 kWhite(1, 1, 1, 1);

// Slots in the window storage: open is an int flag, the others are floats. The start values are
// what "Cancel" restores, and h, s, v and a follow the edits.
struct Keys {
    ImGuiID open, startR, startG, startB, startA, h, s, v, a;
};

// GetID hashes a name together with the current id stack, so this has to run under the same stack
// in each frame. Inside the picker window the ids would come out different and the saved state
// would not be found.
Keys MakeKeys(ImGuiID l) {
    auto key = [l](const char* name) { return static_cast<ImGuiID>(l + ImGui::GetID(name)); };
    return {key("ColorSelector_Open"),         key("ColorSelector_StartColor_R"),
            key("ColorSelector_StartColor_G"), key("ColorSelector_StartColor_B"),
            key("ColorSelector_StartColor_A"), key("ColorSelector_CurrentColor_H"),
            key("ColorSelector_CurrentColor_S"), key("ColorSelector_CurrentColor_V"),
            key("ColorSelector_CurrentColor_A")};
}

// The inputs run from 0 to 1. The conversion fills x, y and z, and alpha passes through untouched:
// (0, 1, 1) gives pure red.
ImVec4 HsvColour(float h, float s, float v, float alpha) {
    ImVec4 c(0, 0, 0, alpha);
    ImGui::ColorConvertHSVtoRGB(h, s, v, c.x, c.y, c.z);
    return c;
}

// HSV is kept rather than derived from the colour in each frame because a grey or black RGB
// carries no hue. Without this the hue marker would jump to 0 as soon as the user dragged to the
// left or bottom edge of the square.
void StoreCurrent(ImGuiStorage* storage, const Keys& k, float h, float s, float v, float a) {
    storage->SetFloat(k.h, h);
    storage->SetFloat(k.s, s);
    storage->SetFloat(k.v, v);
    storage->SetFloat(k.a, a);
}

// The Dummy gives the tooltip its size; the rectangle is then painted over it from the position
// read before the cursor moved.
void ColourTooltip(const ImVec4& colour) {
    ImGui::BeginTooltip();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(32, 32));
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 32, p.y + 32), ImGui::GetColorU32(colour));
    ImGui::EndTooltip();
}

}  // namespace

bool ColorSelector(const char* label, ImVec4* colour) {
    ImGui::PushID(label);
    const Keys k = MakeKeys(ImGui::GetID(label));
    // Taken before the picker's Begin, so it is the storage of the window that holds the swatch.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    bool changed = false;

    // A click while the picker is already open takes a new snapshot too, and "Cancel" then returns
    // to the colour of that click.
    if (ImGui::InvisibleButton("Picker", ImVec2(16, 16))) {
        storage->SetInt(k.open, 1);
        storage->SetFloat(k.startR, colour->x);
        storage->SetFloat(k.startG, colour->y);
        storage->SetFloat(k.startB, colour->z);
        storage->SetFloat(k.startA, colour->w);
        float h = 0, s = 0, v = 0;
        ImGui::ColorConvertRGBtoHSV(colour->x, colour->y, colour->z, h, s, v);
        StoreCurrent(storage, k, h, s, v, colour->w);
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Both corners belong to the last item, the swatch button, and must be read before another
    // item is submitted.
    const ImVec2 sw = ImGui::GetItemRectMin();
    const ImVec2 swMax = ImGui::GetItemRectMax();
    const ImU32 grey = ImGui::GetColorU32(kChecker);
    const ImU32 white = ImGui::GetColorU32(kWhite);
    // Cells 0 and 3 lie on one diagonal and are grey, cells 1 and 2 on the other are white.
    for (int cell = 0; cell < 4; ++cell) {
        const float x = sw.x + static_cast<float>(cell % 2) * 8;
        const float y = sw.y + static_cast<float>(cell / 2) * 8;
        list->AddRectFilled(ImVec2(x, y), ImVec2(x + 8, y + 8), (cell == 0 || cell == 3) ? grey : white);
    }
    // Painted over the checker, so a colour with alpha below 1 lets the pattern show through.
    list->AddRectFilled(sw, swMax, ImGui::GetColorU32(*colour));
    ImGui::SetNextWindowPos(ImVec2(sw.x, swMax.y + 5), ImGuiCond_Appearing);

    if (storage->GetInt(k.open, 0) == 1) {
        if (ImGui::Begin("Color picker", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
            ImDrawList* pl = ImGui::GetWindowDrawList();
            const ImVec2 strip = ImGui::GetCursorScreenPos();
            ImGui::Dummy(ImVec2(160, 20));
            for (int row = 0; row < 2; ++row) {
                for (int col = 0; col < 16; ++col) {
                    const ImVec2 a(strip.x + static_cast<float>(col) * 10, strip.y + static_cast<float>(row) * 10);
                    pl->AddRectFilled(a, ImVec2(a.x + 10, a.y + 10), ((row + col) % 2 == 1) ? white : grey);
                }
            }
            pl->AddRectFilled(strip, ImVec2(strip.x + 160, strip.y + 20), ImGui::GetColorU32(*colour));

            float h = storage->GetFloat(k.h, 0);
            float s = storage->GetFloat(k.s, 0);
            float v = storage->GetFloat(k.v, 0);
            ImGui::TextUnformatted("HSV");
            ImGui::Separator();
            const ImVec2 mouse = ImGui::GetIO().MousePos;

            const ImVec2 sq = ImGui::GetCursorScreenPos();
            ImGui::InvisibleButton("##SaturationArea", ImVec2(kSquare, kSquare));
            const bool squareHeld = ImGui::IsItemActive();
            // The button stays active while the mouse is held, also outside the square, so both
            // fractions are clamped. A pointer 32 pixels right of and 32 below the corner gives s
            // = 0.25 and v = 0.75; alpha is kept.
            if (squareHeld) {
                s = std::clamp((mouse.x - sq.x) / kSquare, 0.0f, 1.0f);
                v = 1.0f - std::clamp((mouse.y - sq.y) / kSquare, 0.0f, 1.0f);
                const ImVec4 c = HsvColour(h, s, v, colour->w);
                colour->x = c.x, colour->y = c.y, colour->z = c.z;
                ColourTooltip(ImVec4(c.x, c.y, c.z, 1));
            }
            const ImVec2 sqMax(sq.x + kSquare, sq.y + kSquare);
            // Two layers form the square: white to the pure hue from left to right, then
            // transparent to black from top to bottom. The black layer must come second to darken
            // the first.
            pl->AddRectFilledMultiColor(sq, sqMax, white, ImGui::GetColorU32(HsvColour(h, 1, 1, 1)),
                                        ImGui::GetColorU32(HsvColour(h, 1, 1, 1)), white);
            pl->AddRectFilledMultiColor(sq, sqMax, ImGui::GetColorU32(kTransparent), ImGui::GetColorU32(kTransparent),
                                        ImGui::GetColorU32(kBlack), ImGui::GetColorU32(kBlack));
            pl->AddCircle(ImVec2(sq.x + s * kSquare, sq.y + (1 - v) * kSquare), 4, ImGui::GetColorU32(kBlack), 6, 1);

            ImGui::SameLine();
            const ImVec2 bar = ImGui::GetCursorScreenPos();
            ImGui::InvisibleButton("##HueArea", ImVec2(20, kSquare));
            const bool barHeld = ImGui::IsItemActive();
            // The square above was already painted with the old hue, so it follows a drag here one
            // frame later. A pointer halfway down the bar gives h = 0.5.
            if (barHeld) {
                h = std::clamp((mouse.y - bar.y) / kSquare, 0.0f, 1.0f);
                const ImVec4 c = HsvColour(h, s, v, colour->w);
                colour->x = c.x, colour->y = c.y, colour->z = c.z;
                ColourTooltip(HsvColour(h, 1, 1, 1));
            }
            // Colours blend linearly in RGB between the corners of a rectangle, which cannot
            // follow the whole hue circle, so the bar is cut into bands. Eight bands of 16 pixels
            // fill the 128 of kSquare.
            for (int band = 0; band < 8; ++band) {
                const ImU32 top = ImGui::GetColorU32(HsvColour(static_cast<float>(band) / 8, 1, 1, 1));
                const ImU32 bottom = ImGui::GetColorU32(HsvColour(static_cast<float>(band + 1) / 8, 1, 1, 1));
                const float y = bar.y + static_cast<float>(band) * 16;
                pl->AddRectFilledMultiColor(ImVec2(bar.x, y), ImVec2(bar.x + 20, y + 16), top, top, bottom, bottom);
            }
            pl->AddLine(ImVec2(bar.x, bar.y + h * kSquare), ImVec2(bar.x + 20, bar.y + h * kSquare), white, 1);

            ImGui::TextUnformatted("RGBA");
            ImGui::Separator();
            int bytes[4];
            float* parts[4] = {&colour->x, &colour->y, &colour->z, &colour->w};
            for (int i = 0; i < 4; ++i) {
                // Cut, not rounded: 0.5 becomes 127. Values outside 0 to 1 are limited for
                // display.
                bytes[i] = static_cast<int>(std::clamp(*parts[i], 0.0f, 1.0f) * 255);
            }
            bool sliders = false;
            const char* names[4] = {"R", "G", "B", "A"};
            ImGui::PushItemWidth(130);
            for (int i = 0; i < 4; ++i) {
                sliders |= ImGui::SliderInt(names[i], &bytes[i], 0, 255, "%d");
            }
            ImGui::PopItemWidth();
            // Writing back quantises all four channels, 0.5 turning into 127 / 255, about 0.498,
            // so it is done only after a slider moved.
            if (sliders) {
                for (int i = 0; i < 4; ++i) {
                    *parts[i] = static_cast<float>(bytes[i]) / 255.0f;
                }
                ImGui::ColorConvertRGBtoHSV(colour->x, colour->y, colour->z, h, s, v);
            }
            // The held flags were saved right after their buttons, since IsItemActive would by now
            // answer for a slider.
            if (sliders || squareHeld || barHeld) {
                StoreCurrent(storage, k, h, s, v, colour->w);
                changed = true;
            }
            if (ImGui::Button("Ok")) {
                storage->SetInt(k.open, 0);
            }
            ImGui::SameLine();
            // Reports a change even if the colour was not edited. The stored HSV can stay as it
            // is, because the next click on the swatch loads it anew.
            if (ImGui::Button("Cancel")) {
                storage->SetInt(k.open, 0);
                *colour = ImVec4(storage->GetFloat(k.startR, 0), storage->GetFloat(k.startG, 0),
                                 storage->GetFloat(k.startB, 0), storage->GetFloat(k.startA, 0));
                changed = true;
            }
        }
        // End has to be called whatever Begin returned, so it stands outside the inner condition.
        ImGui::End();
    }

    ImGui::SameLine();
    // With both limits at 0 the drag field does not clamp, so components outside 0 to 1 can be
    // entered here.
    ImVec4 copy = *colour;
    if (ImGui::DragFloat4(label, &copy.x, 0.01f, 0.0f, 0.0f, "%.3f")) {
        *colour = copy;
        changed = true;
    }
    ImGui::PopID();
    return changed;
}
