#include "gui/GuiGlue.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "gui/Keypad.h"

namespace {

constexpr float kFirstTimeStep = 1.0f / 60.0f;
constexpr float kSmallestTimeStep = 1.0e-6f;  // seconds; the GUI library refuses 0
constexpr int kKeypadEnter = GLFW_KEY_KP_ENTER;
constexpr int kEnterScanCode = 28;
constexpr int kMouseButtons = 3;
constexpr int kKeys = static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]));

class GlfwPlatform final : public GuiGluePlatform {
public:
    explicit GlfwPlatform(GLFWwindow* w) : window(w) {}
    void GetWindowSize(int& width, int& height) override { glfwGetWindowSize(window, &width, &height); }
    void GetFramebufferSize(int& width, int& height) override { glfwGetFramebufferSize(window, &width, &height); }
    double GetTime() override { return glfwGetTime(); }
    // The pointer is ours while the window has the focus or the pointer is
    // over it with no other window between: a full-screen window on a
    // display without a window manager is never given the focus, and a
    // touch panel would be dead.
    bool HasFocus() override {
        return glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0 || glfwGetWindowAttrib(window, GLFW_HOVERED) != 0;
    }
    void GetCursorPos(double& x, double& y) override { glfwGetCursorPos(window, &x, &y); }
    bool IsMouseButtonDown(int button) override { return glfwGetMouseButton(window, button) == GLFW_PRESS; }
    void SetCursorHidden(bool hidden) override {
        glfwSetInputMode(window, GLFW_CURSOR, hidden ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
    }
    const char* GetClipboardText() override { return glfwGetClipboardString(window); }
    void SetClipboardText(const char* text) override { glfwSetClipboardString(window, text); }

private:
    GLFWwindow* window;
};

// One press, release or character as the window received it, kept until a
// frame hands it to the GUI library. A button carries where the pointer was
// when it changed, so a press lands where it was made even when the pointer
// has moved on by the next frame.
struct InputEvent {
    enum class Kind { MouseButton, Key, Char };
    Kind kind = Kind::Key;
    int code = 0;  // the mouse button, the key token or the character
    bool down = false;
    ImVec2 pos;  // pixels, mouse buttons only
};

struct GlueState {
    GLFWwindow* window = nullptr;
    GuiGluePlatform* platform = nullptr;
    std::unique_ptr<GlfwPlatform> ownPlatform;
    double lastTime = 0.0;
    // Presses, releases and characters not yet given to the GUI library, in
    // the order the window received them. A frame takes them from the front
    // until one would change a button or key the frame has already changed,
    // so a press and its release always land in frames of their own however
    // long the frame between them, and no press is lost to a slow frame.
    std::deque<InputEvent> pending;
    // Where the window's events last put the pointer: a button's event
    // carries no position, and by the time the events are read the pointer
    // may have moved on (a press, its release and a move away all waiting
    // behind one long frame). Unknown until the first move is reported.
    std::optional<ImVec2> eventPointer;
    // The buttons and keys as the GUI library has been shown them.
    bool buttonDown[kMouseButtons] = {false, false, false};
    bool keyDown[kKeys] = {};
    float wheel = 0.0f;
    GLuint fontTexture = 0;
    GuiGlueAppHandlers app;
};

GlueState& State() {
    static GlueState state;
    return state;
}

struct KeyMapEntry {
    int guiKey;
    int token;
};
constexpr KeyMapEntry kKeyMap[] = {
    {ImGuiKey_Tab, GLFW_KEY_TAB},          {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
    {ImGuiKey_RightArrow, GLFW_KEY_RIGHT}, {ImGuiKey_UpArrow, GLFW_KEY_UP},
    {ImGuiKey_DownArrow, GLFW_KEY_DOWN},   {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
    {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN}, {ImGuiKey_Home, GLFW_KEY_HOME},
    {ImGuiKey_End, GLFW_KEY_END},          {ImGuiKey_Delete, GLFW_KEY_DELETE},
    {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE}, {ImGuiKey_Enter, GLFW_KEY_ENTER},
    {ImGuiKey_Escape, GLFW_KEY_ESCAPE},    {ImGuiKey_A, GLFW_KEY_A},
    {ImGuiKey_C, GLFW_KEY_C},              {ImGuiKey_V, GLFW_KEY_V},
    {ImGuiKey_X, GLFW_KEY_X},              {ImGuiKey_Y, GLFW_KEY_Y},
    {ImGuiKey_Z, GLFW_KEY_Z},
};

bool KeyDown(const ImGuiIO& io, int key) { return key >= 0 && key < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[key]; }

void UpdateModifiers(ImGuiIO& io) {
    io.KeyCtrl = KeyDown(io, GLFW_KEY_LEFT_CONTROL) || KeyDown(io, GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = KeyDown(io, GLFW_KEY_LEFT_SHIFT) || KeyDown(io, GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = KeyDown(io, GLFW_KEY_LEFT_ALT) || KeyDown(io, GLFW_KEY_RIGHT_ALT);
    io.KeySuper = KeyDown(io, GLFW_KEY_LEFT_SUPER) || KeyDown(io, GLFW_KEY_RIGHT_SUPER);
}

// The keypad's queued keys travel the real keyboard's path.
void DeliverKeypadKeys() {
    GlueState& s = State();
    KeypadTakeKeyStep([&s](const KeypadKeyMessage& m) {
        switch (m.kind) {
            case KeypadKeyMessage::Kind::KeyDown:
            case KeypadKeyMessage::Kind::KeyUp: {
                const int token = KeypadKeyToken(m.character);
                const int action = m.kind == KeypadKeyMessage::Kind::KeyDown ? GLFW_PRESS : GLFW_RELEASE;
                GuiGlueKeyCallback(s.window, token, m.scanCode, action, 0);
                break;
            }
            case KeypadKeyMessage::Kind::Char:
                if (KeypadIsPrintable(m.character)) {
                    GuiGlueCharCallback(s.window, static_cast<unsigned>(m.character));
                }
                break;
        }
    });
}

// Gives the GUI library this frame's share of the queued input, in order: it
// stops at the first event that changes a button or key this frame has
// already changed, at a button changed somewhere else than the frame's first
// button change, and between keys and characters, so that what came later is
// never seen before what came first. Unfocused, the pointer is not ours: a
// press is dropped and a release still lets its button go. Returns where
// this frame's buttons changed, when one did.
std::optional<ImVec2> TakeFrameEvents(GlueState& s, bool focused) {
    bool buttonChanged[kMouseButtons] = {false, false, false};
    bool keyChanged[kKeys] = {};
    bool anyKeyChanged = false;
    bool charTaken = false;
    std::optional<ImVec2> pressedAt;
    while (!s.pending.empty()) {
        const InputEvent e = s.pending.front();
        switch (e.kind) {
            case InputEvent::Kind::MouseButton: {
                if (!focused) {
                    s.buttonDown[e.code] = s.buttonDown[e.code] && e.down;
                    break;
                }
                const bool change = s.buttonDown[e.code] != e.down;
                const bool elsewhere = pressedAt && (pressedAt->x != e.pos.x || pressedAt->y != e.pos.y);
                if (change && (buttonChanged[e.code] || elsewhere)) {
                    return pressedAt;
                }
                if (change) {
                    s.buttonDown[e.code] = e.down;
                    buttonChanged[e.code] = true;
                    pressedAt = e.pos;
                }
                break;
            }
            case InputEvent::Kind::Key: {
                const bool change = s.keyDown[e.code] != e.down;
                if (change && (keyChanged[e.code] || charTaken)) {
                    return pressedAt;
                }
                if (change) {
                    s.keyDown[e.code] = e.down;
                    keyChanged[e.code] = true;
                    anyKeyChanged = true;
                }
                break;
            }
            case InputEvent::Kind::Char:
                if (anyKeyChanged) {
                    return pressedAt;
                }
                ImGui::GetIO().AddInputCharacterUTF16(static_cast<ImWchar16>(e.code));
                charTaken = true;
                break;
        }
        s.pending.pop_front();
    }
    return pressedAt;
}

}  // namespace

float GuiGlueTimeStep(double t, double lastTime) {
    if (!(lastTime > 0.0)) {
        return kFirstTimeStep;
    }
    const float step = static_cast<float>(t - lastTime);
    // Two frames within the clock's resolution, or a clock that stepped back,
    // would hand the GUI library a step it refuses.
    return step > kSmallestTimeStep ? step : kSmallestTimeStep;
}

bool GuiGlueInit(GLFWwindow* window, bool installCallbacks, GuiGluePlatform* platform) {
    GlueState& s = State();
    s.window = window;
    s.ownPlatform.reset();
    if (platform == nullptr) {
        s.ownPlatform = std::make_unique<GlfwPlatform>(window);
        platform = s.ownPlatform.get();
    }
    s.platform = platform;
    s.lastTime = 0.0;
    s.wheel = 0.0f;
    s.pending.clear();
    s.eventPointer.reset();
    std::fill(std::begin(s.buttonDown), std::end(s.buttonDown), false);
    std::fill(std::begin(s.keyDown), std::end(s.keyDown), false);
    ImGuiIO& io = ImGui::GetIO();
    for (const KeyMapEntry& e : kKeyMap) {
        io.KeyMap[e.guiKey] = e.token;
    }
    io.SetClipboardTextFn = GuiGlueSetClipboardText;
    io.GetClipboardTextFn = GuiGlueGetClipboardText;
    io.ClipboardUserData = window;
    if (installCallbacks && window != nullptr) {
        glfwSetMouseButtonCallback(window, GuiGlueMouseButtonCallback);
        glfwSetCursorPosCallback(window, GuiGlueCursorPosCallback);
        glfwSetScrollCallback(window, GuiGlueScrollCallback);
        glfwSetKeyCallback(window, GuiGlueKeyCallback);
        glfwSetCharCallback(window, GuiGlueCharCallback);
        glfwSetWindowFocusCallback(window, GuiGlueFocusCallback);
    }
    return true;
}

void GuiGlueSetAppHandlers(GuiGlueAppHandlers handlers) { State().app = std::move(handlers); }

bool GuiGlueCreateFontTexture() {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GlueState& s = State();
    glGenTextures(1, &s.fontTexture);
    glBindTexture(GL_TEXTURE_2D, s.fontTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(s.fontTexture)));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return true;
}

void GuiGlueDeleteFontTexture() {
    GlueState& s = State();
    if (s.fontTexture != 0) {
        glDeleteTextures(1, &s.fontTexture);
        ImGui::GetIO().Fonts->SetTexID(nullptr);
        s.fontTexture = 0;
    }
}

void GuiGlueNewFrame() {
    GlueState& s = State();
    ImGuiIO& io = ImGui::GetIO();
    if (s.platform == nullptr) {
        // Not initialised: a frame without input rather than a crash.
        io.DeltaTime = kFirstTimeStep;
        ImGui::NewFrame();
        return;
    }
    if (s.fontTexture == 0 && s.window != nullptr) {
        GuiGlueCreateFontTexture();
    }
    DeliverKeypadKeys();

    int w = 0, h = 0, dw = 0, dh = 0;
    s.platform->GetWindowSize(w, h);
    s.platform->GetFramebufferSize(dw, dh);
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    io.DisplayFramebufferScale = ImVec2(w > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 0.0f,
                                        h > 0 ? static_cast<float>(dh) / static_cast<float>(h) : 0.0f);

    const double t = s.platform->GetTime();
    io.DeltaTime = GuiGlueTimeStep(t, s.lastTime);
    s.lastTime = t;

    const bool focused = s.platform->HasFocus();
    // While the pointer is over the keypad, the GUI library's pointer stays
    // where it was. A queued press or release was made outside the keypad
    // (the keypad takes its own at once) and is given where it was made.
    bool mouseFrozen = false;
    ImVec2 pointer(-1, -1);
    if (focused) {
        double x = 0, y = 0;
        s.platform->GetCursorPos(x, y);
        mouseFrozen = KeypadMouseMove(static_cast<int>(x), static_cast<int>(y));
        pointer = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    const std::optional<ImVec2> pressedAt = TakeFrameEvents(s, focused);
    for (int b = 0; b < kMouseButtons; ++b) {
        io.MouseDown[b] = s.buttonDown[b];
    }
    std::copy(std::begin(s.keyDown), std::end(s.keyDown), std::begin(io.KeysDown));
    UpdateModifiers(io);
    if (!focused) {
        io.MousePos = ImVec2(-1, -1);
    } else if (pressedAt || !mouseFrozen) {
        io.MousePos = pressedAt.value_or(pointer);
    }
    io.MouseWheel = s.wheel;
    s.wheel = 0.0f;
    s.platform->SetCursorHidden(io.MouseDrawCursor);
    ImGui::NewFrame();
}

void GuiGlueRenderDrawLists(ImDrawData* drawData) {
    if (drawData == nullptr) {
        return;
    }
    const ImGuiIO& io = ImGui::GetIO();
    const int fbWidth = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
    const int fbHeight = static_cast<int>(io.DisplayFramebufferScale.y * io.DisplaySize.y);
    if (fbWidth == 0 || fbHeight == 0) {
        return;
    }
    drawData->ScaleClipRects(io.DisplayFramebufferScale);

    GLint lastTexture = 0;
    GLint lastViewport[4] = {0, 0, 0, 0};
    GLint lastScissor[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
    glGetIntegerv(GL_VIEWPORT, lastViewport);
    glGetIntegerv(GL_SCISSOR_BOX, lastScissor);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glViewport(0, 0, fbWidth, fbHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, io.DisplaySize.x, io.DisplaySize.y, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    for (int n = 0; n < drawData->CmdListsCount; ++n) {
        const ImDrawList* list = drawData->CmdLists[n];
        const auto* vertices = reinterpret_cast<const unsigned char*>(list->VtxBuffer.Data);
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        glVertexPointer(2, GL_FLOAT, sizeof(ImDrawVert), vertices + offsetof(ImDrawVert, pos));
        glTexCoordPointer(2, GL_FLOAT, sizeof(ImDrawVert), vertices + offsetof(ImDrawVert, uv));
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), vertices + offsetof(ImDrawVert, col));
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback != nullptr) {
                cmd.UserCallback(list, &cmd);
            } else {
                glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.TextureId)));
                const ImVec4 clip = cmd.ClipRect;
                glScissor(static_cast<int>(clip.x), static_cast<int>(static_cast<float>(fbHeight) - clip.w),
                          static_cast<int>(clip.z - clip.x), static_cast<int>(clip.w - clip.y));
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                               sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices + cmd.IdxOffset);
            }
        }
    }

    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lastTexture));
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    glViewport(lastViewport[0], lastViewport[1], lastViewport[2], lastViewport[3]);
    glScissor(lastScissor[0], lastScissor[1], lastScissor[2], lastScissor[3]);
}

