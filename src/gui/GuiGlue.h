#pragma once
// Binds the GUI library to the window library and to fixed-function OpenGL: it
// feeds the GUI library its per-frame input, draws its draw data, owns the font
// atlas texture, and routes every window input event in a fixed order: the
// on-screen keypad first, then the GUI library, then the application's handlers
// (for what the GUI library does not want).
//
// Every press, release and character the window receives reaches the GUI
// library, in order, however long the frames: they are queued and each frame
// takes its share, one change of a button or key a frame, so a press and its
// release that both arrive during one long frame are seen in two frames, the
// press where it was made. Keys the keypad queued are delivered at the start
// of each frame through the same key and character path as real keys.
//
// Thread rule: GUI thread only; one window per process.

#include <imgui.h>

#include <functional>

struct GLFWwindow;

// What the glue reads of the window and its library; replaced in tests.
class GuiGluePlatform {
public:
    virtual ~GuiGluePlatform() = default;
    virtual void GetWindowSize(int& width, int& height) = 0;
    virtual void GetFramebufferSize(int& width, int& height) = 0;
    virtual double GetTime() = 0;  // seconds
    virtual bool HasFocus() = 0;
    virtual void GetCursorPos(double& x, double& y) = 0;
    virtual bool IsMouseButtonDown(int button) = 0;
    virtual void SetCursorHidden(bool hidden) = 0;
    virtual const char* GetClipboardText() = 0;
    virtual void SetClipboardText(const char* text) = 0;
};

// The application's input handlers; each may be empty.
struct GuiGlueAppHandlers {
    std::function<void(GLFWwindow*, int button, int action)> mouseButton;
    std::function<void(GLFWwindow*, float x, float y)> cursorPos;
    std::function<void(GLFWwindow*, float wheel)> scroll;
    std::function<void(GLFWwindow*, int key, int scancode, int action, int mods)> key;
    // The window gained (true) or lost the keyboard focus.
    std::function<void(GLFWwindow*, bool focused)> focus;
};

// Keeps the window, fills the key map, installs the clipboard callbacks and,
// when installCallbacks, the window's input callbacks. Always true. `platform`
// null means the window library itself.
bool GuiGlueInit(GLFWwindow* window, bool installCallbacks, GuiGluePlatform* platform = nullptr);
void GuiGlueSetAppHandlers(GuiGlueAppHandlers handlers);
void GuiGlueNewFrame();
void GuiGlueRenderDrawLists(ImDrawData* drawData);
void GuiGlueShutdown();
bool GuiGlueCreateFontTexture();
void GuiGlueDeleteFontTexture();

void GuiGlueMouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
void GuiGlueCursorPosCallback(GLFWwindow* window, double x, double y);
void GuiGlueScrollCallback(GLFWwindow* window, double xOffset, double yOffset);
// Presses and repeats reach the application only when the GUI library does
// not want the keyboard; releases always do, so that nothing a key started
// (a jog) outlives the key because a popup opened or a widget was held.
void GuiGlueKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
// A window that loses the focus lets every key go, for the GUI library and
// the application.
void GuiGlueFocusCallback(GLFWwindow* window, int focused);
void GuiGlueCharCallback(GLFWwindow* window, unsigned int codepoint);
const char* GuiGlueGetClipboardText(void* userData);
void GuiGlueSetClipboardText(void* userData, const char* text);

// The time step the next frame would get for clock reading t (seconds), given
// the previous reading (0 before the first frame); never 0 or negative.
float GuiGlueTimeStep(double t, double lastTime);
