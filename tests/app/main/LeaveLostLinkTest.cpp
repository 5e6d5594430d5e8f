// Leaving while the link to the board fails mid-cut: the window goes on
// drawing, the leave dialog shows at once and says the machine could not be
// stopped, and the board is stopped as soon as it answers, as it is without
// a request to leave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/main/CuttingSession.h"
#include "app/main/WindowClose.h"
#include "core/Translation.h"

namespace {

class LeaveLostLinkTest : public TwoSquaresSession {
protected:
    // How long an outcome under seven of ten datagrams lost may take before
    // it counts as missing. It bounds a failure, not a time the operator is
    // promised: the times are printed, and a heavily loaded machine took
    // 88 s where 15 to 30 s is usual.
    static constexpr std::chrono::seconds kLossyBound{150};

    bool Told(const char* key) { return OutputHas(std::string("SetErrortMessage ") + Translate(key)); }

    void StoppedUnderHeavyLoss(bool leave) {
        ASSERT_NO_FATAL_FAILURE(CuttingWithTheTorchLit());
        boardsim::NetworkFaults faults;
        faults.loss = 0.7;
        faults.seed = 72;
        const int stopsBefore = CountOf(Records(), CommandCode::Stop);
        simulator->SetNetworkFaults(faults);
        ASSERT_TRUE(WaitUntil([&] { return Told("sfComErr") || Told("ecCommFault"); }, kLossyBound))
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
        }, kLossyBound)) << "the board cut on" << Evidence("lossy-stopped");
        // Stopped, not at the end of its cut.
        EXPECT_GT(CountOf(Records(), CommandCode::Stop), stopsBefore) << "no stop reached the board";
        std::printf("%s: the board at rest %.1f s after the lost link was reported\n", leave ? "leaving" : "staying",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - told).count());
        EXPECT_FALSE(Exited().has_value());
    }

    // The warning dialog's Cancel and OK.
    static constexpr int kLeaveCancelX = 824, kLeaveOkX = 721, kLeaveButtonY = 466;

    // Seconds since `from`.
    static double Since(std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    }

    // The log's last line that begins with `start`, empty when none does.
    std::string LastLogLine(const std::string& start) const {
        const std::string log = Log();
        const size_t at = log.rfind("\n" + start);
        if (at == std::string::npos)
            return {};
        const size_t end = log.find('\n', at + 1);
        return log.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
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

// The leave dialog's OK given mid-cut just as seven of ten datagrams start
// to be lost, for several loss patterns. While the stop is on its way the
// dialog never says that the machine could not be stopped (it once did after
// two seconds, as the Stop was about to land); once the board rests unlit the
// torch is raised to the safe height, or the dialog says why not (it once
// stayed at cutting height and nothing was said). The program then ends by
// itself only once the board confirmed everything; otherwise a second OK
// ends it. The times are printed.
class LeaveUnderLossTest : public LeaveLostLinkTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(LeaveUnderLossTest, TheLeaveStopsRaisesOrSaysWhyNot) {
    const uint32_t seed = GetParam();
    ASSERT_NO_FATAL_FAILURE(CuttingWithTheTorchLit());
    ASSERT_TRUE(RequestWindowClose(window));
    ASSERT_TRUE(ScreenShows("leave-loss-moving.png", LeaveWarningShown, std::chrono::seconds(15)))
        << "no leave dialog" << Evidence("loss-moving");
    boardsim::NetworkFaults faults;
    faults.loss = 0.7;
    faults.seed = seed;
    simulator->SetNetworkFaults(faults);
    // One OK: a second one would leave. Clicked again only if the first was
    // not taken.
    ASSERT_TRUE(ClickUntil(kLeaveOkX, kLeaveButtonY,
                           [&] { return WaitForLog("Leaving with the machine active", std::chrono::seconds(1)); }))
        << "OK was not taken" << Evidence("loss-ok");
    const auto ok = std::chrono::steady_clock::now();

    // Stopped and not raised, or still being stopped with the rise given up.
    const auto saidWhyNot = [&] { return LogHas(Translate("leaveNotRaised")) || LogHas(Translate("leaveRiseSkipped")); };
    const auto board = [&] { return simulator->Snapshot(); };
    std::optional<int> status;
    const auto exited = [&] { return status.has_value() || (status = Exited()).has_value(); };
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot b = board();
        return b.idle && !b.torchOn && b.queued == 0;
    }, kLossyBound)) << "the board was not stopped" << Evidence("loss-stop");
    const double atRest = Since(ok);
    EXPECT_FALSE(LogHas("The board did not confirm the stop")) << "the stop was given up while on its way\n" << Log();
    // Raised, or the words of why not; or the program still waits for the
    // board it lost.
    const float safeZ = kSafeZ;
    ASSERT_TRUE(WaitUntil([&] {
        return exited() || saidWhyNot() || board().position[2] >= safeZ - 0.01f;
    }, kLossyBound)) << "neither raised nor said why not" << Evidence("loss-raise");
    const double settled = Since(ok);
    EXPECT_FALSE(LogHas("The board did not confirm the stop")) << "the stop was given up while on its way";
    EXPECT_FALSE(LogHas(std::string("Leave dialog: ") + Translate("leaveNotStopped")))
        << "the dialog said the machine could not be stopped\n" << Log();
    const bool raised = board().position[2] >= safeZ - 0.01f;
    if (!raised) {
        EXPECT_TRUE(saidWhyNot()) << "the torch stays low and nothing says why\n" << Log();
    }
    // The board's rest and the words (or the rise) are there; a program that
    // did not end by itself is ended by the second OK.
    double secondOk = 0.0;
    if (!exited()) {
        ASSERT_TRUE(WaitUntil([&] { return exited() || LogHas("Leave dialog: "); }, std::chrono::seconds(10)));
        if (!exited()) {
            EXPECT_FALSE(raised && LogHas("The board stopped, torch off.")) << "confirmed, yet not ended";
            ASSERT_TRUE(ClickUntil(kLeaveOkX, kLeaveButtonY, [&] { return WaitForLog("Leaving: the work beside", std::chrono::seconds(2)); }))
                << Evidence("loss-second-ok");
            const auto second = std::chrono::steady_clock::now();
            ASSERT_TRUE(WaitUntil(exited, std::chrono::seconds(30))) << "the program did not end" << Evidence("loss-end");
            secondOk = Since(second);
            EXPECT_LT(secondOk, 5.0) << "the program lingered after the second OK\n" << Log();
        }
    }
    ASSERT_TRUE(WaitUntil(exited, std::chrono::seconds(30))) << Evidence("loss-ended");
    EXPECT_EQ(*status, 0);
    std::printf("seed %u: at rest %.2f s after OK, %s %.2f s after OK, ended %.2f s after the second OK\n%s\n%s\n",
                seed, atRest, raised ? "raised" : "not raised (said why)", settled, secondOk,
                LastLogLine("Leave dialog: ").c_str(), LastLogLine("Leaving: the window closed").c_str());
}

