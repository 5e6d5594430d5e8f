// The button members of Gui: thin wrappers that take texture indices.
#include <imgui.h>

#include "gui/Buttons.h"
#include "gui/Gui.h"
#include "render/Texture.h"

namespace {
// Every texture of the Gui holds its picture's bottom row first, so the image
// widgets draw it with v = 1 at the top.
const ImVec2 kFlippedUv0(0, 1);
const ImVec2 kFlippedUv1(1, 0);
const ImVec4 kNoTint(1, 1, 1, 1);
const ImVec4 kTransparent(0, 0, 0, 0);

// The defaults, a null id and a size of 0 by 0, are what an index without a texture yields.
struct TextureView {
    ImTextureID id = nullptr;
    float width = 0;
    float height = 0;
};

TextureView View(Gui& gui, int index) {
    const Texture* texture = gui.GetTexture(index);
    if (texture == nullptr) {
        return {};
    }
    return {ToTextureId(texture->Id()), texture->Width(), texture->Height()};
}
}  // namespace

bool Gui::Button(const char* label, const ImVec2& size) { return ImGui::Button(label, size); }

bool Gui::ImageButton(int texture, float width, float height) {
    const TextureView t = View(*this, texture);
    // Each axis falls back by itself: a width of 80 and a height of 0 on a 64 by 32 texture give
    // 80 by 32.
    const ImVec2 size(width > 0 ? width : t.width, height > 0 ? height : t.height);
    return ImageButtonEx(t.id, size, kFlippedUv0, kFlippedUv1, -1, kTransparent, kNoTint);
}

bool Gui::ImageToggle(const char* label, int texture, bool* state, ImVec2 size) {
    const TextureView t = View(*this, texture);
    const ImVec2 imageSize(t.width, t.height);
    // Only 0 means not given here, where ImageButton takes a negative size as not given too. The
    // picture size above stays the texture's own.
    const ImVec2 buttonSize(size.x != 0 ? size.x : t.width, size.y != 0 ? size.y : t.height);
    return ImageToggleRect(label, t.id, imageSize, buttonSize, state, kFlippedUv0, kFlippedUv1, 0, kTransparent,
                           kNoTint);
}

bool Gui::ImageToggle(const std::string& label, int texture, bool* state, ImVec2 size) {
    return ImageToggle(label.c_str(), texture, state, size);
}

bool Gui::ImageHoldButton(int texture, int heldTexture, bool* held, bool enabled, float width, float height) {
    const TextureView t = View(*this, texture);
    const TextureView h = View(*this, heldTexture);
    // Measured from texture alone: heldTexture adds just its id and has no say in the button's
    // size.
    const ImVec2 size(width > 0 ? width : t.width, height > 0 ? height : t.height);
    return ImageHoldButtonEx(t.id, h.id, size, held, enabled, kFlippedUv0, kFlippedUv1, -1, kTransparent, kNoTint);
}

ImVec2 Gui::GetContentRegionAvail() { return ImGui::GetContentRegionAvail(); }

void Gui::Image(int texture) {
    const TextureView t = View(*this, texture);
    // The library's Image takes the tint before the border colour, so the two constants stand in
    // the other order than in the calls above. Swapped, the clear colour would tint the picture to
    // nothing.
    ImGui::Image(t.id, ImVec2(t.width, t.height), kFlippedUv0, kFlippedUv1, kNoTint, kTransparent);
}