void GuiGlueShutdown() {
    GuiGlueDeleteFontTexture();
    GlueState& s = State();
    s.window = nullptr;
    s.platform = nullptr;
    s.ownPlatform.reset();
    s.app = GuiGlueAppHandlers{};
    ImGui::DestroyContext();
}

void GuiGlueMouseButtonCallback(GLFWwindow* window, int button, int action, int /*mods*/) {
    GlueState& s = State();
    if (s.platform == nullptr) {
        return;
    }
    double x = 0, y = 0;
    if (s.eventPointer) {
        x = s.eventPointer->x;
        y = s.eventPointer->y;
    } else {
        s.platform->GetCursorPos(x, y);
    }
    if (KeypadMouseButton(static_cast<int>(x), static_cast<int>(y), button, action == GLFW_PRESS)) {
        return;
    }
    if ((action == GLFW_PRESS || action == GLFW_RELEASE) && button >= 0 && button < kMouseButtons) {
        s.pending.push_back({InputEvent::Kind::MouseButton, button, action == GLFW_PRESS,
                             ImVec2(static_cast<float>(x), static_cast<float>(y))});
    }
    if (!ImGui::GetIO().WantCaptureMouse && s.app.mouseButton) {
        s.app.mouseButton(window, button, action);
    }
}