// A board whose Stop leaves the torch lit and that refuses the first two
// torch-offs, a fifth of the datagrams lost: the leave is not confirmed
// while the board reports the torch on, the torch-off is sent again until it
// reports it off, and an OK after the dialog's words ends the program.
TEST_F(LeaveLostLinkTest, ATorchTheBoardKeepsLitIsPutOutAndTheLeaveNotConfirmedMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(CuttingWithTheTorchLit());
    const int offsBefore = CountOf(Records(), CommandCode::Spindle);
    simulator->WithMachine([](boardsim::BoardMachine& m) {
        m.SetStopLeavesTorchLit(true);
        m.RefuseNext(CommandCode::Spindle, boardsim::BoardStatus::Refused, 2);
    });
    ASSERT_TRUE(RequestWindowClose(window));
    ASSERT_TRUE(ScreenShows("leave-lit-moving.png", LeaveWarningShown, std::chrono::seconds(15)))
        << "no leave dialog" << Evidence("lit-moving");
    boardsim::NetworkFaults faults;
    faults.loss = 0.2;
    faults.seed = 11;
    simulator->SetNetworkFaults(faults);
    ASSERT_TRUE(ClickUntil(kLeaveOkX, kLeaveButtonY,
                           [&] { return WaitForLog("Leaving with the machine active", std::chrono::seconds(1)); }))
        << "OK was not taken" << Evidence("lit-ok");
    // At rest with the torch lit: the program stays.
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot b = simulator->Snapshot();
        return b.idle && b.torchOn;
    }, std::chrono::seconds(30))) << "the board's stop did not leave the torch lit" << Evidence("lit-rest");
    EXPECT_FALSE(Exited().has_value()) << "left while the board reports the torch lit";
    EXPECT_FALSE(LogHas("The board stopped, torch off.")) << "confirmed while the torch was lit";
    EXPECT_FALSE(LogHas("The board did not confirm the stop")) << "the refused torch-off was not waited for";
    ASSERT_TRUE(WaitUntil([&] { return !simulator->Snapshot().torchOn; }, std::chrono::seconds(30)))
        << "the torch the stop left lit was not put out" << Evidence("lit-out");
    // The record keeps what the board took: the third torch-off.
    EXPECT_GE(CountOf(Records(), CommandCode::Spindle) - offsBefore, 1) << "no torch-off was taken";
    EXPECT_TRUE(LogHas("After the stop the board still reports the torch")) << Log();
    ASSERT_TRUE(WaitForLog("Leave dialog: ", std::chrono::seconds(10))) << Evidence("lit-words");
    std::optional<int> status;
    ASSERT_TRUE(ClickUntil(kLeaveOkX, kLeaveButtonY, [&] { return (status = Exited()).has_value(); }))
        << "the second OK did not end the program" << Evidence("lit-second-ok");
    EXPECT_EQ(*status, 0);
    std::printf("%s\n", LastLogLine("Leave dialog: ").c_str());
}

// Loss patterns: which datagrams are lost.
INSTANTIATE_TEST_SUITE_P(Seeds, LeaveUnderLossTest, testing::Values(72u, 5u, 31u));

}  // namespace
