#include "gui/GuiGlue.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "ImGuiHarness.h"
#include "gui/Fields.h"
#include "gui/GuiFlags.h"
#include "gui/Keypad.h"

namespace {

using gui_test::ImGuiHarness;
using gui_test::LastItem;
using gui_test::Rect;

// The window as the glue reads it: the test sets the cursor, buttons, focus and clock.
class FakePlatform : public GuiGluePlatform {
public:
    double x = 0, y = 0;
    bool buttons[3] = {false, false, false};
    bool focus = true;
    double time = 1.0;
    void GetWindowSize(int& w, int& h) override { w = 800, h = 600; }
    void GetFramebufferSize(int& w, int& h) override { w = 800, h = 600; }
    double GetTime() override { return time; }
    bool HasFocus() override { return focus; }
    void GetCursorPos(double& px, double& py) override { px = x, py = y; }
    bool IsMouseButtonDown(int b) override { return buttons[b]; }
    void SetCursorHidden(bool) override {}
    const char* GetClipboardText() override { return nullptr; }
    void SetClipboardText(const char*) override {}
};

class GuiGlueTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiGlueInit(nullptr, false, &platform);
        GuiGlueAppHandlers app;
        app.mouseButton = [this](GLFWwindow*, int b, int a) { calls.push_back("button " + std::to_string(b) + " " + std::to_string(a)); };
        app.scroll = [this](GLFWwindow*, float w) { calls.push_back("wheel " + std::to_string(static_cast<int>(w))); };
        app.key = [this](GLFWwindow*, int k, int s, int a, int) {
            calls.push_back("key " + std::to_string(k) + " " + std::to_string(s) + " " + std::to_string(a));
        };
        GuiGlueSetAppHandlers(app);
        KeypadInit();
    }
    void TearDown() override {
        KeypadShutdown();
        GuiGlueSetAppHandlers({});
    }
    // A frame started by the glue; `window` draws a window over the display.
    void Frame(const std::function<void()>& body = [] {}, bool window = false) {
        platform.time += 0.05;
        harness.Frame(body, !window, [] { GuiGlueNewFrame(); });
    }
    void Click(double x, double y) {
        platform.x = x, platform.y = y;
        GuiGlueMouseButtonCallback(nullptr, 0, GLFW_PRESS, 0);
        GuiGlueMouseButtonCallback(nullptr, 0, GLFW_RELEASE, 0);
    }
    // A frame body: one number field at a fixed place with the keypad beside
    // it; *field is where the field was drawn.
    std::function<void()> FieldWithKeypad(float* value, Rect* field) {
        return [value, field] {
            ImGui::SetCursorScreenPos(ImVec2(300, 40));
            ImGui::PushItemWidth(100);
            FloatField("##value", value, 1, kGuiInputClampedFlags);
            *field = LastItem();
            ImGui::PopItemWidth();
            KeypadRender();
        };
    }
    // Taps the keypad's key in column c, row r of its grid of 54-pixel keys.
    void TapKey(int c, int r, const std::function<void()>& body) {
        const touchkit::Rect k = KeypadContainer().rect;
        Click(k.x + 6 + 54 * c + 25, k.y + 6 + 54 * r + 25);
        Frame(body, true);
    }

    ImGuiHarness harness{ImVec2(800, 600)};
    FakePlatform platform;
    std::vector<std::string> calls;
};

TEST_F(GuiGlueTest, PressAndReleaseBetweenFramesGiveOneFrameDown) {
    Frame();
    Click(50, 50);
    Frame();
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
    EXPECT_TRUE(ImGui::IsMouseClicked(0));
    Frame();
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    // Nothing of the GUI under the pointer: the application saw both.
    EXPECT_EQ(calls, (std::vector<std::string>{"button 0 1", "button 0 0"}));
}

