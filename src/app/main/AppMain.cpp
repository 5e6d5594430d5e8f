#include "app/main/AppMain.h"

#include <GL/glew.h>  // before any other GL header
#include <GL/glu.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "app/main/AppObjects.h"
#include "app/presenter/ZuCncPresenter.h"
#include "app/view/ZuCncView.h"
#include "core/CrashHandler.h"
#include "core/Log.h"
#include "core/Translation.h"
#include "gui/GuiColors.h"
#include "gui/GuiGlue.h"
#include "gui/Keypad.h"
#include "gui/WindowKeys.h"
#include "params/CncDb.h"
#include "params/MachineParameters.h"
#include "platform/FatalSignals.h"
#include "shell/KeyInput.h"
#include "shell/StartupChecks.h"
#include "shell/StopRequestWatch.h"

namespace {

constexpr const char* kWindowTitle = "ZU Vavere";
constexpr int kWindowedWidth = 1300;
constexpr int kWindowedHeight = 768;
// The loop's pause per turn: input is polled about a thousand times a second
// and a frame drawn on every fourth turn.
constexpr std::chrono::milliseconds kTurnPause{1};

// The view the window's input handlers reach; set while the loop may run.
ZuCncView* AppView = nullptr;

// The request to stop (SIGTERM, SIGINT, SIGHUP) that a signal handler made:
// the signal's number, 0 while none came. Only the flag is set there; the
// loop ends and the program stops the board and closes as when the operator
// leaves.
std::atomic<int> StopRequestSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set inside a signal handler");

void OnStopRequest(int signal) { StopRequestSignal.store(signal); }

// From the first window the program shows: each of its loops ends on the
// request, a refusal's message as well as the frame loop.
void RouteStopRequests() {
    // A wait for another program's lock on the settings database (the
    // start reads it behind a black window) ends on the request too.
    DatabaseWaitsEndOn.store(&StopRequestSignal);
    if (!platform::InstallStopRequestHandler(OnStopRequest)) {
        LogStream() << "\nThe requests to stop could not be routed." << std::endl;
    }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds as the log gives them: two decimals.
std::string FixedSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// Set by the frame loop once it has seen the request to stop.
std::atomic<bool> StopRequestTaken{false};

// How long the frame loop may leave a request to stop unseen (busy in one
// long frame, or waiting on something) before the board is stopped beside it.
constexpr std::chrono::milliseconds kStopRequestGrace{500};

void AppErrorCallback(int code, const char* text) {
    std::fprintf(stderr, "Error %d: %s\n", code, text);
    LogStream() << "error_callback " << code << " " << (text != nullptr ? text : "");
}

void AppWindowSizeCallback(GLFWwindow* /*window*/, int /*width*/, int /*height*/) {
    // The next drawn frame stores the new framebuffer size; until then the
    // projection follows the size stored last.
    if (AppView != nullptr) {
        AppView->UpdateProjection();
    }
}

void AppMouseButtonCallback(GLFWwindow* window, int button, int action) {
    if (AppView == nullptr) {
        return;
    }
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    if (action != GLFW_RELEASE) {
        AppView->MouseDown(button, static_cast<float>(x), static_cast<float>(y));
    } else {
        AppView->MouseUp(button, static_cast<float>(x), static_cast<float>(y));
    }
}

void AppCursorPosCallback(GLFWwindow* window, float x, float y) {
    if (AppView == nullptr) {
        return;
    }
    const int32_t mask = MouseButtonMask(glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS,
                                         glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_MIDDLE) == GLFW_PRESS,
                                         glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS);
    AppView->MouseMove(mask, x, y);
}

void AppScrollCallback(GLFWwindow* /*window*/, float wheel) {
    if (AppView != nullptr) {
        AppView->MouseWheel(wheel);
    }
}

// Set from the moment the window loses the focus until it has it again.
// While no window has the focus, X hands the keys to the window under the
// pointer: a key held as the focus went goes on repeating there, and with its
// release already given, each repeat looks like a fresh press.
bool KeyboardAway = false;

void AppKeyCallback(GLFWwindow* /*window*/, int key, int /*scanCode*/, int action, int modifiers) {
    const std::optional<AppKeyEvent> event = TranslateKeyEvent(key, action, modifiers);
    if (!event || AppView == nullptr) {
        return;
    }
    if (!event->pressed) {
        AppView->KeyReleased(event->key, event->modifier, event->fast);
        return;
    }
    if (KeyboardAway) {
        return;
    }
    for (int i = 0; i < event->presses; ++i) {
        AppView->KeyPressed(event->key, event->modifier, event->fast);
    }
}

void AppFocusCallback(GLFWwindow* /*window*/, bool focused) {
    KeyboardAway = !focused;
    // The releases of keys held as the focus went may never come.
    if (!focused && AppView != nullptr) {
        AppView->KeyboardLost();
    }
}

GLFWwindow* CreateMainWindow(WindowMode mode) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* video = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    glfwWindowHint(GLFW_SAMPLES, 4);
    if (mode == WindowMode::FullScreen && video != nullptr) {
        return glfwCreateWindow(video->width, video->height, kWindowTitle, monitor, nullptr);
    }
    return glfwCreateWindow(kWindowedWidth, kWindowedHeight, kWindowTitle, nullptr, nullptr);
}

