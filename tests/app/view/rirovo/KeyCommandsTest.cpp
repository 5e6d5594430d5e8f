/*
 * Checks what keys do on the main screen by feeding them to KeyCommands and comparing the shared
 * call log. Most keys act at once and leave their lines in the log; F8 and F9 only leave a request
 * with the command panel, which acts on it when it is next drawn. No frame is drawn here, so those
 * two are checked through the pending button. The last tests check the arithmetic of the jog speed
 * and set point steps alone, with no presenter.
 */
#include "app/view/rirovo/KeyCommands.h"

#include <gtest/gtest.h>

#include <functional>

#include "FakeActions.h"
#include "FakePresenter.h"
#include "app/view/rirovo/CommandPanel.h"
#include "app/view/rirovo/OverrideSteps.h"
#include "core/Translation.h"

namespace screen_test {
namespace {

// Relies on the function keys being consecutive in AppKey. F(11) is F1 plus 10, the code 23 that
// the generic handler's line shows. n is not checked against a range.
AppKey F(int n) { return static_cast<AppKey>(static_cast<int>(AppKey::F1) + n - 1); }
// The message a command that cannot act shows.
std::string Why(const char* key) { return std::string("ShowMessage ") + Translate(key); }

// The order of the members matters: they are built from top to bottom, and each of the last three
// takes objects declared above it.
class KeyCommandsTest : public testing::Test {
protected:
    FakePresenter presenter;
    FakeActions actions{presenter};
    Gui gui;
    CommandPanel panel{gui, presenter, actions};
    KeyCommands keys{presenter, actions, panel};
};

// One row per key and situation. The log must match the row exactly, so a key that acts twice, or
// acts and also complains, fails.
TEST_F(KeyCommandsTest, KeyTable) {
    struct Case {
        const char* name;
        std::function<void(FakePresenter&)> setUp;
        AppKey key;
        bool ctrl, shift;
        std::vector<std::string> calls;
    };
    const auto none = [](FakePresenter&) {};
    // State 5 is a running cut. Height control is on by default and then the page keys go to the
    // generic handler, so it must be off as well.
    const auto runningWithoutThc = [](FakePresenter& p) {
        p.motionState = 5;
        p.thc = false;
    };
    // The values follow from the fake's defaults: from a jog speed of 50, multiply gives 60 and
    // divide 40; the torch is off, so F4 asks for "SetTorch 1". Ctrl doubles the set point step
    // from 0.5 to 1.
    const Case cases[] = {
        {"page up jogs the torch while a cut runs without height control", runningWithoutThc, AppKey::PageUp,
         false, false, {"CmdThcJog 1"}},
        {"page down likewise", runningWithoutThc, AppKey::PageDown, false, false, {"CmdThcJog 2"}},
        {"page up with height control jogs Z", [](FakePresenter& p) { p.motionState = 5; }, AppKey::PageUp, false,
         false, {"GenericKeyPressed 5"}},
        {"page up when idle jogs Z", none, AppKey::PageUp, false, false, {"GenericKeyPressed 5"}},
        {"F1 opens the help", none, F(1), false, false, {"OpenHelp"}},
        {"F2 at a user stop resumes there", [](FakePresenter& p) { p.stopState = 1; p.programFile = "a.nc"; }, F(2), false, false,
         {"CmdCycleStart at 11", "SetStopPositionState 0", "SetStatusLight 3"}},
        {"Ctrl+F2 at a user stop runs from the beginning with all parts",
         [](FakePresenter& p) { p.stopState = 1; p.programFile = "a.nc"; }, F(2), true, false,
         {"ResetParts", "CmdCycleStart", "SetStopPositionState 0", "SetStatusLight 3"}},
        {"Ctrl+F2 after an arc loss resumes at the loss", [](FakePresenter& p) { p.stopState = 2; p.programFile = "a.nc"; }, F(2), true,
         false, {"CmdCycleStart at 11", "SetStopPositionState 0", "SetStatusLight 3"}},
        // A command key that cannot act starts nothing and says why.
        {"F2 without Z referenced says why", [](FakePresenter& p) { p.referenced[2] = false; }, F(2), false,
         false, {Why("whyNotReferenced")}},
        {"F2 without a program says why", none, F(2), false, false, {Why("whyNoProgram")}},
        {"F2 before the origin is set says why", [](FakePresenter& p) { p.originSet = false; p.programFile = "a.nc"; },
         F(2), false, false, {Why("whyNoOrigin")}},
        {"F3 stops", [](FakePresenter& p) { p.motionState = 5; }, F(3), false, false, {"MotionStop"}},
        {"F3 in emergency stop says why", [](FakePresenter& p) { p.motionState = 7; }, F(3), false, false,
         {Why("whyEmergency")}},
        {"F4 toggles the torch", none, F(4), false, false, {"SetTorch 1"}},
        {"F5 goes to the origin", none, F(5), false, false, {"GoToOrigin"}},
        {"F5 while running says why", [](FakePresenter& p) { p.motionState = 5; }, F(5), false, false,
         {Why("whyRunning")}},
        {"F5 without Z referenced says why", [](FakePresenter& p) { p.referenced[2] = false; }, F(5), false,
         false, {Why("whyNotReferenced")}},
        {"F6 sets the origin", none, F(6), false, false, {"SetOrigin 0"}},
        {"Ctrl+F6 sets X only", none, F(6), true, false, {"SetOrigin 1"}},
        {"Ctrl+Shift+F6 sets Y only", none, F(6), true, true, {"SetOrigin 2"}},
        {"F6 without Z referenced says why", [](FakePresenter& p) { p.referenced[2] = false; }, F(6), false,
         false, {Why("whyNotReferenced")}},
        {"F7 aligns", none, F(7), false, false, {"Align"}},
        {"F10 resets even in emergency stop", [](FakePresenter& p) { p.motionState = 7; }, F(10), false, false,
         {"Reset"}},
        {"F11 goes to the generic handler", none, F(11), false, false, {"GenericKeyPressed 23"}},
        {"F12 makes the tool's height the plate top", none, F(12), false, false, {"SetPlateTopZ 3.5"}},
        {"keypad plus", none, AppKey::KeypadAdd, false, false, {"AdjustSetPointVoltage 0.5"}},
        {"Ctrl+keypad minus", none, AppKey::KeypadSubtract, true, false, {"AdjustSetPointVoltage -1"}},
        {"keypad multiply", none, AppKey::KeypadMultiply, false, false, {"SetJogSpeedPercent 60"}},
        {"keypad divide", none, AppKey::KeypadDivide, false, false, {"SetJogSpeedPercent 40"}},
        {"arrows jog", none, AppKey::Left, true, false, {"GenericKeyPressed 1 ctrl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears both the facts and the log of the row before. It assigns to the same object
        // because actions, panel and keys were built on it. The fields of actions are not reset,
        // so a row must not change them.
        presenter = FakePresenter();
        c.setUp(presenter);
        keys.OnKeyPressed(c.key, c.ctrl, c.shift);
        EXPECT_EQ(presenter.calls, c.calls);
    }
}

// The second key replaces the first request: button 6 is pending after F8, and 7, not both, after
// F9.
TEST_F(KeyCommandsTest, F8AndF9AskTheCommandRowForTheNextFrame) {
    keys.OnKeyPressed(F(8), false, false);
    EXPECT_EQ(panel.PendingButton(), 6);
    keys.OnKeyPressed(F(9), false, false);
    EXPECT_EQ(panel.PendingButton(), 7);
    EXPECT_TRUE(presenter.calls.empty());
}

// With the cut running and height control off, the release sends the torch jog's 0; once height
// control is on, it goes to the generic handler as key 6.
TEST_F(KeyCommandsTest, PageKeysReleaseStopsTheTorchJogOnlyWhileItRuns) {
    presenter.motionState = 5;
    presenter.thc = false;
    keys.OnKeyReleased(AppKey::PageUp, false, false);
    presenter.thc = true;
    keys.OnKeyReleased(AppKey::PageDown, false, false);
    EXPECT_EQ(presenter.calls, (std::vector<std::string>{"CmdThcJog 0", "GenericKeyReleased 6"}));
    presenter.calls.clear();
    // With this off, the release of an arrow key is dropped altogether.
    actions.keyboard = false;
    keys.OnKeyReleased(AppKey::Left, false, false);
    EXPECT_TRUE(presenter.calls.empty());
}

TEST(OverrideSteps, JogSpeedStaysBetween5And100) {
    struct Case {
        float from, faster, slower;
    };
    // Steps are 10 and the ends clamp: 95 + 10 stops at 100, and 12 - 10 = 2 is raised to 5. From
    // 5 the next step up gives 15.
    const Case cases[] = {{50, 60, 40}, {95, 100, 85}, {100, 100, 90}, {12, 22, 5}, {5, 15, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_FLOAT_EQ(FasterJog(c.from), c.faster);
        EXPECT_FLOAT_EQ(SlowerJog(c.from), c.slower);
    }
}

// Steps are 0.5 V. Lowering 10.3 would give 9.8 and is held at 10, and 10 stays where it is.
TEST(OverrideSteps, SetPointButtonsStopLoweringAt10Volts) {
    EXPECT_FLOAT_EQ(RaiseSetPoint(199.5f), 200.0f);
    EXPECT_FLOAT_EQ(LowerSetPoint(120.0f), 119.5f);
    EXPECT_FLOAT_EQ(LowerSetPoint(10.3f), 10.0f);
    EXPECT_FLOAT_EQ(LowerSetPoint(10.0f), 10.0f);
    // The first argument chooses the direction, the second the double step used with Ctrl.
    EXPECT_FLOAT_EQ(SetPointKeyStep(true, false), 0.5f);
    EXPECT_FLOAT_EQ(SetPointKeyStep(false, true), -1.0f);
}

}  // namespace
}  // namespace screen_test
