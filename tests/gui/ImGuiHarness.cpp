/*
 * Builds a GUI library context with no window behind it, feeds input straight into ImGuiIO and
 * flattens each frame's draw lists into one vertex list. The input setters only change state that
 * the next Frame call picks up in NewFrame. Frame then renders and refills lastVertices, which
 * Vertices and BoxOfColour read. The setters and Frame act on the library's current context, not
 * on the stored pointer.
 */
#include "ImGuiHarness.h"

#include <GLFW/glfw3.h>

#include <algorithm>

#include "gui/GuiResources.h"

namespace gui_test {

ImGuiHarness::ImGuiHarness(ImVec2 display, Fonts fonts) {
    context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no file name the library neither loads nor saves window settings, so one run's layout
    // cannot reach the next.
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    // A fixed step makes time-based behaviour depend on the number of frames, not on how fast the
    // test runs: 60 frames are one GUI second.
    io.DeltaTime = 1.0f / 60.0f;
    // The same key numbering the glue gives the library.
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    if (fonts == Fonts::Program) {
        LoadGuiFonts();
    } else {
        io.Fonts->AddFontDefault();
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for its side effect: it builds the atlas, which NewFrame requires. The pixels
    // themselves are not used here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // Nothing is uploaded, so 1 is merely a non-null ID.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    // Off the display, so no item is hovered until a test moves the mouse.
    io.MousePos = ImVec2(-1, -1);
}

ImGuiHarness::~ImGuiHarness() { ImGui::DestroyContext(context); }

void ImGuiHarness::Frame(const std::function<void()>& body, bool bare, const std::function<void()>& newFrame) {
    if (newFrame) {
        newFrame();
    } else {
        ImGui::NewFrame();
    }
    if (bare) {
        body();
    } else {
        const ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("harness", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        body();
        ImGui::End();
    }
    ImGui::Render();
    // The vertices are copied because the library's draw data is only valid until the next
    // NewFrame.
    lastVertices.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        lastVertices.insert(lastVertices.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
    }
}

void ImGuiHarness::Frames(int count, const std::function<void()>& body) {
    for (int i = 0; i < count; ++i) {
        Frame(body);
    }
}

void ImGuiHarness::MoveMouse(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
void ImGuiHarness::Press(int button) { ImGui::GetIO().MouseDown[button] = true; }
void ImGuiHarness::Release(int button) { ImGui::GetIO().MouseDown[button] = false; }

void ImGuiHarness::Click(ImVec2 p, const std::function<void()>& body) {
    MoveMouse(p);
    Press();
    Frame(body);
    // The button state is sampled at NewFrame, so the press needs a frame of its own before it is
    // undone.
    Release();
    Frame(body);
}

void ImGuiHarness::Type(const char* text) { ImGui::GetIO().AddInputCharactersUTF8(text); }
void ImGuiHarness::KeyDown(int key) { ImGui::GetIO().KeysDown[key] = true; }
void ImGuiHarness::KeyUp(int key) { ImGui::GetIO().KeysDown[key] = false; }

std::vector<ImDrawVert> ImGuiHarness::Vertices() const { return lastVertices; }

ImGuiHarness::ColourBox ImGuiHarness::BoxOfColour(ImU32 colour) const {
    ColourBox result;
    for (const ImDrawVert& v : lastVertices) {
        if (v.col != colour) {
            continue;
        }
        // The first match sets both corners; growing from the zeroed box would pin min at 0.
        // Vertices at (10, 20) and (30, 5) give min (10, 5) and max (30, 20).
        if (result.count == 0) {
            result.box = {v.pos, v.pos};
        }
        result.box.min.x = std::min(result.box.min.x, v.pos.x);
        result.box.min.y = std::min(result.box.min.y, v.pos.y);
        result.box.max.x = std::max(result.box.max.x, v.pos.x);
        result.box.max.y = std::max(result.box.max.y, v.pos.y);
        ++result.count;
    }
    return result;
}

}  // namespace gui_test