void DrawFrame(GLFWwindow* window, ZuCncView& view) {
    GuiGlueNewFrame();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    view.SetResolution(width, height);
    const ImVec4 background = GetAppColor(GuiColor::Background);
    glClearColor(background.x, background.y, background.z, background.w);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    view.Render();
    ImGui::Render();
    GuiGlueRenderDrawLists(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

void RunFrameLoop(GLFWwindow* window, ZuCncView& view) {
    for (int32_t turn = 0;; ++turn) {
        glfwPollEvents();
        if (glfwWindowShouldClose(window)) {
            // The close box asks; the leave dialog decides.
            view.leaveRequested = true;
            glfwSetWindowShouldClose(window, GLFW_FALSE);
        }
        if (const int signal = StopRequestSignal.load(); signal != 0) {
            StopRequestTaken.store(true);
            LogStream() << "\nStop requested (signal " << signal << ")." << std::endl;
            return;
        }
        const bool stop = view.ExitRequested();
        if (IsFrameTurn(turn)) {
            DrawFrame(window, view);
        }
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + kTurnPause);
        if (stop) {
            return;
        }
    }
}

// Shows a start-up failure in the main window until the operator closes it,
// when the window can still draw (an OpenGL version too old for the 3-D view
// still runs the GUI library's fixed-function renderer). The message then goes
// on to the fatal-error path like every other.
// Draws the message with an OK button in the window's current GUI context
// until the operator acknowledges it or closes the window, or a request to
// stop comes.
void ShowMessageUntilAcknowledged(GLFWwindow* window, const std::string& message) {
    bool acknowledged = false;
    while (!acknowledged && !glfwWindowShouldClose(window) && StopRequestSignal.load() == 0) {
        glfwPollEvents();
        GuiGlueNewFrame();
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui::SetNextWindowPos(ImVec2(width * 0.5f, height * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::Begin("StartupFailure", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted(message.c_str());
        acknowledged = ImGui::Button(Translate("ok"), ImVec2(100.0f, 0.0f)) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
        ImGui::End();
        ImGui::Render();
        GuiGlueRenderDrawLists(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

// A refusal, logged where it is made: before the operator reads it in the
// window, or when there is no window to read it in.
StartupRefusal LoggedRefusal(const std::string& message) {
    LogStream() << "\nStart refused: " << message << std::endl;
    return StartupRefusal(message);
}

void ShowStartupFailure(GLFWwindow* window, const std::string& message) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    GuiGlueInit(window, true);
    ShowMessageUntilAcknowledged(window, message);
    GuiGlueShutdown();
}

int32_t RunApplication(WindowMode mode, const WindowSetup& setupWindow, const std::optional<std::string>& boardHost) {
    std::unique_ptr<ZuCncPresenter> presenter = MakeAppPresenter(MachineParameters::Instance());
    std::unique_ptr<ZuCncView> view = MakeAppView(*presenter);
    Logger::Instance();
    LogStream() << "Starting\n\n" << std::endl << "ZuRirovo started." << std::endl;
    RouteStopRequests();

    // Set first, so that the reason of a failed start (no display) is said.
    glfwSetErrorCallback(AppErrorCallback);
    // Without a display or a window nothing can be shown: an orderly refusal
    // said on standard error and in the log, not a crash.
    if (glfwInit() != GLFW_TRUE) {
        throw LoggedRefusal("Unable to initialize GLFW");
    }
    GLFWwindow* window = CreateMainWindow(mode);
    if (window == nullptr) {
        // Without a window there is no context to ask for a version.
        glfwTerminate();
        throw LoggedRefusal("Unable to open the main window with OpenGL.");
    }
    glfwMakeContextCurrent(window);
    try {
        CheckOpenGlVersion();
    } catch (const std::string& message) {
        if (glGetString(GL_VERSION) != nullptr) {
            ShowStartupFailure(window, message);
        }
        throw;
    }
    // The shaded models' buffers and programs need the entry points; a
    // context without them still draws everything else, so a failure here is
    // only logged.
    if (const GLenum glew = glewInit(); glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        LogStream() << "\nglewInit " << glew;
    }
    if (setupWindow) {
        setupWindow(window);
    }
    ImGui::CreateContext();
    GuiGlueInit(window, true);
    GuiGlueSetAppHandlers(
        {AppMouseButtonCallback, AppCursorPosCallback, AppScrollCallback, AppKeyCallback, AppFocusCallback});
    ImGui::GetIO().IniFilename = nullptr;
    glfwSetWindowSizeCallback(window, AppWindowSizeCallback);
    MachineParameters::Instance();
    KeypadInit();

    AppView = view.get();
    // Whatever the window is doing when a request to stop comes, the board
    // gets nothing more of the run before its Stop.
    presenter->Door().HoldQueuedCommandsOn(&StopRequestSignal);
    try {
        view->Start();
    } catch (const StartupRefusal& refusal) {
        // Shown where the operator looks: a program started from a desktop
        // icon has no terminal.
        AppView = nullptr;
        if (const int signal = StopRequestSignal.load(); signal != 0) {
            // The wait that failed was given up for the request: nothing is
            // left for the operator to read.
            LogStream() << "\nStop requested (signal " << signal << ") during the start: " << refusal.what()
                        << std::endl;
            throw;
        }
        LogStream() << "\nStart refused: " << refusal.what() << std::endl;
        ShowMessageUntilAcknowledged(window, refusal.what());
        throw;
    }
    if (boardHost) {
        // Not marked modified, so leaving the program does not store it.
        MachineParameters::Instance().DeviceName.SetValue(*boardHost, false);
        LogStream() << "\nBoard " << *boardHost << std::endl;
    }
    {
        const StopRequestWatch watch(StopRequestSignal, StopRequestTaken, kStopRequestGrace, [&presenter](int signal) {
            LogStream() << "\nStop requested (signal " << signal << ") while the window is busy: stopping the board."
                        << std::endl;
            // A start being prepared, or asked of the poll thread and not yet
            // put in place, now starts nothing; a save under way ends.
            presenter->Door().RefuseStarts();
            presenter->GiveUpSavesForExit();
            (void)presenter->StopMachineForExit();
        });
        RunFrameLoop(window, *view);
    }
    // The board is stopped and the work beside the window ended before the
    // settings are saved. A session that ends does not wait for a save the
    // operator asked for earlier; a leave the operator asked for does.
    const auto loopEnded = std::chrono::steady_clock::now();
    if (StopRequestSignal.load() != 0) {
        presenter->GiveUpSavesForExit();
    }
    presenter->EndForExit();
    view->Shutdown();
    AppView = nullptr;

    KeypadShutdown();
    // What the program held (its document, parts, segment index and drawing)
    // is freed on a thread of its own while the objects and the window go:
    // on a large program that took most of the leaving. It is waited for
    // before the program ends.
    const auto closing = std::chrono::steady_clock::now();
    std::future<double> released = presenter->ReleaseProgramForExit();
    // The presenter goes first: its controller's poll thread, which may call
    // the view's listener, has ended before the view is destroyed. The view's
    // textures and display lists need the context, so it goes before the GUI
    // library and the window.
    presenter.reset();
    view.reset();
    GuiGlueShutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    const double closedS = SecondsSince(closing);
    const double releasedS = released.get();
    LogStream() << "\nLeaving: the window closed in " << FixedSeconds(closedS)
                << " s and the program's memory was given back beside it in " << FixedSeconds(releasedS) << " s, "
                << FixedSeconds(SecondsSince(loopEnded)) << " s after the frame loop ended." << std::endl;
    LogStream() << "\nZuRirovo terminated." << std::endl;
    return 0;
}

}  // namespace

int32_t RefuseStart(WindowMode mode, const std::string& message) {
    std::fprintf(stderr, "zucnc: %s\n", message.c_str());
    RouteStopRequests();
    glfwSetErrorCallback(AppErrorCallback);
    // Without a display (a terminal start) standard error is all there is.
    if (glfwInit() == GLFW_TRUE) {
        if (GLFWwindow* window = CreateMainWindow(mode)) {
            glfwMakeContextCurrent(window);
            ShowStartupFailure(window, message);
            glfwDestroyWindow(window);
        }
        glfwTerminate();
    }
    return kStartupRefusedExit;
}

void CheckOpenGlVersion() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (text == nullptr) {
        const auto* error = reinterpret_cast<const char*>(gluErrorString(glGetError()));
        const std::string message = error != nullptr ? error : "no OpenGL context";
        LogStream() << "OpenGl Error: " << message;
        throw message;
    }
    LogStream() << "OpenGl Version " << text;
    if (CheckGlVersionText(text) != GlVersionResult::Supported) {
        throw std::string(Translate("glVersion"));
    }
}

int32_t AppMain(WindowMode mode, const WindowSetup& setupWindow, const std::optional<std::string>& boardHost) {
    try {
        return RunApplication(mode, setupWindow, boardHost);
    } catch (const StartupRefusal& refusal) {
        // An orderly end: the operator has read why (or no window could
        // show it); no crash dump.
        std::fprintf(stderr, "zucnc: %s\n", refusal.what());
        return kStartupRefusedExit;
    } catch (...) {
        const FatalReport report = DescribeFatalException(std::current_exception());
        LogStream() << report.logLine << std::endl;
        FatalError(report.message.c_str());
    }
}
