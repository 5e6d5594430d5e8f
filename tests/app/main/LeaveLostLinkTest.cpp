// Leaving while the link to the board fails mid-cut: the window goes on
// drawing, the leave dialog shows at once and says the machine could not be
// stopped, and the board is stopped as soon as it answers, as it is without
// a request to leave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/main/CuttingSession.h"
#include "app/main/WindowClose.h"
#include "core/Translation.h"

namespace {

class LeaveLostLinkTest : public TwoSquaresSession {
protected:
    // The leave dialog with its warning, 460 x 230 in the middle of the
    // window: the yellow warning text under "Sair do programa?", right of
    // where a message box puts its warning sign.
    static bool LeaveWarningShown(const Screenshot& s) {
        return s.Count(480, 320, 870, 440, [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b < 80; }) > 150;
    }

    bool Told(const char* key) { return OutputHas(std::string("SetErrortMessage ") + Translate(key)); }

    // Cutting slowly, the torch lit: a long way still to go when the link fails.
    void CuttingWithTheTorchLit() {
        ASSERT_NO_FATAL_FAILURE(ReadyToCut());
        simulator->SetTimeScale(0.3);
        ASSERT_NO_FATAL_FAILURE(StartCutting());
        ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn; }, std::chrono::seconds(60)))
            << "the torch was never lit" << Evidence("lost-lit");
    }

    void StoppedUnderHeavyLoss(bool leave) {
        ASSERT_NO_FATAL_FAILURE(CuttingWithTheTorchLit());
        boardsim::NetworkFaults faults;
        faults.loss = 0.7;
        faults.seed = 72;
        const int stopsBefore = CountOf(Records(), CommandCode::Stop);
        simulator->SetNetworkFaults(faults);
        ASSERT_TRUE(WaitUntil([&] { return Told("sfComErr") || Told("ecCommFault"); }, std::chrono::seconds(60)))
            << "the lost link is not reported" << Evidence("lossy-told");
        const auto told = std::chrono::steady_clock::now();
        if (leave) {
            ASSERT_TRUE(RequestWindowClose(window));
            ASSERT_TRUE(ScreenShows("leave-lossy.png", LeaveWarningShown, std::chrono::seconds(15)))
                << "no leave dialog under loss" << Evidence("lossy-leave");
        }
        ASSERT_TRUE(WaitUntil([&] {
            const boardsim::BoardSnapshot b = simulator->Snapshot();
            return b.idle && !b.torchOn && b.queued == 0;
        }, std::chrono::seconds(60))) << "the board cut on" << Evidence("lossy-stopped");
        // Stopped, not at the end of its cut.
        EXPECT_GT(CountOf(Records(), CommandCode::Stop), stopsBefore) << "no stop reached the board";
        std::printf("%s: the board at rest %.1f s after the lost link was reported\n", leave ? "leaving" : "staying",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - told).count());
        EXPECT_FALSE(Exited().has_value());
    }

    // The warning dialog's Cancel.
    static constexpr int kLeaveCancelX = 824, kLeaveButtonY = 466;
};

// The link goes while the board cuts; the program says so and the operator
// presses the close box at once. Before the board answers again the window
// shows the leave dialog warning that the machine could not be stopped; when
// the board answers, it is stopped with the torch out, and Cancel brings the
// program's message back.
TEST_F(LeaveLostLinkTest, TheLeaveDialogShowsWhileTheLinkIsDownAndTheBoardIsStoppedWhenItAnswers) {
    ASSERT_NO_FATAL_FAILURE(CuttingWithTheTorchLit());
    simulator->SetLinkLost(true);
    ASSERT_TRUE(WaitUntil([&] { return Told("sfComErr") || Told("ecCommFault"); }))
        << "the lost link is not reported" << Evidence("lost-told");
    ASSERT_TRUE(RequestWindowClose(window));
    ASSERT_TRUE(ScreenShows("leave-lost-link.png", LeaveWarningShown, std::chrono::seconds(15)))
        << "no leave dialog while the link is down" << Evidence("lost-leave");
    EXPECT_TRUE(simulator->Snapshot().torchOn) << "the cut ended before the board answered again";
    const int stopsBefore = CountOf(Records(), CommandCode::Stop);

    simulator->SetLinkLost(false);
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot b = simulator->Snapshot();
        return b.idle && !b.torchOn && b.queued == 0;
    })) << "the board answering again was not stopped" << Evidence("lost-stopped");
    EXPECT_GT(CountOf(Records(), CommandCode::Stop), stopsBefore) << "no stop reached the board";
    ASSERT_TRUE(WaitUntil([&] { return Told("msgLinkBack"); })) << Evidence("lost-link-back");
    // The dialog stays until the operator answers it; the program is still
    // running and still draws.
    ASSERT_TRUE(ScreenShows("leave-lost-link-back.png", LeaveWarningShown)) << Evidence("lost-leave-stays");
    EXPECT_FALSE(Exited().has_value());
    ASSERT_TRUE(ClickUntil(kLeaveCancelX, kLeaveButtonY,
                           [&] { return ScreenNow("leave-lost-cancel.png", MessageShown); }))
        << "Cancel did not bring the message back" << Evidence("lost-cancel");
    ASSERT_TRUE(ParkPointer());
    EXPECT_FALSE(Exited().has_value());
}

// Seven of ten datagrams lost mid-cut, with and without the close box
// pressed as soon as the program reports the link lost: with it, the leave
// dialog shows over a window that goes on drawing, and in both the board is
// stopped with the torch out once an exchange gets through. The time from
// the report to the board at rest is printed, to compare the two.
TEST_F(LeaveLostLinkTest, UnderHeavyLossTheLeaveDialogShowsAndTheBoardIsStopped) {
    ASSERT_NO_FATAL_FAILURE(StoppedUnderHeavyLoss(true));
}

TEST_F(LeaveLostLinkTest, UnderHeavyLossWithoutALeaveTheBoardIsStopped) {
    ASSERT_NO_FATAL_FAILURE(StoppedUnderHeavyLoss(false));
}

}  // namespace
