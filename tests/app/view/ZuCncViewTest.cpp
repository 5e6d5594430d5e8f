/*
 * Calls the generic view directly and checks what comes of it: commands as text in the presenter's
 * call list, or answers the view works out itself, such as fault texts, camera positions and the
 * reference state. A test sets the machine's state through the shared parameters first, then acts
 * on the view, then compares. TakeCalls also empties the list, so each comparison sees just the
 * calls made since the one before, and a call left untaken would turn up in the next comparison.
 */
#include "app/view/ZuCncView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/view/ViewFixture.h"
#include "core/Translation.h"
#include "support/MotionControllerTestAccess.h"

namespace view_test {
namespace {

using Calls = std::vector<std::string>;

TEST_F(ViewTest, CommandsReachThePresenterWithTheirArguments) {
    struct Case {
        const char* name;
        std::function<void(ZuCncView&)> action;
        Calls expected;
    };
    // The axis mask has one bit per axis. SetOrigin(0) is widened to 59 = 1 + 2 + 8 + 16 + 32, six
    // axes without Z's bit 4, while SetOrigin(4) goes through as Z alone. The last number tells
    // setting (1) from clearing (0). For files the extension decides, in either case of letters:
    // "/p/dxf" has no dot and so loads as a program.
    const std::vector<Case> cases = {
        {"origin without axes: every axis but Z", [](ZuCncView& v) { v.SetOrigin(0); }, {"CmdSetProgramZero 59 1"}},
        {"origin of Z alone", [](ZuCncView& v) { v.SetOrigin(4); }, {"CmdSetProgramZero 4 1"}},
        {"clear origin", [](ZuCncView& v) { v.ClearOrigin(); }, {"CmdSetProgramZero 59 0"}},
        {"drawing in capitals is imported", [](ZuCncView& v) { v.OpenFile("/p/PLATE.DXF", false); },
         {"ImportDxf /p/PLATE.DXF 0"}},
        {"program", [](ZuCncView& v) { v.OpenFile("/p/a.nc", true); }, {"LoadProgram /p/a.nc 1"}},
        {"no extension is a program", [](ZuCncView& v) { v.OpenFile("/p/dxf", false); }, {"LoadProgram /p/dxf 0"}},
        {"reset", [](ZuCncView& v) { v.Reset(); }, {"CmdReset"}},
        {"stop", [](ZuCncView& v) { v.MotionStop(); }, {"CmdStop"}},
        {"cycle start", [](ZuCncView& v) { v.CycleStart(nullptr); }, {"CmdCycleStart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.action(*mainView);
        // The whole list is compared, so a command sent in addition to the expected one fails the
        // case too.
        EXPECT_EQ(TakeCalls(), c.expected);
    }
}

TEST_F(ViewTest, JogsAreRefusedWithoutSendingWhileTheServoIsOff) {
    params->ServoOn.Set(false);
    EXPECT_FALSE(mainView->StartJog(0, JogDirection::Plus, false));
    EXPECT_FALSE(mainView->StartProgramJog(false));
    // The key path is checked as well as the direct calls: a refused key must not be remembered as
    // held, or the mode would show a jog that never started.
    mainView->OnKeyPressed(AppKey::Right, false, false);
    EXPECT_EQ(mainView->KeyJogMode(), JogMode::None);
    EXPECT_TRUE(TakeCalls().empty());

    params->ServoOn.Set(true);
    EXPECT_TRUE(mainView->StartJog(0, JogDirection::Plus, true));
    // The text reads axis, direction (1 for plus, 0 for minus), then the flag given to StartJog as
    // its last argument.
    EXPECT_EQ(TakeCalls(), Calls{"CmdJog 0 1 1"});
}

// Both keys of an axis held: releasing one leaves the axis running the way
// of the key still down, releasing the other stops it.
TEST_F(ViewTest, AKeyJogStopsWhenTheLastKeyOfItsAxisIsReleased) {
    // With the servo off the key presses would be refused and there would be nothing to release.
    params->ServoOn.Set(true);
    mainView->OnKeyPressed(AppKey::Right, false, false);
    mainView->OnKeyPressed(AppKey::Left, false, false);
    mainView->OnKeyPressed(AppKey::Up, false, false);
    // Left is pressed while Right is still down, so axis 0 is sent the opposite direction without
    // a CmdJogOff between the two. Up starts axis 1 independently of it.
    EXPECT_EQ(TakeCalls(), (Calls{"CmdJog 0 1 0", "CmdJog 0 0 0", "CmdJog 1 1 0"}));
    // Axis 0 already runs the way of Left, the key still down, so this release needs no command.
    mainView->OnKeyReleased(AppKey::Right, false, false);
    EXPECT_TRUE(TakeCalls().empty());
    mainView->OnKeyReleased(AppKey::Left, false, false);
    EXPECT_EQ(TakeCalls(), Calls{"CmdJogOff 0"});
    // Axis 1 is still held by Up, so the mode must outlast the stop of axis 0.
    EXPECT_EQ(mainView->KeyJogMode(), JogMode::AxisJog);
    mainView->OnKeyReleased(AppKey::Up, false, false);
    EXPECT_EQ(TakeCalls(), Calls{"CmdJogOff 1"});
    EXPECT_EQ(mainView->KeyJogMode(), JogMode::None);
}

TEST_F(ViewTest, EscapeResetsAndForgetsTheKeyJogs) {
    params->ServoOn.Set(true);
    mainView->OnKeyPressed(AppKey::Right, false, false);
    mainView->OnKeyPressed(AppKey::Escape, false, false);
    // The release comes after the reset has dropped the held keys, so it must not add a "CmdJogOff
    // 0" behind the CmdReset.
    mainView->OnKeyReleased(AppKey::Right, false, false);
    EXPECT_EQ(TakeCalls(), (Calls{"CmdJog 0 1 0", "CmdReset"}));
    EXPECT_EQ(mainView->KeyJogMode(), JogMode::None);
}

// Referenced means every axis of the homing order and Z, as the board
// counted them homed; without an order, X, Y and Z (an empty order once
// answered "all referenced" with nothing homed).
TEST_F(ViewTest, ReferencedOnlyWhenEveryAxisOfTheHomeOrderAndZAreReferenced) {
    struct Case {
        const char* name;
        const char* order;
        std::vector<int32_t> referenced;
        bool expected;
    };
    // The order is a comma-separated list of axis numbers with 2 for Z. The cases with "0,1" show
    // that Z is required even where the order leaves it out.
    const Case cases[] = {
        {"no order, nothing homed", "", {}, false},
        {"no order, X and Y marked", "", {0, 1}, false},
        {"no order, X, Y and Z marked", "", {0, 1, 2}, true},
        {"Z of Z, X, Y", "2,0,1", {2}, false},
        {"every axis of Z, X, Y", "2,0,1", {2, 0, 1}, true},
        {"X and Y of Z, X, Y", "2,0,1", {0, 1}, false},
        {"X and Y of X, Y; Z not homed", "0,1", {0, 1}, false},
        {"every axis of X, Y, and Z", "0,1", {0, 1, 2}, true},
    };
    ASSERT_TRUE(presenter->Controller().Connect());  // a reference counts only while the board answers
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params->HomeAxisOrder.Set(std::string(c.order));
        uint32_t homed = 0;
        // Axis numbers become bits: {0, 1} gives 1 | 2 = 3, and {2, 0, 1} gives 7 whatever the
        // sequence. An empty list leaves 0, nothing homed.
        for (int32_t axis : c.referenced)
            homed |= 1u << axis;
        MotionControllerTestAccess::SetHomedAxes(presenter->Controller(), homed);
        EXPECT_EQ(mainView->AllAxesReferenced(), c.expected);
    }
}

TEST_F(ViewTest, StopFaultTextsByCode) {
    // Codes 1 and 8 are the ends of the range that has texts here; 0 is no fault and gives an
    // empty text.
    params->StopFault.Set(1u);
    EXPECT_EQ(mainView->StopFaultText(), Translate("sfEStop"));
    params->StopFault.Set(8u);
    EXPECT_EQ(mainView->StopFaultText(), Translate("sfComErr"));
    params->StopFault.Set(0u);
    EXPECT_EQ(mainView->StopFaultText(), "");
    // A code the board may add later has no text rather than a read past the list.
    params->StopFault.Set(9u);
    EXPECT_EQ(mainView->StopFaultText(), "");
}

TEST_F(ViewTest, FirstZoomLooksDownOnTheMiddleOfTheTable) {
    mainView->SetResolution(1300, 768);
    mainView->ZoomExtents(kTableBox);
    const Vector3 eye = mainView->camera.EyePoint();
    // The table runs from 0 to 2000 in X and Y, so its middle is at 1000, 1000.
    EXPECT_NEAR(eye.x, 1000.0f, 1e-2f);
    EXPECT_NEAR(eye.y, 1000.0f, 1e-2f);
    EXPECT_GT(eye.z, 0.0f);
    EXPECT_NEAR(mainView->camera.ViewDirection().z, -1.0f, 1e-5f);
    // The table's middle projects to the middle of the framebuffer.
    const Point middle = mainView->camera.WorldToScreen(Vector3(1000, 1000, 0), 1300, 768);
    EXPECT_NEAR(middle.x, 650.0f, 0.5f);
    EXPECT_NEAR(middle.y, 384.0f, 0.5f);
    // The whole table is in the picture.
    for (const Vector3& corner : {Vector3(0, 0, 0), Vector3(2000, 2000, 0)}) {
        // Only y is checked: the picture is wider than it is high, so a square table runs out of
        // height first.
        const Point p = mainView->camera.WorldToScreen(corner, 1300, 768);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, 768.0f);
    }
}

TEST_F(ViewTest, AnEmptyFramebufferKeepsAspectOneAndThePixelSize) {
    mainView->ZoomExtents(kTableBox);
    mainView->SetResolution(1300, 768);
    const float size = mainView->PixelSize();
    EXPECT_GT(size, 0.0f);
    EXPECT_TRUE(std::isfinite(size));
    // GLFW reports a framebuffer of 0 x 0 for a minimized window on some platforms. The last good
    // pixel size has to survive that, since a size of zero or infinity would spoil whatever is
    // scaled by it.
    mainView->SetResolution(0, 0);
    EXPECT_FLOAT_EQ(mainView->PixelSize(), size);
    EXPECT_FLOAT_EQ(mainView->camera.AspectRatio(), 1.0f);
    // A height of zero alone is enough to make width / height a division by zero, so it is tried
    // with a normal width too.
    mainView->SetResolution(1300, 0);
    EXPECT_FLOAT_EQ(mainView->camera.AspectRatio(), 1.0f);
}

TEST_F(ViewTest, TheMouseMovesTheCameraOnlyAfterTheFirstZoom) {
    const Vector3 before = mainView->camera.EyePoint();
    mainView->MouseWheel(2.0f);
    // Compared exactly, not with a tolerance: before the first zoom the wheel must leave the
    // camera untouched.
    EXPECT_EQ(mainView->camera.EyePoint().z, before.z);
    mainView->ZoomExtents(kTableBox);
    const float framed = mainView->camera.EyePoint().z;
    mainView->MouseWheel(2.0f);
    EXPECT_NE(mainView->camera.EyePoint().z, framed);
}

TEST_F(ViewTest, ChangesOfTheProgramRequestARebuildOfTheScene) {
    presenter->NotifyListeners(1);
    // The pending value is one more than the argument: 1 gives 2 and 0 gives 1. The second
    // notification lowers it, so the latest request replaces the earlier one.
    EXPECT_EQ(mainView->PendingRebuild(), 2);
    presenter->NotifyListeners(0);
    EXPECT_EQ(mainView->PendingRebuild(), 1);
}

// The presenter keeps the listener after the view is gone; a later change
// must not reach the destroyed view (ASan reports it if it does).
TEST_F(ViewTest, TheListenerOfADestroyedViewIsNeverCalled) {
    mainView.reset();
    presenter->NotifyListeners(1);
    presenter->OnProgramProgress(0);
    // There is no value to compare; the test passes by coming back from both calls, the change of
    // the program and its progress.
    SUCCEED();
}

// The factor is 1 at both ends of the period, so one period joins the next without a jump. With a
// period of 50 it is still 1 at step 5, on its way down at 20 (0.95) and at 0.75 in the middle,
// 25.
TEST(BlinkFactor, DipsInTheMiddleOfThePeriodOnly) {
    EXPECT_FLOAT_EQ(BlinkFactor(0, 50), 1.0f);
    EXPECT_FLOAT_EQ(BlinkFactor(25, 50), 0.75f);
    EXPECT_FLOAT_EQ(BlinkFactor(50, 50), 1.0f);
    EXPECT_FLOAT_EQ(BlinkFactor(5, 50), 1.0f);
    EXPECT_NEAR(BlinkFactor(20, 50), 0.95f, 1e-6f);
    // A period of 0 would divide by zero.
    EXPECT_FLOAT_EQ(BlinkFactor(7, 0), 1.0f);
}

}  // namespace
}  // namespace view_test
