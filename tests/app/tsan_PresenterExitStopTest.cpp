// Leaving from two threads at once: the window follows the stop its leave
// dialog asked, frame after frame, while the stop-request watch stops the
// board from its own thread and waits. The stop and the torch-off are done
// by the poll thread; both askers see the board stopped and unlit.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/PresenterFixture.h"

namespace presenter_test {
namespace {

TEST_F(LossyLinkTest, TheWindowAndTheStopRequestWatchStopTheBoardTogether) {
    ASSERT_TRUE(presenter->SetTorch(true));
    ASSERT_TRUE(presenter->CmdJog(0, JogDirection::Plus, false));
    ASSERT_TRUE(FramesWhile([&] { return !simulator->Snapshot().torchOn || simulator->Snapshot().idle; }));
    ASSERT_TRUE(presenter->IsMachineActive());

    ExitStop window = presenter->StartExitStop();
    bool watchStopped = false;
    std::thread watch([&] { watchStopped = presenter->StopMachineForExit(); });
    while (window.outcome == ExitStop::Outcome::Stopping) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        presenter->Update();
        presenter->FollowExitStop(window);
    }
    watch.join();
    EXPECT_EQ(window.outcome, ExitStop::Outcome::Stopped);
    EXPECT_TRUE(watchStopped);
    const boardsim::BoardSnapshot s = simulator->Snapshot();
    EXPECT_TRUE(s.idle && !s.torchOn && s.queued == 0) << "the board goes on with nobody watching";
}

}  // namespace
}  // namespace presenter_test