TEST_F(GuiGlueTest, OpenKeypadTakesItsClicksFirst) {
    Frame([] { KeypadRender(); });
    KeypadOpenAt(100, 100);
    Frame([] { KeypadRender(); });
    Click(102, 102);  // inside, on the padding beside the keys
    Frame([] { KeypadRender(); });
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    EXPECT_TRUE(calls.empty());
    Click(271, 150);  // just outside
    Frame([] { KeypadRender(); });
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
    EXPECT_EQ(calls, (std::vector<std::string>{"button 0 1", "button 0 0"}));
}

TEST_F(GuiGlueTest, PointerOverTheKeypadFreezesTheGuiMouse) {
    Frame([] { KeypadRender(); });
    KeypadOpenAt(100, 100);
    platform.x = 20, platform.y = 30;
    Frame([] { KeypadRender(); });
    platform.x = 150, platform.y = 150;
    platform.buttons[0] = true;
    Frame([] { KeypadRender(); });
    EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.x, 20);
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    platform.buttons[0] = false;
}

TEST_F(GuiGlueTest, UnfocusedWindowHidesThePointer) {
    platform.focus = false;
    Frame();
    EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.x, -1);
    EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.y, -1);
}

// The pointer still over the window when the focus goes (no window between):
// a button held across the loss shows up until let go of, so that a held
// jog button whose release the window may not hear is never held on; a new
// press counts again.
TEST_F(GuiGlueTest, ButtonHeldWhenTheFocusWentIsLetGo) {
    platform.buttons[0] = true;
    GuiGlueMouseButtonCallback(nullptr, 0, GLFW_PRESS, 0);
    Frame();
    ASSERT_TRUE(ImGui::GetIO().MouseDown[0]);
    GuiGlueFocusCallback(nullptr, 0);
    Frame();
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]) << "the press outlived the focus";
    Frame();
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    platform.buttons[0] = false;
    GuiGlueMouseButtonCallback(nullptr, 0, GLFW_RELEASE, 0);
    Frame();
    platform.buttons[0] = true;
    GuiGlueMouseButtonCallback(nullptr, 0, GLFW_PRESS, 0);
    Frame();
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]) << "a new press was dropped";
    platform.buttons[0] = false;
    GuiGlueMouseButtonCallback(nullptr, 0, GLFW_RELEASE, 0);
    Frame();
}

TEST_F(GuiGlueTest, WheelSumsSinceTheLastFrame) {
    Frame();
    GuiGlueScrollCallback(nullptr, 0, 1);
    GuiGlueScrollCallback(nullptr, 0, 1);
    float wheel = 0;
    Frame([&] { wheel = ImGui::GetIO().MouseWheel; });
    EXPECT_EQ(calls, (std::vector<std::string>{"wheel 1", "wheel 2"}));
    EXPECT_FLOAT_EQ(wheel, 2);
}

TEST_F(GuiGlueTest, KeysReachTheGuiAndTheApplication) {
    Frame();
    GuiGlueKeyCallback(nullptr, GLFW_KEY_KP_ENTER, 100, GLFW_PRESS, 0);
    EXPECT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_ENTER]);
    GuiGlueKeyCallback(nullptr, -1, 5, GLFW_PRESS, 0);  // an unknown key: dropped
    GuiGlueKeyCallback(nullptr, GLFW_KEY_ENTER, 28, GLFW_REPEAT, 0);
    GuiGlueKeyCallback(nullptr, GLFW_KEY_KP_ENTER, 100, GLFW_RELEASE, 0);
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_ENTER]);
    GuiGlueKeyCallback(nullptr, 5000, 0, GLFW_PRESS, 0);  // past the key table: dropped
    EXPECT_EQ(calls, (std::vector<std::string>{"key 257 28 1", "key 257 28 2", "key 257 28 0"}));
    GuiGlueKeyCallback(nullptr, GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, 0);
    EXPECT_TRUE(ImGui::GetIO().KeyCtrl);
    GuiGlueKeyCallback(nullptr, GLFW_KEY_LEFT_CONTROL, 0, GLFW_RELEASE, 0);
}

