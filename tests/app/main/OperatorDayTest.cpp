// An operator's day at the table, done as an operator does it: the program in
// its window, against a board simulator that moves, with real clicks and
// keys. Each flow starts the program afresh on a new copy of the default
// database with a small G-code file in its program folder, and checks what
// the operator would see (screenshots, the status line the log keeps) and
// what the board was asked to do (the simulator's record).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main/CuttingSession.h"
#include "app/main/WindowClose.h"
#include "core/Translation.h"

namespace {

using boardsim::BoardRecord;
using boardsim::BoardSimulator;

constexpr const char* kProgram = "two-squares.nc";

// The menu button, top left.
constexpr int kMenuX = 38, kMenuY = 28;
// Its last item, "Exit...", and the leave dialog's OK.
constexpr int kMenuExitX = 89, kMenuExitY = 339;
constexpr int kLeaveOkX = 651, kLeaveOkY = 441;

class OperatorDayTest : public CuttingSession {
protected:
    void SetUp() override {
        CuttingSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(PlaceProgram("main/two-squares.nc", kProgram));
    }

    // A part still to cut has a white outline; its left edge crosses y 380.
    static bool Outlined(const Screenshot& s, int edgeX) {
        return s.Count(edgeX - 4, 375, edgeX + 5, 385,
                       [](const Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; }) >= 5;
    }

