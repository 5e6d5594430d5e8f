// The one call from another thread into the presenter: the controller's poll
// thread reports a finished part through the presenter's listeners while the
// GUI thread runs its frames (the per-frame poll, the read-outs, the redraw
// the listener asked for).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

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

// A screen's presenter derived from the plasma one, as the program's own are:
// it keeps what it is told of the progress in members of its own, and its
// destructor uses them, and takes a while, before the plasma presenter's
// ends the poll. Whatever the poll reports meanwhile must not reach it.
class ProgressKeepingPresenter : public ZuRirovoPresenter {
public:
    using ZuRirovoPresenter::ZuRirovoPresenter;
    ~ProgressKeepingPresenter() override {
        codes.clear();
        // Parts go on being finished on the board while it goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        codes.shrink_to_fit();
    }
    void OnProgramProgress(int32_t code) override {
        if (std::this_thread::get_id() != window)
            offWindowCalls.fetch_add(1);
        codes.push_back(code);
        ZuRirovoPresenter::OnProgramProgress(code);
    }
    const std::thread::id window = std::this_thread::get_id();
    std::vector<int32_t> codes;
    std::atomic<int> offWindowCalls{0};
};

using ProgressKeepingTest = PresenterTestOf<ProgressKeepingPresenter>;

TEST_F(ProgressKeepingTest, ThePollReachesNoPresenterItsProgressOutlives) {
    std::atomic<int> listenerCalls{0};
    presenter->SetRirovoView(&view);
    presenter->AddListener([&](int32_t) { listenerCalls.fetch_add(1); });
    presenter->Start();
    params->DeviceName.Set(address);
    params->TouchSensorEnabled.Set(false);
    params->PierceTime.Set(0.01f);
    params->CuttingFeedRate.Set(12000.0f);
    presenter->CmdReset();
    ASSERT_TRUE(AwaitBoardCommands());
    ASSERT_TRUE(presenter->IsConnected());
    const fs::path program = fs::path(scratch) / "nest.nc";
    std::ofstream(program) << SquareNest(400, 20);
    ASSERT_TRUE(LoadAndAwait(program.string()));
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();

    // The board cuts on its own clock, faster than the wall's, so parts end
    // all through the destruction below.
    simulator->SetTimeScale(20);
    presenter->CmdCycleStart(nullptr);
    presenter->CompleteCycleStart();
    ASSERT_TRUE(view.errors.empty()) << view.errors.front();
    const int before = listenerCalls.load();
    ASSERT_TRUE(FramesWhile([&] { return listenerCalls.load() - before < 3; }));
    ASSERT_FALSE(presenter->IsIdle()) << "the nest must still be cutting when the presenter goes";
    // The progress went to the listeners, not through the presenter.
    EXPECT_EQ(presenter->offWindowCalls.load(), 0);
    presenter.reset();
    EXPECT_TRUE(simulator->Snapshot().idle) << "the board goes on with nobody watching";
}

}  // namespace
}  // namespace presenter_test
