// The one call from another thread into the presenter: the controller's poll
// thread reports a finished part through the presenter's listeners while the
// GUI thread runs its frames (the per-frame poll, the read-outs, the redraw
// the listener asked for).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/PresenterFixture.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

const char kTwoSquares[] =
    "G21 G90\n"
    "G00 X5 Y0\nM3\nG01 X0 Y0\nG01 X0 Y20\nG01 X20 Y20\nG01 X20 Y0\nG01 X0 Y0\nM5\n"
    "G00 X45 Y0\nM3\nG01 X50 Y0\nG01 X50 Y20\nG01 X70 Y20\nG01 X70 Y0\nG01 X50 Y0\nM5\n"
    "M30\n";

TEST_F(RirovoTest, ProgressReachesTheViewFromThePollThreadWhileFramesRun) {
    // What the view's listener does: store the request, nothing more.
    std::atomic<int> rebuildRequest{-1};
    std::atomic<int> progressCalls{0};  // from the poll thread only
    const std::thread::id gui = std::this_thread::get_id();
    presenter->SetRirovoView(&view);
    presenter->AddListener([&](int32_t code) {
        rebuildRequest.store(code);
        if (std::this_thread::get_id() != gui)
            progressCalls.fetch_add(1);
    });
    presenter->Start();
    params->DeviceName.Set(address);
    params->TouchSensorEnabled.Set(false);
    params->PierceTime.Set(0.05f);
    params->CuttingFeedRate.Set(6000.0f);
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    const fs::path program = fs::path(scratch) / "squares.nc";
    std::ofstream(program) << kTwoSquares;
    ASSERT_TRUE(LoadAndAwait(program.string()));
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    const int callsBeforeRun = progressCalls.load();

    simulator->SetTimeScale(0);
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    // GUI frames while the board cuts: each frame moves simulated time on.
    int frames = 0;
    ASSERT_TRUE(Eventually([&] {
        simulator->Advance(20);
        presenter->Update();
        (void)presenter->GetToolPosition();
        (void)presenter->GetCurrentFeedRate();
        (void)presenter->GetMotionState();
        (void)presenter->GetArcWait();
        (void)presenter->GetElapsedTime();
        if (rebuildRequest.exchange(-1) == 1)
            presenter->RefreshDisplay();
        ++frames;
        return progressCalls.load() - callsBeforeRun >= 2 && presenter->IsIdle();
    }));
    EXPECT_GT(frames, 0);
    EXPECT_FALSE(presenter->HasEnabledProfiles());
}

}  // namespace
}  // namespace presenter_test
