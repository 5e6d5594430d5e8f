#include "app/dialogs/MachineDialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "DialogTestSupport.h"
#include "core/Translation.h"
#include "gui/Gui.h"

namespace {

using dialog_test::ClickBarButton;
using dialog_test::DialogTest;
using dialog_test::PopupOpen;
using gui_test::ImGuiHarness;

class ReferenceDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        params->HomeAxisOrder.Set(std::string("2,0,1"));
    }
    void Open() {
        harness.Frame([&] {
            ImGui::OpenPopup(ReferenceDialog::Title());
            Body();
        });
        harness.Frames(2, [&] { Body(); });
    }
    void Body() { dialog.Show(gui, *presenter); }
    void Click(int count, int index) { ClickBarButton(harness, ReferenceDialog::Title(), count, index, [&] { Body(); }); }

    ImGuiHarness harness;
    Gui gui;
    ReferenceDialog dialog;
};

TEST_F(ReferenceDialogTest, StartReferencesTheTickedAxesInHomingOrder) {
    harness.Frame([&] { Body(); });
    EXPECT_EQ(presenter->GetReferenceState(), 0);
    Open();
    EXPECT_EQ(presenter->GetReferenceState(), 1);
    Click(2, 0);  // Start, with only Z ticked at first
    dialog.ticks.ticked[0] = true;
    Click(2, 0);
    const std::vector<std::string> expected{"CmdReference 2", "CmdReference 2 0"};
    EXPECT_EQ(presenter->calls, expected);
    EXPECT_TRUE(PopupOpen(ReferenceDialog::Title()));  // stays open

    // While referencing runs only Cancel is offered; it resets the board first.
    presenter->SetReferenceState(2);
    Click(1, 0);
    EXPECT_EQ(presenter->calls.back(), "CmdReset");
    EXPECT_FALSE(PopupOpen(ReferenceDialog::Title()));
    EXPECT_EQ(presenter->GetReferenceState(), 0);

    // The ticks survive closing.
    Open();
    EXPECT_TRUE(dialog.ticks.ticked[0]);
    EXPECT_TRUE(dialog.ticks.ticked[2]);
}

// Start with nothing ticked once marked every axis referenced without moving
// one: it is handed to the presenter with no axis, which refuses it and says
// what to set; no axis counts as referenced and the dialog still waits.
TEST_F(ReferenceDialogTest, StartWithNothingTickedMarksNoAxisReferenced) {
    dialog.ticks.ticked.fill(false);
    Open();
    Click(2, 0);
    EXPECT_EQ(presenter->calls, std::vector<std::string>{"CmdReference"});
    EXPECT_EQ(presenter->GetReferenceState(), 1);
    for (int32_t axis = 0; axis < 6; ++axis)
        EXPECT_FALSE(presenter->IsAxisReferenced(axis)) << axis;
    EXPECT_TRUE(PopupOpen(ReferenceDialog::Title()));
}

