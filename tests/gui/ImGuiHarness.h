#pragma once
// Runs GUI library frames without a window, for widget tests: a context with a
// fixed display size, the font atlas built in memory, a mouse and keys the test
// moves, and what the frame drew (vertices with their colours, item rectangles).
// One harness at a time (the GUI library has one current context).

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

namespace gui_test {

struct Rect {
    ImVec2 min, max;
    float Width() const { return max.x - min.x; }
    float Height() const { return max.y - min.y; }
};

// The rectangle of the item just submitted.
inline Rect LastItem() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

enum class Fonts {
    Default,  // the library's small built-in font: fast
    Program,  // the program's ten fonts from the embedded faces
};

class ImGuiHarness {
public:
    explicit ImGuiHarness(ImVec2 display = ImVec2(1024, 768), Fonts fonts = Fonts::Default);
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    // One frame: `body` runs inside a borderless window covering the display
    // (padding 8), unless bare is set, when it runs between NewFrame and Render
    // with no window begun.
    // newFrame replaces the library's NewFrame (the glue's frame start, say).
    void Frame(const std::function<void()>& body, bool bare = false,
               const std::function<void()>& newFrame = nullptr);
    // Runs frames with the same body.
    void Frames(int count, const std::function<void()>& body);

    void MoveMouse(float x, float y);
    void MoveMouse(ImVec2 p) { MoveMouse(p.x, p.y); }
    void Press(int button = 0);
    void Release(int button = 0);
    // Moves there, then press in one frame and release in the next.
    void Click(ImVec2 p, const std::function<void()>& body);
    void Type(const char* text);     // characters for the next frame
    void KeyDown(int key);           // a key of the window library's numbering
    void KeyUp(int key);

    // Every vertex the last frame drew, in draw order.
    std::vector<ImDrawVert> Vertices() const;
    // The bounding box of the last frame's vertices of exactly this colour;
    // count 0 when there are none.
    struct ColourBox {
        int count = 0;
        Rect box{};
    };
    ColourBox BoxOfColour(ImU32 colour) const;

private:
    ImGuiContext* context = nullptr;
    std::vector<ImDrawVert> lastVertices;
};

}  // namespace gui_test