// While the GUI wants the keyboard (a popup open, a widget held) presses
// stay with it, but every release still reaches the application: a jog
// started by the key must end with it. A lost focus lets every key go and
// tells the application.
TEST_F(GuiGlueTest, ReleasesAndALostFocusAlwaysReachTheApplication) {
    std::vector<bool> focus;
    GuiGlueAppHandlers app;
    app.key = [this](GLFWwindow*, int k, int, int a, int) {
        calls.push_back("key " + std::to_string(k) + " " + std::to_string(a));
    };
    app.focus = [&focus](GLFWwindow*, bool focused) { focus.push_back(focused); };
    GuiGlueSetAppHandlers(app);
    Frame();
    GuiGlueKeyCallback(nullptr, GLFW_KEY_RIGHT, 0, GLFW_PRESS, 0);
    ImGui::GetIO().WantCaptureKeyboard = true;
    GuiGlueKeyCallback(nullptr, GLFW_KEY_UP, 0, GLFW_PRESS, 0);
    GuiGlueKeyCallback(nullptr, GLFW_KEY_UP, 0, GLFW_REPEAT, 0);
    GuiGlueKeyCallback(nullptr, GLFW_KEY_RIGHT, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"key 262 1", "key 262 0"}));

    GuiGlueFocusCallback(nullptr, 0);
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_UP]);
    GuiGlueFocusCallback(nullptr, 1);
    EXPECT_EQ(focus, (std::vector<bool>{false, true}));
}

// A key tapped between two frames used to leave the GUI's key state as it
// was, so a dialog's Enter or a panel's letter key did nothing.
TEST_F(GuiGlueTest, KeyTappedBetweenFramesIsPressedOnceInTheNextFrame) {
    const int enter = ImGui::GetKeyIndex(ImGuiKey_Enter);
    const auto tap = [] {
        GuiGlueKeyCallback(nullptr, GLFW_KEY_ENTER, 28, GLFW_PRESS, 0);
        GuiGlueKeyCallback(nullptr, GLFW_KEY_ENTER, 28, GLFW_RELEASE, 0);
    };
    std::vector<bool> pressed;
    const auto frame = [&] { Frame([&] { pressed.push_back(ImGui::IsKeyPressed(enter, false)); }); };
    frame();
    tap();
    frame();
    frame();
    EXPECT_EQ(pressed, (std::vector<bool>{false, true, false}));
    // Two taps before one frame are two presses, a frame apart; a press right
    // after them shows the last tap's release first, then a press of its own;
    // a held key stays down until released.
    pressed.clear();
    tap();
    tap();
    frame();
    GuiGlueKeyCallback(nullptr, GLFW_KEY_ENTER, 28, GLFW_PRESS, 0);
    for (int i = 0; i < 6; ++i) {
        frame();
    }
    EXPECT_TRUE(ImGui::GetIO().KeysDown[enter]);
    GuiGlueKeyCallback(nullptr, GLFW_KEY_ENTER, 28, GLFW_RELEASE, 0);
    frame();
    EXPECT_FALSE(ImGui::GetIO().KeysDown[enter]);
    EXPECT_EQ(pressed, (std::vector<bool>{true, false, true, false, true, false, false, false}));
    // A modifier held with the tapped key is seen with it.
    GuiGlueKeyCallback(nullptr, GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, 0);
    tap();
    GuiGlueKeyCallback(nullptr, GLFW_KEY_LEFT_CONTROL, 0, GLFW_RELEASE, 0);
    bool ctrlWithEnter = false;
    Frame([&] { ctrlWithEnter = ImGui::IsKeyPressed(enter, false) && ImGui::GetIO().KeyCtrl; });
    EXPECT_TRUE(ctrlWithEnter);
    frame();
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
}

