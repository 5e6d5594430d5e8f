// The window reads the loaded program many times a frame (the nearest-point
// marker, the drawing, the estimate and the time left) while the poll remakes
// its cut path: a program jog orders it again, a start puts the path of the
// parts left in place, an upload plans the estimate again. Every read is of
// a whole value the poll put in place, never of one it is making.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "app/PresenterFixture.h"

namespace presenter_test {
namespace {

using Clock = std::chrono::steady_clock;

// What a frame reads of the program this many times over: the review that
// found the reads racing made fifty.
constexpr int kReadsPerFrame = 50;

class ProgramReads : public CommandTest {
protected:
    // One frame: the reads, then the presenter's update. The estimates read
    // are kept.
    void Frame() {
        for (int i = 0; i < kReadsPerFrame; ++i, ++reads) {
            const Point at(static_cast<float>((reads * 7) % 240), static_cast<float>((reads * 13) % 120));
            Point nearest;
            if (presenter->FindNearestPoint(at, nearest, 3.0f))
                ++found;
            estimates.insert(presenter->GetEstimatedTime());
            (void)presenter->GetRemainingTime();
        }
        for (const Contour& contour : presenter->GetContours())
            (void)contour.IsEnabled();
        presenter->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Frames until done holds; false if it still does not after a minute.
    bool FramesUntil(const std::function<bool()>& done) {
        const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            Frame();
        }
        return true;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            Frame();
    }
    bool AtRest() {
        return presenter->Controller().PendingAsks() == 0 && presenter->IsIdle() &&
               presenter->GetMotionState() == static_cast<int32_t>(MotionStates::Idle);
    }

    long reads = 0;
    long found = 0;
    std::set<float> estimates;
};

TEST_F(ProgramReads, TheWindowReadsWholeValuesWhileThePollRemakesTheCutPath) {
    const std::string path = scratch + "/squares.nc";
    std::ofstream(path) << SquareNest(200, 20);
    presenter->Start();
    params->DeviceName.Set(address);
    MotionController& controller = presenter->Controller();
    ASSERT_TRUE(controller.Connect());
    ASSERT_TRUE(controller.SetPosition(Position(0, 0, 0, 0, 0, 0)));
    ASSERT_TRUE(LoadAndAwait(path));
    ASSERT_TRUE(FramesUntil([&] { return AtRest(); }));
    const float estimate = presenter->GetEstimatedTime();
    ASSERT_GT(estimate, 0.0f);

    // Program jogs each way, each with an upload that plans the estimate
    // again: the path is ordered and planned anew, the same each time.
    estimates.clear();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(presenter->CmdProgramJogOn(round % 2 != 0));
        Frames(5);
        presenter->SetMachineMode(presenter->GetMachineMode());
        Frames(20);
        ASSERT_TRUE(presenter->CmdProgramJogOff());
        ASSERT_TRUE(FramesUntil([&] { return AtRest(); }));
    }
    // Every estimate read was the whole one.
    EXPECT_EQ(estimates, std::set<float>{estimate});

    // Starts and stops: each start taken puts the path of the parts left in
    // place. Each is let run for a few frames once under way: a start is
    // prepared beside the window, which takes longer on a loaded machine.
    int underway = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        presenter->CmdCycleStart(nullptr);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        int seen = 0;
        for (int frame = 0; frame < 40 || (seen == 0 && Clock::now() < deadline); ++frame) {
            Frame();
            seen += controller.Snapshot().programRunUnderway ? 1 : 0;
        }
        underway += seen;
        presenter->CmdStop();
        ASSERT_TRUE(FramesUntil([&] { return AtRest(); }));
    }
    EXPECT_GT(underway, 0);
    EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace presenter_test