void GuiGlueCursorPosCallback(GLFWwindow* window, double x, double y) {
    GlueState& s = State();
    s.eventPointer = ImVec2(static_cast<float>(x), static_cast<float>(y));
    if (!ImGui::GetIO().WantCaptureMouse && s.app.cursorPos) {
        s.app.cursorPos(window, static_cast<float>(x), static_cast<float>(y));
    }
}

void GuiGlueScrollCallback(GLFWwindow* window, double /*xOffset*/, double yOffset) {
    GlueState& s = State();
    s.wheel += static_cast<float>(yOffset);
    if (!ImGui::GetIO().WantCaptureMouse && s.app.scroll) {
        s.app.scroll(window, s.wheel);
    }
}

void GuiGlueKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGuiIO& io = ImGui::GetIO();
    if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown)) {
        return;
    }
    if (key == kKeypadEnter) {
        key = GLFW_KEY_ENTER;
        scancode = kEnterScanCode;
    }
    GlueState& s = State();
    if (action == GLFW_PRESS || action == GLFW_RELEASE) {
        s.pending.push_back({InputEvent::Kind::Key, key, action == GLFW_PRESS, ImVec2()});
        // The keyboard as it is now, for the application's handlers until the
        // next frame shows the GUI library its queued share.
        io.KeysDown[key] = action == GLFW_PRESS;
        UpdateModifiers(io);
    }
    if ((action == GLFW_RELEASE || !io.WantCaptureKeyboard) && s.app.key) {
        s.app.key(window, key, scancode, action, mods);
    }
}

