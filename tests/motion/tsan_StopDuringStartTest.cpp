// A stop asked from another thread (the stop-request watch's) while a start
// is being finished on the owner's: the run's first piece queued and the
// state not yet Execute. Such a stop was once taken for one asked at rest
// and skipped, and the board went on cutting with its queue full.
// And a cancel from another thread while a start is being prepared: the
// start sends nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ControllerFixture.h"
#include "ManySquares.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "motion/MotionController.h"
#include "motion/ZuInterface.h"

namespace controller_test {
namespace {

// Enough parts that the finish queues a whole piece of the run.
constexpr int kParts = 400;
// The stop moments after the finish begins: 0 to 12 ms in quarter steps.
// They are only delays: whatever the moment, the stop must end the run.
constexpr int kMoments = 49;
constexpr std::chrono::microseconds kMomentStep{250};

class StopDuringStartTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        ConnectToIdle();
        params->TableSize.Set(Point{5000.0f, 5000.0f});
        params->ProgramOffset.Set(Position(100, 100, 0, 0, 0, 0));
        ASSERT_TRUE(controller->SetPosition(Position(100, 100, 0, 0, 0, 0)));
        PollTurns();
        // The board takes the commands and runs none: a run left going keeps
        // them queued there.
        simulator->SetTimeScale(0);
        GcInterpreter interpreter;
        GcDOM document;
        ASSERT_EQ(interpreter.LoadText(ManySquares(kParts), document), kGcProgramEnd);
        auto hold = controller->Lock();
        ASSERT_TRUE(controller->Program().SetDocument(document));
    }
};

TEST_F(StopDuringStartTest, AStopFromAnotherThreadWhileAStartIsFinishedEndsTheRun) {
    std::vector<std::string> leftRunning;
    for (int moment = 0; moment < kMoments; ++moment) {
        const auto delay = moment * kMomentStep;
        SCOPED_TRACE(std::to_string(delay.count()) + " us after the finish began");
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
        MotionController::PreparedStart start;
        ASSERT_TRUE(controller->BeginStart(start));
        const std::atomic<bool> notCancelled{false};
        controller->PrepareStart(start, notCancelled);
        std::atomic<bool> go{false};
        std::thread finish([&] {
            while (!go.load()) {
            }
            (void)controller->FinishStart(start);
        });
        std::thread stop([&] {
            while (!go.load()) {
            }
            std::this_thread::sleep_for(delay);
            EXPECT_TRUE(controller->AskStop());
        });
        go = true;
        finish.join();
        stop.join();
        // The stop has been done (or dropped) and the board's answer to it
        // seen; then the run, if it started, ends at the board's rest.
        ASSERT_TRUE(Eventually([&] { return controller->PendingAsks() == 0; }));
        PollTurns(3);
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        if (board.idle && !board.torchOn && board.queued == 0 && controller->Link()->IsQueueEmpty() &&
            MotionAfterLastStop(Records()) == 0) {
            // At rest with nothing queued, the controller follows it to Idle.
            EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }));
            continue;
        }
        leftRunning.push_back(std::to_string(delay.count()) + " us: " + std::to_string(board.queued) +
                              " commands queued on the board");
        ASSERT_TRUE(controller->Stop());
    }
    if (!leftRunning.empty())
        ADD_FAILURE() << leftRunning.size() << " of " << kMoments
                      << " stop moments left the board running, the first at " << leftRunning.front();
}

// The preparation's cancel set from another thread (as the program leaves)
// at moments spread over the preparation: each one that lands before the
// preparation ends gives the start up, and the board is sent nothing. A
// cancelled preparation was once made again in place and run.
TEST_F(StopDuringStartTest, ACancelFromAnotherThreadWhileAStartIsPreparedSendsNothing) {
    int cancelledMoments = 0;
    for (int moment = 0; moment < kMoments; ++moment) {
        const auto delay = moment * kMomentStep;
        SCOPED_TRACE(std::to_string(delay.count()) + " us after the preparation began");
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
        const size_t before = Records().size();
        MotionController::PreparedStart start;
        ASSERT_TRUE(controller->BeginStart(start));
        std::atomic<bool> cancel{false};
        std::atomic<bool> go{false};
        std::thread canceller([&] {
            while (!go.load()) {
            }
            std::this_thread::sleep_for(delay);
            cancel.store(true);
        });
        go = true;
        controller->PrepareStart(start, cancel);
        const bool started = controller->FinishStart(start);
        canceller.join();
        PollTurns(3);
        if (!start.cancelled) {
            // Prepared before the cancel came: it runs, and is stopped.
            EXPECT_TRUE(started);
            ASSERT_TRUE(controller->Stop());
            continue;
        }
        ++cancelledMoments;
        EXPECT_FALSE(started);
        EXPECT_TRUE(start.givenUp);
        for (const BoardRecord& r : RecordsSince(before)) {
            const bool runs = r.code == CommandCode::MoveTo || r.code == CommandCode::ArcTo ||
                              (r.code == CommandCode::Spindle && PayloadAt<uint8_t>(r, 9) != 0);
            EXPECT_FALSE(runs) << "command " << static_cast<int>(r.code) << " was sent";
        }
        const boardsim::BoardSnapshot board = simulator->Snapshot();
        EXPECT_TRUE(board.idle);
        EXPECT_FALSE(board.torchOn);
        EXPECT_EQ(board.queued, 0u);
    }
    // The first moments land before the preparation ends on any machine.
    EXPECT_GT(cancelledMoments, 0);
}

}  // namespace
}  // namespace controller_test