TEST_F(DialogTest, ManualCutAndMoveGoFromTheToolPositionOnlyWhenTheMachineMayStart) {
    ImGuiHarness harness;
    Gui gui;
    ManualCutDialog dialog;
    bool open = true;
    bool canStart = true;
    dialog.dx = 100;
    ImVec2 cut, move;
    auto body = [&] { dialog.Show(gui, *presenter, open, canStart, ImVec2(1200, 600)); };
    harness.Frames(2, body);
    ImGuiWindow* window = ImGui::FindWindowByName(Translate("mancutDlg"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, 400);  // a third of the frame, once
    EXPECT_EQ(window->Pos.y, 200);
    // The two buttons, one above the other, are all the button colour drawn
    // in the right-hand column.
    auto buttons = [&] {
        const ImU32 colour = GetAppColorU32(GuiColor::Button);
        float top = 1e9f, bottom = -1e9f, left = 1e9f;
        for (const ImDrawVert& v : harness.Vertices()) {
            if (v.col != colour || v.pos.x < window->Pos.x + 336)
                continue;
            top = std::min(top, v.pos.y);
            bottom = std::max(bottom, v.pos.y);
            left = std::min(left, v.pos.x);
        }
        const float rowHeight = (bottom - top) / 2;
        cut = ImVec2(left + 50, top + rowHeight / 4);
        move = ImVec2(left + 50, bottom - rowHeight / 4);
    };
    buttons();
    harness.Click(cut, body);
    dialog.dx = -15;
    dialog.dy = -40;
    harness.MoveMouse(0, 0);
    harness.Frame(body);
    harness.Click(move, body);
    const std::vector<std::string> expected{"CmdManualCut 110 20 5", "CmdMoveTo -5 -20 5"};
    EXPECT_EQ(presenter->calls, expected);

    canStart = false;
    harness.Click(cut, body);
    harness.Click(move, body);
    EXPECT_EQ(presenter->calls, expected);
    EXPECT_TRUE(open);
}

TEST(LeaveDialog, OkConfirmsAndCancelWithdrawsTheRequest) {
    ImGuiHarness harness;
    Gui gui;
    LeaveDialog dialog;
    bool leaveRequested = false;
    bool exitConfirmed = false;
    int stops = 0;
    const LeaveStop stopper{[&] {
                                ++stops;
                                return ExitStop{};
                            },
                            [](ExitStop&) {}};
    auto body = [&] { dialog.Show(gui, leaveRequested, exitConfirmed, MachineAtLeave::AtRest, stopper); };
    harness.Frames(2, body);
    EXPECT_FALSE(PopupOpen(LeaveDialog::Title()));

    leaveRequested = true;
    harness.Frames(2, body);
    ASSERT_TRUE(PopupOpen(LeaveDialog::Title()));
    ClickBarButton(harness, LeaveDialog::Title(), 2, 1, body);
    EXPECT_FALSE(leaveRequested);
    EXPECT_FALSE(exitConfirmed);
    EXPECT_FALSE(PopupOpen(LeaveDialog::Title()));

    leaveRequested = true;  // the next close request shows it again
    harness.Frames(2, body);
    ClickBarButton(harness, LeaveDialog::Title(), 2, 0, body);
    EXPECT_TRUE(exitConfirmed);
    harness.Frames(2, body);
    EXPECT_FALSE(PopupOpen(LeaveDialog::Title()));  // not opened again once confirmed
    EXPECT_EQ(stops, 0) << "nothing moved: nothing to stop";
}

// Leaving while the machine moves: Cancel leaves it running; OK asks the stop
// and the exit is confirmed only once the stop is, so the stop happens while
// the link is up. Meanwhile the dialog follows the stop frame after frame,
// a second OK asks nothing more, and Cancel keeps the program running.
TEST(LeaveDialog, OkStopsAMovingMachineBeforeConfirmingAndCancelLeavesItRunning) {
    ImGuiHarness harness;
    Gui gui;
    LeaveDialog dialog;
    bool leaveRequested = true;
    bool exitConfirmed = false;
    std::vector<bool> confirmedAtStop;
    int follows = 0;
    bool boardStopped = false;
    const LeaveStop stopper{[&] {
                                confirmedAtStop.push_back(exitConfirmed);
                                ExitStop stop;
                                stop.outcome = ExitStop::Outcome::Stopping;
                                return stop;
                            },
                            [&](ExitStop& stop) {
                                ++follows;
                                if (boardStopped)
                                    stop.outcome = ExitStop::Outcome::Stopped;
                            }};
    auto body = [&] { dialog.Show(gui, leaveRequested, exitConfirmed, MachineAtLeave::Active, stopper); };
    harness.Frames(2, body);
    ASSERT_TRUE(PopupOpen(LeaveDialog::Title()));
    ClickBarButton(harness, LeaveDialog::Title(), 2, 1, body);
    EXPECT_TRUE(confirmedAtStop.empty()) << "Cancel stopped the machine";
    EXPECT_FALSE(exitConfirmed);

    // Cancel while the stop is waited for: the program goes on, the stop
    // is no longer followed.
    leaveRequested = true;
    harness.Frames(2, body);
    ClickBarButton(harness, LeaveDialog::Title(), 2, 0, body);
    EXPECT_EQ(dialog.StopOutcome(), ExitStop::Outcome::Stopping);
    ClickBarButton(harness, LeaveDialog::Title(), 2, 1, body);
    EXPECT_FALSE(leaveRequested);
    EXPECT_FALSE(exitConfirmed);
    EXPECT_EQ(dialog.StopOutcome(), ExitStop::Outcome::Stopped);
    const int followsAtCancel = follows;
    harness.Frames(2, body);
    EXPECT_EQ(follows, followsAtCancel);

    leaveRequested = true;
    harness.Frames(2, body);
    ClickBarButton(harness, LeaveDialog::Title(), 2, 0, body);
    harness.Frames(3, body);
    ClickBarButton(harness, LeaveDialog::Title(), 2, 0, body);  // while stopping
    EXPECT_FALSE(exitConfirmed) << "left before the stop was confirmed";
    EXPECT_TRUE(PopupOpen(LeaveDialog::Title()));
    boardStopped = true;
    harness.Frame(body);
    EXPECT_TRUE(exitConfirmed);
    ASSERT_EQ(confirmedAtStop.size(), 2u) << "an OK while the stop was followed asked it again";
    EXPECT_FALSE(confirmedAtStop[1]) << "the exit was confirmed before the stop";
    harness.Frames(2, body);
    EXPECT_FALSE(PopupOpen(LeaveDialog::Title()));
}

// A stop that is not confirmed, or a board that cannot be reached, never
// lets the program end as if the machine were at rest: the operator is told
// it could not be stopped before the OK that leaves. A board lost while the
// stop is on its way, and a rise not made, are told too, and the program
// does not end by itself: the next OK leaves.
TEST(LeaveDialog, AMachineThatCouldNotBeStoppedIsSaidSoBeforeLeaving) {
    struct Case {
        const char* name;
        MachineAtLeave machine;
        int oksToLeave;  // the first OK of an active machine tries the stop and tells
        std::function<void(ExitStop&)> follow;  // what the board's answers make of the stop
    };
    const Case cases[] = {
        {"stop not confirmed", MachineAtLeave::Active, 2,
         [](ExitStop& stop) { stop.outcome = ExitStop::Outcome::NotConfirmed; }},
        {"board unreachable", MachineAtLeave::Unreachable, 1,
         [](ExitStop& stop) { stop.outcome = ExitStop::Outcome::NotConfirmed; }},
        {"board lost while it is stopped", MachineAtLeave::Active, 2, [](ExitStop& stop) { stop.linkDown = true; }},
        {"stopped, the torch not raised", MachineAtLeave::Active, 2,
         [](ExitStop& stop) {
             stop.outcome = ExitStop::Outcome::NotRaised;
             stop.notRaisedWhy = "riseRefused";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiHarness harness;
        Gui gui;
        LeaveDialog dialog;
        bool leaveRequested = true;
        bool exitConfirmed = false;
        int stops = 0;
        // Asked, but never confirmed.
        const LeaveStop stopper{[&] {
                                    ++stops;
                                    ExitStop stop;
                                    stop.outcome = ExitStop::Outcome::Stopping;
                                    return stop;
                                },
                                c.follow};
        auto body = [&] { dialog.Show(gui, leaveRequested, exitConfirmed, c.machine, stopper); };
        harness.Frames(2, body);
        for (int ok = 1; ok < c.oksToLeave; ++ok) {
            ClickBarButton(harness, LeaveDialog::Title(), 2, 0, body);
            EXPECT_FALSE(exitConfirmed);
            harness.Frames(2, body);
            ASSERT_TRUE(PopupOpen(LeaveDialog::Title()));
        }
        ClickBarButton(harness, LeaveDialog::Title(), 2, 0, body);
        EXPECT_TRUE(exitConfirmed);
        EXPECT_EQ(stops, c.oksToLeave);
    }
}

}  // namespace