    // A message box is as wide as its text: OK moves with it.
    static constexpr int kMessageOkX = 851, kLinkMessageOkX = 951, kMessageOkY = 377;
    // The two squares' left edges, where the view frames the program.
    static constexpr int kLeftSquareEdgeX = 470, kRightSquareEdgeX = 731;
};

// Flow 1 (the rest of it is ProgramWindowTest's): the program opens its
// window, shows no link, connects and shows the connected machine's line,
// then leaves by its menu and the leave dialog, logging its end.
TEST_F(OperatorDayTest, StartsConnectsAndLeavesFromTheMenu) {
    std::string why;
    ASSERT_TRUE(Launch(why)) << why;
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusDisconected")) << Status() << Evidence("disconnected");
    ASSERT_TRUE(Connect()) << "no connect" << Evidence("connect");
    // Connected with nothing referenced, the line asks for a reference.
    ASSERT_TRUE(StatusBecomes("msgNotReferenced")) << Status() << Evidence("not-referenced");

    const auto leaveDialogShown = [&] {
        return ScreenNow("day-leave.png",
                         [](const Screenshot& s) { return ColourDistance(s.At(650, 385), s.At(650, 250)) > 30; });
    };
    ASSERT_TRUE(ClickUntil(kMenuX, kMenuY, [&] {
        return ScreenNow("day-menu.png", [](const Screenshot& s) { return ColourDistance(s.At(150, 339), s.At(650, 250)) > 30; });
    })) << "no menu" << Evidence("menu");
    ASSERT_TRUE(ClickUntil(kMenuExitX, kMenuExitY, leaveDialogShown)) << "no leave dialog" << Evidence("menu-exit");
    std::optional<int> status;
    ASSERT_TRUE(ClickUntil(kLeaveOkX, kLeaveOkY, [&] { return (status = Exited()).has_value(); }))
        << "OK did not end the program" << Evidence("leave-ok");
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(LogHas("\nZuRirovo terminated.")) << Log();
}

// Flow 2: a G-code program from the program folder, opened through the load
// dialog, drawn, the axes referenced, the origin set and the program cut to
// its end: the board cut both squares, in the file's order, each lit at the
// pierce height, held the pierce time and lowered to the cut height.
TEST_F(OperatorDayTest, CutsAProgramFromTheProgramFolderToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    // Five times the board's speed: the record, not the clock, is checked.
    simulator->SetTimeScale(5.0);
    // Both squares wait to be cut: outlined white.
    ASSERT_TRUE(ScreenShows("day-ready.png", [](const Screenshot& s) {
        return Outlined(s, kLeftSquareEdgeX) && Outlined(s, kRightSquareEdgeX);
    })) << Evidence("ready");
    ASSERT_NO_FATAL_FAILURE(CutToTheEnd());
    // Both cut: drawn still, no longer outlined.
    ASSERT_TRUE(ScreenShows("day-cut.png", [](const Screenshot& s) {
        return ProgramDrawn(s) && !Outlined(s, kLeftSquareEdgeX) && !Outlined(s, kRightSquareEdgeX);
    })) << "the view does not show both squares cut" << Evidence("cut-drawn");

    const std::vector<Cut> cuts = ExecutedCuts(Records());
    ASSERT_EQ(cuts.size(), 2u) << Evidence("cuts");
    for (const Cut& cut : cuts) {
        EXPECT_TRUE(cut.finished);
        EXPECT_NEAR(cut.pierceZ, kPierceHeight, 0.01f);
        EXPECT_EQ(cut.pierceMs, kPierceMs);
        EXPECT_NEAR(cut.cutZ, kCutHeight, 0.01f);
        // Each square is 20 mm wide, give or take the kerf.
        EXPECT_NEAR(cut.maxX - cut.minX, 20.0f, 3.0f);
        EXPECT_NEAR(cut.maxY - cut.minY, 20.0f, 3.0f);
    }
    // The left square first, the right one 40 mm further on.
    EXPECT_NEAR(cuts[1].minX - cuts[0].minX, 40.0f, 1.0f);
    EXPECT_NEAR(cuts[0].minX - originX, 10.0f, 3.0f);
    EXPECT_NEAR(cuts[0].minY - originY, 5.0f, 3.0f);
    // Nothing left on the board, the torch out and up.
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_TRUE(end.idle);
    EXPECT_FALSE(end.torchOn);
    EXPECT_EQ(end.queued, 0u);
    EXPECT_NEAR(end.position[2], kSafeZ, 0.01f);
}

// Flow 5, first part: Stop part-way through the second square, then Start
// and "Last stop position": the torch is lit again where it stopped and the
// program is cut to its end, without cutting the first square again.
TEST_F(OperatorDayTest, StopsPartWayAndResumesFromTheLastStop) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.torchOn && s.position[0] - originX > 52.0f && s.position[1] - originY > 10.0f;
    }, std::chrono::seconds(60))) << "the torch never reached the second square" << Evidence("second-square");
    ASSERT_TRUE(ClickUntil(CommandX(kStop), kCommandY, [&] { return Status() != Translate("statusExecuting"); }))
        << "Stop did not stop" << Evidence("stop");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; })) << Evidence("stopped-board");
    const boardsim::BoardSnapshot stopped = simulator->Snapshot();
    EXPECT_FALSE(stopped.torchOn);
    ASSERT_TRUE(ScreenShows("day-stopped.png", ProgramDrawn)) << Evidence("stopped");

    // Start now offers where to start from; the first choice is the last stop.
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY,
                           [&] { return ScreenNow("day-start-options.png", StartOptionsShown); }))
        << "no start options after a stop" << Evidence("start-options");
    ASSERT_TRUE(ClickUntil(kFirstOptionX, kFirstOptionY, [&] { return Status() == Translate("statusExecuting"); }))
        << "the cut was not resumed" << Evidence("resume");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusIdle", std::chrono::seconds(60)))
        << "the resumed cut did not end: " << Status() << Evidence("resume-end");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; }));
    ASSERT_TRUE(ScreenShows("day-resumed.png", ProgramDrawn)) << Evidence("resumed");

    const std::vector<Cut> cuts = ExecutedCuts(Records());
    ASSERT_EQ(cuts.size(), 3u) << "the first square, the stopped second, its resumption" << Evidence("resume-cuts");
    EXPECT_TRUE(cuts[0].finished);
    EXPECT_FALSE(cuts[1].finished);
    EXPECT_TRUE(cuts[2].finished);
    // Lit again at the stop, at the pierce height, after the pierce time.
    EXPECT_NEAR(cuts[2].pierceX, stopped.position[0], 1.0f);
    EXPECT_NEAR(cuts[2].pierceY, stopped.position[1], 1.0f);
    EXPECT_NEAR(cuts[2].pierceZ, kPierceHeight, 0.01f);
    EXPECT_EQ(cuts[2].pierceMs, kPierceMs);
    EXPECT_GT(cuts[2].minX - cuts[0].minX, 35.0f) << "the resumption went back to the first square";
    const boardsim::BoardSnapshot end = simulator->Snapshot();
    EXPECT_FALSE(end.torchOn);
    EXPECT_EQ(end.queued, 0u);
    EXPECT_NEAR(end.position[2], kSafeZ, 0.01f);
}

