// Leaving through the leave dialog while a cut runs, over a link that is
// slow, loses datagrams or goes silent: the window's frames keep coming while
// the board is stopped, and the dialog lets the program end only once the
// board reported itself stopped and unlit, or says the stop was not
// confirmed. OK once stopped the board on the window's thread and waited
// there for its confirmation, holding the window for seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/dialogs/DialogTestSupport.h"
#include "app/view/ViewFixture.h"

namespace view_test {
namespace {

using gui_test::ImGuiHarness;
using Outcome = ExitStop::Outcome;

class LeaveFrames : public presenter_test::LossyLinkTest {
protected:
    void SetUp() override {
        LossyLinkTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        params->TouchSensorEnabled.Set(false);  // the pierce waits for no plate
        longCut = std::filesystem::path(scratch) / "long.nc";
        std::ofstream(longCut) << "G21 G90\nG00 X0 Y0\nM3\nG01 X800 Y0 F1000\nM5\nM30\n";
        mainView = std::make_unique<TestView>(presenter.get());
        harness = std::make_unique<ImGuiHarness>();
    }
    void TearDown() override {
        harness.reset();
        mainView.reset();
        LossyLinkTest::TearDown();
    }

    // One frame of the window: the presenter's update, then the dialog.
    void Frame() {
        harness->Frame([&] { Body(); });
    }
    void Body() {
        presenter->Update();
        mainView->ShowLeaveDialog();
    }
    void ClickOk() { dialog_test::ClickBarButton(*harness, LeaveDialog::Title(), 2, 0, [&] { Body(); }); }

    bool BoardAtRest() {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.idle && !s.torchOn && s.queued == 0;
    }

    std::filesystem::path longCut;
    std::unique_ptr<TestView> mainView;
    std::unique_ptr<ImGuiHarness> harness;
};

TEST_F(LeaveFrames, TheWindowKeepsDrawingWhileTheBoardIsStoppedAndLeavesOnlyOnceItIs) {
    struct Case {
        const char* name;
        boardsim::NetworkFaults faults;
        bool silent;  // the board stops answering just before OK
    };
    boardsim::NetworkFaults slow;
    slow.delay = 1.0;
    slow.delayMs = 100;
    boardsim::NetworkFaults lossy;
    lossy.loss = 0.2;
    lossy.seed = 62;
    // The silent board last: it is not reconnected.
    const Case cases[] = {{"slow answers", slow, false}, {"a fifth lost", lossy, false}, {"silent", {}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator->SetNetworkFaults({});
        mainView->leaveRequested = false;
        mainView->exitConfirmed = false;
        mainView->leaveSaveDone = false;
        // A cut under way, the torch lit.
        ASSERT_TRUE(FramesWhile([&] { return !presenter->IsIdle(); }));
        ASSERT_TRUE(LoadAndAwait(longCut.string()));
        presenter->CmdSetProgramZero(59, true);
        presenter->CmdCycleStart(nullptr);
        presenter->CompleteCycleStart();
        ASSERT_TRUE(Eventually([&] { return simulator->Snapshot().torchOn; })) << "the torch was never lit";

        mainView->leaveRequested = true;
        for (int i = 0; i < 2; ++i)
            Frame();
        ASSERT_TRUE(dialog_test::PopupOpen(LeaveDialog::Title()));
        simulator->SetNetworkFaults(c.faults);
        simulator->SetLinkLost(c.silent);
        ClickOk();
        ASSERT_EQ(mainView->dialogs.leave.StopOutcome(), Outcome::Stopping) << "OK waited for the board";

        // Frames go on until the dialog knows.
        const auto asked = std::chrono::steady_clock::now();
        const auto limit = asked + std::chrono::minutes(1);
        int frames = 0;
        while (mainView->dialogs.leave.StopOutcome() == Outcome::Stopping && !mainView->dialogs.leave.BoardLost() &&
               std::chrono::steady_clock::now() < limit) {
            Frame();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::printf("%s: %d frames in %.0f ms while the board was stopped\n", c.name, frames,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        EXPECT_GE(frames, 3) << "the window was held while the board was stopped";

        if (!c.silent) {
            EXPECT_TRUE(mainView->exitConfirmed) << "the stop was never confirmed";
            EXPECT_TRUE(BoardAtRest()) << "the board goes on with nobody watching";
            EXPECT_LT(simulator->Snapshot().position[0], 700.0f) << "the cut ran to its end instead of stopping";
            continue;
        }
        // The board lost while the stop is on its way: the dialog says the
        // stop is sent again until it answers, and the next OK leaves.
        EXPECT_FALSE(mainView->exitConfirmed);
        EXPECT_EQ(mainView->dialogs.leave.StopOutcome(), Outcome::Stopping);
        EXPECT_TRUE(mainView->dialogs.leave.BoardLost());
        ASSERT_TRUE(dialog_test::PopupOpen(LeaveDialog::Title()));
        ClickOk();
        EXPECT_TRUE(mainView->exitConfirmed);
        simulator->SetLinkLost(false);
    }
}

}  // namespace
}  // namespace view_test