// Everything the window received during one long frame reaches the GUI
// library over the next frames, in the order it came, each press and release
// where the window's events put the pointer: a press and release made while
// a large drawing held the window used to be merged with what followed, or
// taken where the pointer had gone since, and the command was lost.
TEST_F(GuiGlueTest, InputReceivedDuringOneFrameIsTakenWholeAndInOrder) {
    const ImVec2 a(100, 100), b(300, 100), away(700, 500);
    struct Input {
        // MovedOff: the pointer is elsewhere by the time the window reads the
        // release, its move reported after it.
        enum Kind { Click, MovedOff, Tap, Type } kind;
        ImVec2 at;
        int key;
    };
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        std::vector<std::string> seen;  // in the order the frames saw them
    };
    const int enter = GLFW_KEY_ENTER, escape = GLFW_KEY_ESCAPE;
    const Case cases[] = {
        {"a click, the pointer gone since", {{Input::Click, a, 0}}, {"A"}},
        {"a click read after the pointer moved off", {{Input::MovedOff, a, 0}}, {"A"}},
        {"two clicks in two places", {{Input::Click, a, 0}, {Input::Click, b, 0}}, {"A", "B"}},
        {"the same place twice", {{Input::Click, b, 0}, {Input::Click, b, 0}}, {"B", "B"}},
        {"keys and clicks between each other",
         {{Input::Tap, away, enter}, {Input::Click, b, 0}, {Input::Tap, away, escape}, {Input::Click, a, 0}},
         {"Enter", "B", "Escape", "A"}},
        {"Backspace then a character", {{Input::Tap, away, GLFW_KEY_BACKSPACE}, {Input::Type, away, '7'}},
         {"Backspace", "7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen;
        std::vector<bool> downInFrame;
        const auto body = [&] {
            ImGui::SetCursorScreenPos(a);
            if (ImGui::Button("A", ImVec2(80, 40)))
                seen.push_back("A");
            ImGui::SetCursorScreenPos(b);
            if (ImGui::Button("B", ImVec2(80, 40)))
                seen.push_back("B");
            for (const auto& [key, name] : {std::pair{enter, "Enter"}, std::pair{escape, "Escape"},
                                            std::pair{int{GLFW_KEY_BACKSPACE}, "Backspace"}}) {
                if (ImGui::IsKeyPressed(key, false))
                    seen.push_back(name);
            }
            for (const ImWchar ch : ImGui::GetIO().InputQueueCharacters)
                seen.push_back(std::string(1, static_cast<char>(ch)));
            downInFrame.push_back(ImGui::GetIO().MouseDown[0]);
        };
        Frame(body, true);
        for (const Input& in : c.inputs) {
            switch (in.kind) {
                case Input::Click:
                    GuiGlueCursorPosCallback(nullptr, in.at.x, in.at.y);
                    Click(in.at.x, in.at.y);
                    break;
                case Input::MovedOff:
                    GuiGlueCursorPosCallback(nullptr, in.at.x, in.at.y);
                    platform.x = in.at.x, platform.y = in.at.y;
                    GuiGlueMouseButtonCallback(nullptr, 0, GLFW_PRESS, 0);
                    platform.x = away.x, platform.y = away.y;
                    GuiGlueMouseButtonCallback(nullptr, 0, GLFW_RELEASE, 0);
                    break;
                case Input::Tap:
                    GuiGlueKeyCallback(nullptr, in.key, 0, GLFW_PRESS, 0);
                    GuiGlueKeyCallback(nullptr, in.key, 0, GLFW_RELEASE, 0);
                    break;
                case Input::Type:
                    GuiGlueCharCallback(nullptr, static_cast<unsigned>(in.key));
                    break;
            }
        }
        GuiGlueCursorPosCallback(nullptr, away.x, away.y);
        platform.x = away.x, platform.y = away.y;
        downInFrame.clear();
        for (int i = 0; i < 12; ++i)
            Frame(body, true);
        EXPECT_EQ(seen, c.seen);
        // A click is down in one frame and up in the next.
        for (size_t i = 0; i + 1 < downInFrame.size(); ++i) {
            EXPECT_FALSE(downInFrame[i] && downInFrame[i + 1]) << "frame " << i;
        }
        EXPECT_EQ(std::count(downInFrame.begin(), downInFrame.end(), true),
                  std::count_if(c.inputs.begin(), c.inputs.end(),
                                [](const Input& in) { return in.kind == Input::Click || in.kind == Input::MovedOff; }));
    }
}

TEST_F(GuiGlueTest, TimeStepIsNeverZero) {
    EXPECT_FLOAT_EQ(GuiGlueTimeStep(5.0, 0.0), 1.0f / 60);  // first frame
    EXPECT_FLOAT_EQ(GuiGlueTimeStep(5.25, 5.0), 0.25f);
    EXPECT_GT(GuiGlueTimeStep(5.0, 5.0), 0.0f);   // two frames within the clock's resolution
    EXPECT_GT(GuiGlueTimeStep(4.0, 5.0), 0.0f);   // a clock that went back
    // And through the glue: the same clock reading twice still runs a frame.
    Frame();
    platform.time -= 0.05;
    Frame();
    EXPECT_GT(ImGui::GetIO().DeltaTime, 0.0f);
}

TEST_F(GuiGlueTest, KeypadKeysTypeIntoTheActiveField) {
    float value = 0;
    Rect field;
    const auto body = FieldWithKeypad(&value, &field);
    Frame(body, true);
    Frame(body, true);  // the keypad's first frame sets it up, closed
    Click(field.min.x + 5, field.min.y + 5);
    Frame(body, true);
    Frame(body, true);
    ASSERT_TRUE(KeypadIsShown());
    const auto key = [&](int c, int r) { TapKey(c, r, body); };
    key(2, 3);  // "Del" three times in a row: each is a key of its own
    key(2, 3);
    key(2, 3);
    key(0, 0);  // "7"
    key(0, 4);  // "."
    key(1, 0);  // "8"
    key(1, 4);  // "OK"
    for (int i = 0; i < 20; ++i) {
        Frame(body, true);
    }
    EXPECT_FLOAT_EQ(value, 7.8f);
    EXPECT_FALSE(KeypadContainer().open);
}

// A value typed on the keypad replaces the field's value (the field's text
// is selected as the edit starts), and OK makes it the field's value. A touch
// elsewhere, or Escape, closes the keypad with the field it was opened for.
TEST_F(GuiGlueTest, KeypadValueReplacesTheFieldsAndTheKeypadGoesWithTheField) {
    float value = 2000;
    Rect field;
    const auto body = FieldWithKeypad(&value, &field);
    Frame(body, true);
    Frame(body, true);
    const auto open = [&] {
        Click(field.min.x + 60, field.min.y + 5);  // at the end of the text, as a finger lands
        Frame(body, true);
        Frame(body, true);
    };
    open();
    ASSERT_TRUE(KeypadIsShown());
    const auto key = [&](int c, int r) { TapKey(c, r, body); };
    key(0, 2);  // "1"
    key(1, 1);  // "5"
    key(0, 3);  // "0"
    key(0, 3);  // "0"
    key(1, 4);  // "OK"
    for (int i = 0; i < 20; ++i)
        Frame(body, true);
    EXPECT_FLOAT_EQ(value, 1500.0f);
    EXPECT_FALSE(KeypadContainer().open);

    // A touch elsewhere closes it.
    open();
    ASSERT_TRUE(KeypadIsShown());
    Click(700, 500);
    for (int i = 0; i < 3; ++i)
        Frame(body, true);
    EXPECT_FALSE(KeypadContainer().open) << "the keypad outlived its field";

    // Escape closes it, the value as it was.
    open();
    ASSERT_TRUE(KeypadIsShown());
    key(2, 0);  // "9"
    GuiGlueKeyCallback(nullptr, GLFW_KEY_ESCAPE, 1, GLFW_PRESS, 0);
    Frame(body, true);
    GuiGlueKeyCallback(nullptr, GLFW_KEY_ESCAPE, 1, GLFW_RELEASE, 0);
    for (int i = 0; i < 3; ++i)
        Frame(body, true);
    EXPECT_FALSE(KeypadContainer().open) << "Escape left the keypad open";
    EXPECT_FLOAT_EQ(value, 1500.0f);
}

}  // namespace