// Flow 5, second part: the board loses the arc while the first square is
// cut and stops with its fault; the operator reads the message, then Start and
// "Position of arc loss" light the torch again where the arc went out, and
// the program is cut to its end.
TEST_F(OperatorDayTest, ResumesFromWhereTheArcWasLost) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] {
        const boardsim::BoardSnapshot s = simulator->Snapshot();
        return s.torchOn && s.position[1] - originY > 12.0f && s.position[0] - originX < 20.0f;
    }, std::chrono::seconds(60))) << "the torch never cut the first square" << Evidence("first-square");
    constexpr uint32_t kArcLostFault = 5;
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.InjectStopFault(kArcLostFault, 0); });
    const boardsim::BoardSnapshot lost = simulator->Snapshot();
    // The operator is told, in a message over the table.
    ASSERT_TRUE(WaitUntil([&] { return OutputHas(std::string("SetErrortMessage ") + Translate("ecArcLostFault")); }))
        << "the arc loss is not reported: " << Status() << Evidence("arc-lost");
    ASSERT_TRUE(ScreenShows("day-arc-lost.png", MessageShown)) << "no message" << Evidence("arc-lost-screen");
    ASSERT_TRUE(ClickUntil(kMessageOkX, kMessageOkY,
                           [&] { return ScreenNow("day-arc-lost-read.png", [](const Screenshot& s) { return !MessageShown(s); }); }))
        << "the message stays" << Evidence("arc-lost-ok");
    ASSERT_TRUE(ClickUntil(CommandX(kStart), kCommandY,
                           [&] { return ScreenNow("day-arc-options.png", StartOptionsShown); }))
        << "no start options after the arc loss" << Evidence("arc-options");
    ASSERT_TRUE(ClickUntil(kFirstOptionX, kFirstOptionY, [&] { return Status() == Translate("statusExecuting"); }))
        << "the cut was not resumed" << Evidence("arc-resume");
    ASSERT_TRUE(ParkPointer());
    ASSERT_TRUE(StatusBecomes("statusIdle", std::chrono::seconds(60)))
        << "the resumed cut did not end: " << Status() << Evidence("arc-resume-end");
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().idle; }));

    const std::vector<Cut> cuts = ExecutedCuts(Records());
    ASSERT_EQ(cuts.size(), 3u) << "the first square lost, resumed, then the second" << Evidence("arc-cuts");
    EXPECT_FALSE(cuts[0].finished);
    EXPECT_TRUE(cuts[1].finished);
    EXPECT_TRUE(cuts[2].finished);
    EXPECT_NEAR(cuts[1].pierceX, lost.position[0], 1.0f);
    EXPECT_NEAR(cuts[1].pierceY, lost.position[1], 1.0f);
    EXPECT_NEAR(cuts[1].pierceZ, kPierceHeight, 0.01f);
    EXPECT_NEAR(cuts[2].minX - cuts[1].minX, 40.0f, 1.0f);
    EXPECT_FALSE(simulator->Snapshot().torchOn);
}

// Flow 5, third part: the link to the board is lost while a program is cut
// (the board gone, as with a pulled cable): the screen shows the machine
// disconnected, and when a board answers again and the operator connects,
// nothing of the interrupted program is sent to it.
TEST_F(OperatorDayTest, ALostLinkShowsDisconnectedAndQueuesNoMotion) {
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] { return simulator->Snapshot().torchOn; }, std::chrono::seconds(60)))
        << "the torch was never lit" << Evidence("link-cutting");
    BoardSimulator::Options options = simulator->GetOptions();
    simulator.reset();
    ASSERT_TRUE(StatusBecomes("statusDisconected")) << "no link, yet: " << Status() << Evidence("link-lost");
    // The operator is told, in a message over the table, and closes it.
    ASSERT_TRUE(ScreenShows("day-link-lost.png", MessageShown)) << Evidence("link-lost-screen");
    ASSERT_TRUE(ClickUntil(kLinkMessageOkX, kMessageOkY,
                           [&] { return ScreenNow("day-link-read.png", [](const Screenshot& s) { return !MessageShown(s); }); }))
        << "the message stays" << Evidence("link-lost-ok");
    ASSERT_TRUE(ParkPointer());

    simulator = std::make_unique<BoardSimulator>(options);
    ASSERT_EQ(simulator->Start(), 0);
    ASSERT_TRUE(Connect()) << "no connect to the board back" << Evidence("link-back");
    ASSERT_TRUE(WaitUntil([&] { return Status() != Translate("statusDisconected") && !Status().empty(); }))
        << Evidence("link-back-status");
    for (const BoardRecord& r : Records()) {
        EXPECT_FALSE(IsMotion(r)) << "command " << static_cast<int>(r.code) << " line " << r.line
                                  << " sent after the link came back";
    }
    EXPECT_FALSE(simulator->Snapshot().torchOn);
}

}  // namespace