void GuiGlueFocusCallback(GLFWwindow* window, int focused) {
    GlueState& s = State();
    if (focused == 0) {
        // What was pressed before the focus went and not yet shown is
        // dropped, and what the GUI library holds down goes up in the next
        // frame: a press whose release the window may not hear (a held jog
        // button) is never held on. A release that comes later changes
        // nothing; a new press counts again.
        const auto isButtonOrKey = [](const InputEvent& e) { return e.kind != InputEvent::Kind::Char; };
        s.pending.erase(std::remove_if(s.pending.begin(), s.pending.end(), isButtonOrKey), s.pending.end());
        std::fill(std::begin(s.buttonDown), std::end(s.buttonDown), false);
        std::fill(std::begin(s.keyDown), std::end(s.keyDown), false);
        ImGuiIO& io = ImGui::GetIO();
        std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
        UpdateModifiers(io);
    }
    if (s.app.focus) {
        s.app.focus(window, focused != 0);
    }
}

void GuiGlueCharCallback(GLFWwindow* /*window*/, unsigned int codepoint) {
    if (codepoint >= 1 && codepoint <= 0xFFFF) {
        // Queued with the keys, so that a character typed after Backspace
        // is not put in before it.
        State().pending.push_back({InputEvent::Kind::Char, static_cast<int>(codepoint), true, ImVec2()});
    }
}

const char* GuiGlueGetClipboardText(void* /*userData*/) {
    GlueState& s = State();
    return s.platform != nullptr ? s.platform->GetClipboardText() : nullptr;
}

void GuiGlueSetClipboardText(void* /*userData*/, const char* text) {
    GlueState& s = State();
    if (s.platform != nullptr) {
        s.platform->SetClipboardText(text);
    }
}
