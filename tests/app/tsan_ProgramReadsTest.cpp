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
#include <vector>

#include "app/PresenterFixture.h"
#include "motion/ContourRoles.h"
#include "parts/ProgramDisplayList.h"

namespace presenter_test {
namespace {

using controller_test::ContourRoles;
using controller_test::PartShape;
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
        // The parts panel's walk and the kerf window's read, of the
        // program the window holds.
        for (int i = 0; i < kWalksPerFrame; ++i) {
            presenter->GetProcessedPartList()->Visit([this](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
                if (phase == PartTreeNode::VisitPhase::BeforeChildren && node.partEnabled.load() && node.Id() >= 0)
                    ++partsSeen;
            });
            (void)presenter->HasEnabledProfiles();
            (void)presenter->Controller().LoadedProgram()->LastKerfResult().warnings.size();
        }
        if (walkShapes)
            WalkShapes();
        presenter->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The parts panel's and the drawing's reads of every part: its type, its
    // way round and its contour's segments, drawn afresh each frame.
    void WalkShapes() {
        PartList& parts = *presenter->GetProcessedPartList();
        for (int i = 0; i < kWalksPerFrame; ++i) {
            parts.Visit([this](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
                if (phase == PartTreeNode::VisitPhase::BeforeChildren && node.closed && !node.empty() &&
                    node.IsClockwise() == (node.type == PartOuter))
                    ++partsSeen;
            });
        }
        ProgramDisplayList drawing(nullptr);
        for (PartTreeNode* node : parts.AllNodes())
            drawing.AddProfileToDisplayList(*node, ContourProcessedPart, node->type == PartHole ? kColourHole : kColourOuter,
                                            node->closed, nullptr);
        shapesDrawn += static_cast<long>(drawing.Contours().size());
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

    // The parts walks a frame: a walk of a large program takes a while.
    static constexpr int kWalksPerFrame = 3;
    long reads = 0;
    long found = 0;
    long partsSeen = 0;
    bool walkShapes = false;
    long shapesDrawn = 0;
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

// A program whose parts the nesting gives every role, one of them a contour
// that has no way round: the poll's program jogs and starts make its cut
// path again while the window walks and draws every part, which keeps the
// type and the direction the load gave it.
TEST_F(ProgramReads, TheWindowWalksThePartsWhileThePollMakesTheirPathAgain) {
    const std::string path = scratch + "/roles.nc";
    std::string text = SquareNest(100, 20);
    text.insert(text.size() - std::string("M30\n").size(), controller_test::ContourRolesText());
    std::ofstream(path) << text;
    presenter->Start();
    params->DeviceName.Set(address);
    params->KerfEnable.Set(false);
    MotionController& controller = presenter->Controller();
    ASSERT_TRUE(controller.Connect());
    ASSERT_TRUE(controller.SetPosition(Position(0, 0, 0, 0, 0, 0)));
    ASSERT_TRUE(LoadAndAwait(path));
    ASSERT_TRUE(FramesUntil([&] { return AtRest(); }));
    controller_test::ExpectRolesAsBuilt(*presenter->GetProcessedPartList());
    const std::vector<PartShape> loaded = controller_test::RoleShapes(*presenter->GetProcessedPartList());
    walkShapes = true;
    const auto expectAsLoaded = [&] {
        const std::vector<PartShape> now = controller_test::RoleShapes(*presenter->GetProcessedPartList());
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_TRUE(now[i] == loaded[i]) << ContourRoles()[i].what;
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(presenter->CmdProgramJogOn(round % 2 != 0));
        Frames(10);
        (void)presenter->CmdProgramJogOff();
        ASSERT_TRUE(FramesUntil([&] { return AtRest(); }));
        expectAsLoaded();
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        presenter->CmdCycleStart(nullptr);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        for (int frame = 0; frame < 20 || (!controller.Snapshot().programRunUnderway && Clock::now() < deadline); ++frame)
            Frame();
        presenter->CmdStop();
        ASSERT_TRUE(FramesUntil([&] { return AtRest(); }));
        expectAsLoaded();
    }
    EXPECT_GT(partsSeen, 0);
    EXPECT_GT(shapesDrawn, 0);
}

// The window's reads of the program in place while loads, remakes (a kerf,
// an alignment), closes and program jogs put other programs in place or
// order its path anew: each read is of the program the window holds, which
// nothing replaces under it.
TEST_F(ProgramReads, TheWindowReadsTheProgramItHoldsWhileOthersArePutInPlace) {
    const std::string first = scratch + "/first.nc";
    const std::string second = scratch + "/second.nc";
    std::ofstream(first) << SquareNest(200, 20);
    std::ofstream(second) << SquareNest(120, 12);
    presenter->Start();
    params->DeviceName.Set(address);
    params->KerfEnable.Set(true);
    MotionController& controller = presenter->Controller();
    ASSERT_TRUE(controller.Connect());
    ASSERT_TRUE(controller.SetPosition(Position(0, 0, 0, 0, 0, 0)));
    const auto settled = [&] { return !presenter->IsProgramLoadRunning() && !presenter->IsProgramRebuildPending() && AtRest(); };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::string& path = round % 2 == 0 ? first : second;
        presenter->LoadProgram(path, 0);
        ASSERT_TRUE(FramesUntil(settled));
        ASSERT_EQ(presenter->GetProgramFileName(), path);
        presenter->SetKerf(0.5f + 0.1f * static_cast<float>(round));
        ASSERT_TRUE(FramesUntil(settled));
        EXPECT_FLOAT_EQ(controller.LoadedProgram()->kerf, 0.5f + 0.1f * static_cast<float>(round));
        presenter->CmdAlign(round % 2 == 0);
        ASSERT_TRUE(FramesUntil(settled));
        ASSERT_TRUE(presenter->CmdProgramJogOn(round % 2 != 0))
            << (view.errors.empty() ? std::string("no message") : view.errors.back()) << ", state "
            << presenter->GetMotionState();
        Frames(5);
        // A jog that reached the path's end has ended by itself.
        (void)presenter->CmdProgramJogOff();
        ASSERT_TRUE(FramesUntil(settled));
        if (round % 3 == 2) {
            presenter->CloseProgram();
            ASSERT_TRUE(FramesUntil(settled));
            EXPECT_TRUE(presenter->GetProgramFileName().empty());
            EXPECT_FALSE(presenter->HasEnabledProfiles());
        }
    }
    EXPECT_GT(partsSeen, 0);
    EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace presenter_test
