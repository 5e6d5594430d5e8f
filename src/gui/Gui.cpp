/*
 * Implements the resource and scope part of the interface base class: lookups by index into the
 * textures and the font atlas, and paired begin/end calls around library windows and fonts.
 * BeginWindow and PushFont return scope objects whose destructors make the closing call, so a
 * caller must keep the result in a named local while it draws. Scopes in one block close in
 * reverse order, so a font pushed inside a window is popped before that window ends.
 */
#include "gui/Gui.h"

#include <cstdio>

#include "gui/GuiFlags.h"
#include "render/Texture.h"

namespace {
char guiIdBuffer[32];
}

const char* MakeGuiId(unsigned n) {
    // The longest result, "##GUIID_4294967295", takes 19 bytes with its terminator, so 32 never
    // truncates.
    std::snprintf(guiIdBuffer, sizeof guiIdBuffer, "##GUIID_%u", n);
    return guiIdBuffer;
}

WindowScope::~WindowScope() { Gui::EndWindow(); }
FontScope::~FontScope() { Gui::PopFont(); }

Gui::Gui() = default;

Gui::~Gui() {
    // Null entries are harmless here, since deleting a null pointer does nothing.
    for (Texture* texture : textures) {
        delete texture;
    }
}

Texture* Gui::GetTexture(int index) {
    if (index < 0 || static_cast<size_t>(index) >= textures.size()) {
        return nullptr;
    }
    return textures[static_cast<size_t>(index)];
}

std::pair<float, float> Gui::GetTextureSize(int index) {
    const Texture* texture = GetTexture(index);
    if (texture == nullptr) {
        return {0.0f, 0.0f};
    }
    return {texture->Width(), texture->Height()};
}

void Gui::AddTexture(Texture* texture) { textures.push_back(texture); }

ImFont* Gui::GetFont(int index) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (index < 0 || index >= atlas->Fonts.Size) {
        // A view drawn before (or without) the start-up's fonts keeps working.
        return ImGui::GetFont();
    }
    return atlas->Fonts[index];
}

ImFont* Gui::FontMono16() { return GetFont(GuiFont::Mono16); }
ImFont* Gui::FontSans22() { return GetFont(GuiFont::Sans22); }
ImFont* Gui::FontSans26() { return GetFont(GuiFont::Sans26); }
ImFont* Gui::FontSans32() { return GetFont(GuiFont::Sans32); }
ImFont* Gui::FontSans40() { return GetFont(GuiFont::Sans40); }
ImFont* Gui::FontMono40() { return GetFont(GuiFont::Mono40); }
ImFont* Gui::FontMono22() { return GetFont(GuiFont::Mono22); }
ImFont* Gui::FontSans80() { return GetFont(GuiFont::Sans80); }

int ToLibraryWindowFlags(int flags, bool* borders) {
    if (borders != nullptr) {
        *borders = (flags & kGuiWindowShowBorders) != 0;
    }
    // Both masked bits are this program's own, so they are removed before the library sees the
    // word.
    return flags & ~(kGuiWindowShowBorders | kGuiWindowResizeFromAnySide);
}

WindowScope Gui::BeginWindow(const std::string& name, const ImVec2& size, float backgroundAlpha, int flags) {
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    if (backgroundAlpha >= 0.0f) {
        ImGui::SetNextWindowBgAlpha(backgroundAlpha);
    }
    bool borders = false;
    const int libraryFlags = ToLibraryWindowFlags(flags, &borders);
    // Begin picks up the border size, so the override surrounds that call alone and later windows
    // keep the theme's value.
    if (borders) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    }
    ImGui::Begin(name.c_str(), nullptr, libraryFlags | ImGuiWindowFlags_NoSavedSettings);
    if (borders) {
        ImGui::PopStyleVar();
    }
    // Begin's result is ignored because the library requires End even for a collapsed window.
    return WindowScope();
}

void Gui::EndWindow() { ImGui::End(); }

FontScope Gui::PushFont(ImFont* font) {
    ImGui::PushFont(font);
    return FontScope();
}

void Gui::PopFont() { ImGui::PopFont(); }

bool Gui::IsKeyPressed(int key) { return ImGui::IsKeyPressed(key, false); }
